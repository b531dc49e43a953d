// The run's speed limit, with rates small enough to measure in a second: it holds for several
// threads paying into it at once and for a real download.
#include "net/rate_limit.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "net/ftp.h"
#include "support/ftp_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every payer waits what it is told, as a transfer does.
void PayInBlocks(TRateLimit& limit, long long bytes, long long block) {
  for (long long paid = 0; paid < bytes; paid += block)
    std::this_thread::sleep_for(limit.Pay(block));
}

TEST(RateLimit, ThreadsShareOneRate) {
  TRateLimit limit;
  limit.SetBytesPerSecond(512 << 10);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] { PayInBlocks(limit, 160 << 10, 16 << 10); });
  for (auto& t : threads) t.join();
  // 640 KiB at 512 KiB/s, less the first tenth of a second's allowance.
  EXPECT_GE(SecondsSince(start), 1.1);
}

TEST(RateLimit, NoneCostsNothing) {
  TRateLimit limit;
  EXPECT_EQ(limit.Pay(1 << 30), Clock::duration::zero());
  EXPECT_EQ(limit.BlockFor(1 << 20), 1 << 20);
  limit.SetBytesPerSecond(1 << 20);
  EXPECT_LE(limit.BlockFor(1 << 20), (1 << 20) / 8);
}

TEST(RateLimit, ADownloadAndAnUploadKeepToIt) {
  testing_support::FtpServer server;
  const std::string bytes(1 << 20, 'r');
  TRateLimit limit;
  limit.SetBytesPerSecond(1 << 20);
  T_FTP ftp;
  ftp.Peer.Hostname = "127.0.0.1:" + std::to_string(server.Port());
  ftp.Account.Username = server.User();
  ftp.Account.Password = server.Password();
  ftp.RateLimit = &limit;
  TMemoryStream source;
  source.SetBytes(bytes);
  auto start = Clock::now();
  ftp.Upload(source, "r.bin");
  EXPECT_GE(SecondsSince(start), 0.8);
  TMemoryStream sink;
  start = Clock::now();
  ftp.Download("r.bin", sink);
  EXPECT_GE(SecondsSince(start), 0.8);
  EXPECT_TRUE(sink.Bytes() == bytes);
  ftp.Logout();
}

}  // namespace
