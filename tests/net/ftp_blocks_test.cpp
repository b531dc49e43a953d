// Files of several blocks and a byte more, sent from disk and received, against the real FTP
// servers: every byte arrives, each block sent is one trace line and one progress report, and a
// speed limit still paces the blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "net/ftp.h"
#include "net/ftp_data.h"
#include "net/rate_limit.h"
#include "platform/files.h"
#include "support/ftp_daemons.h"
#include "support/ftp_server.h"

using namespace testing_support;

namespace {

enum class Peer { Pyftpdlib, Vsftpd, Proftpd, PureFtpd };

std::string PeerName(const testing::TestParamInfo<Peer>& info) {
  switch (info.param) {
    case Peer::Pyftpdlib:
      return "pyftpdlib";
    case Peer::Vsftpd:
      return "vsftpd";
    case Peer::Proftpd:
      return "proftpd";
    case Peer::PureFtpd:
      return "pureftpd";
  }
  return "unknown";
}

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  unsigned x = 2027;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

class FtpBlocks : public testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    try {
      switch (GetParam()) {
        case Peer::Pyftpdlib:
          server_ = std::make_unique<FtpServer>();
          break;
        case Peer::Vsftpd:
          server_ = std::make_unique<FtpDaemon>(FtpDaemonKind::Vsftpd);
          break;
        case Peer::Proftpd:
          server_ = std::make_unique<FtpDaemon>(FtpDaemonKind::Proftpd);
          break;
        case Peer::PureFtpd:
          server_ = std::make_unique<FtpDaemon>(FtpDaemonKind::PureFtpd);
          break;
      }
    } catch (const FtpDaemonUnavailable& e) {
      GTEST_SKIP() << e.what();
    }
    ftp.Peer.Hostname = server_->Address();
    ftp.Account.Username = server_->User();
    ftp.Account.Password = server_->Password();
    ftp.RateLimit = nullptr;
    ftp.Events.OnTrace = [this](const std::string& s, TTraceLevel level) {
      if (level == 2 && s.rfind("Sent ", 0) == 0) sentLines.push_back(s.substr(0, s.find(" on")));
    };
    // The lines of the data only: the commands' lines are traced alike.
    ftp.ActionEvents.OnBeforeSend = [this](T_FTP&) { sentLines.clear(); };
    ftp.ActionEvents.OnDataSent = [this](T_FTP&, t_ftp_mode, int n) {
      if (n > 0) reports.push_back(n);
      ended = n == 0;
    };
  }

  // Uploads the file from disk; the time it took.
  double Upload(const std::string& name) {
    reports.clear();
    ended = false;
    ftp.Request.URI = "/" + name;
    ftp.Request.Mode = tftp_upload;
    ftp.Stream.LoadFromFile(dir.Path() / "up.bin");
    const auto start = std::chrono::steady_clock::now();
    ftp.Action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  std::unique_ptr<FtpPeer> server_;
  T_FTP ftp;
  TempDir dir;
  std::vector<std::string> sentLines;
  std::vector<int> reports;  // of the blocks that moved
  bool ended = false;        // the end was reported last
};

// Three whole blocks of a download and one byte, both ways, passive and active: the server's
// file and the download are the file, and the upload went in blocks of a file read from disk,
// one trace line and one report each.
TEST_P(FtpBlocks, SeveralBlocksAndAByteCrossWhole) {
  const std::size_t size = 3 * static_cast<std::size_t>(kFtpBlockSize) + 1;
  const std::string content = Pattern(size);
  WriteFileBytes(dir.Path() / "up.bin", content);
  const std::size_t blocks = size / kFtpFileBlockSize;
  std::vector<std::string> lines(blocks, "Sent " + std::to_string(kFtpFileBlockSize) + " bytes");
  lines.push_back("Sent 1 bytes");
  std::vector<int> sizes(blocks, kFtpFileBlockSize);
  sizes.push_back(1);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    ftp.Account.Passive = passive;
    Upload("blocks.bin");
    EXPECT_EQ(ftp.Last.ReplyCode, 226);
    EXPECT_TRUE(ReadFileBytes(server_->Root() / "blocks.bin") == content);
    EXPECT_EQ(sentLines, lines);
    EXPECT_EQ(reports, sizes);
    EXPECT_TRUE(ended);

    long long received = 0;
    int largest = 0;
    ftp.ActionEvents.OnDataReceived = [&](T_FTP&, t_ftp_mode, int n) {
      received += std::max(n, 0);
      largest = std::max(largest, n);
    };
    ftp.Stream.Clear();
    ftp.Request.Mode = tftp_download;
    ftp.Action();
    EXPECT_EQ(ftp.Last.ReplyCode, 226);
    EXPECT_TRUE(ftp.Stream.Bytes() == content);
    EXPECT_EQ(received, static_cast<long long>(size));
    EXPECT_LE(largest, kFtpBlockSize);
  }
}

// Under a speed limit a block of a file is what a tenth of a second of the rate lets pass, and
// the upload takes as long as the rate says: 384 KiB at 256 KiB/s, about 1.5 s less the first
// tenth.
TEST_P(FtpBlocks, ASpeedLimitedUploadIsStillPaced) {
  constexpr int kRate = 256 << 10;
  constexpr int kBlock = kRate / 10;
  static_assert(kBlock < kFtpFileBlockSize);
  const std::string content = Pattern((384 << 10) + 1);
  WriteFileBytes(dir.Path() / "up.bin", content);
  TRateLimit limit;
  limit.SetBytesPerSecond(kRate);
  ftp.RateLimit = &limit;
  const double took = Upload("limited.bin");
  EXPECT_EQ(ftp.Last.ReplyCode, 226);
  EXPECT_TRUE(ReadFileBytes(server_->Root() / "limited.bin") == content);
  EXPECT_GT(took, 1.3);
  // 15 blocks of a tenth of a second, then the rest.
  ASSERT_EQ(reports.size(), 16u);
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(reports[i], kBlock);
  EXPECT_EQ(reports.back(), static_cast<int>(content.size()) - 15 * kBlock);
  EXPECT_EQ(sentLines.size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(AllServers, FtpBlocks,
                         testing::Values(Peer::Pyftpdlib, Peer::Vsftpd, Peer::Proftpd,
                                         Peer::PureFtpd),
                         PeerName);

}  // namespace
