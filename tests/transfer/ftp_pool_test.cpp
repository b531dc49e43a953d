// A batch over several connections at once against pyftpdlib: no line may stall. The read
// limits are shortened, so a line that would wait out a read time-out fails the test within
// seconds instead of slowing it (no wall-clock figure is asserted; bench/ measures speed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ftp_server.h"
#include "transfer_run.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::FtpServer;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::kOk;
using transfer_test::Settings;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

constexpr int kFiles = 40;
constexpr std::size_t kSize = 760 * 1024 + 333;

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string Content(int i, std::size_t size = kSize) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k)
    bytes[k] = static_cast<char>(k * 17 + static_cast<std::size_t>(i) * 29 + k / 4093);
  return bytes;
}

void ShortenWaits(TransferRun& f) {
  f.Ftp.Limits.DefaultIdleMs = 3000;
  f.Ftp.Limits.ReadCallMs = 3000;
  f.Ftp.Limits.LineMs = 3000;
  f.Ftp.Limits.UploadIdleSeconds = 3;
}

// 40 files of about 0.76 MB up and down by list over four connections: every line at its first
// attempt, none waiting out a read limit.
TEST(BatchPool, FortyFilesOverFourConnectionsNeverStall) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  ShortenWaits(f);
  f.Connections = 4;
  std::vector<std::string> up, down;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bin";
    f.PutLocal("data/" + name, Content(i));
    up.push_back("data\\" + name + ";prijem/" + name + ";");
    down.push_back("prijem/" + name + ";zpet\\" + name);
  }
  f.PutLocal("up.lst", Join(up));
  f.PutLocal("down.lst", Join(down));
  f.RunScript(Settings(server, ""), WithResult({Cmd(13, "Dávka", "up.lst", "sent.txt"),
                                                Cmd(15, "Stahování", "down.lst", "got.txt")}));
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bin";
    EXPECT_TRUE(ReadFileOr(server.Root() / "prijem" / name) == Content(i)) << name;
    EXPECT_TRUE(f.Local("zpet/" + name) == Content(i)) << name;
  }
  EXPECT_EQ(f.Local("sent.txt"), Join(up));
  EXPECT_EQ(f.Local("got.txt"), Join(down));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(kOk));
  EXPECT_THAT(log, Not(Contains(HasSubstr("Vypršel timeout")))) << testing::PrintToString(log);
  EXPECT_THAT(log, Not(Contains(HasSubstr(". pokus"))));
}

// Lines whose targets are one file written two ways ("in/x.bin", "/in/x.bin") are never in
// flight at once: the server's file is one of the two sources whole, never a mix of both.
TEST(BatchPool, OneTargetWrittenTwoWaysIsNeverSentTwiceAtOnce) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "in");
  TransferRun f;
  ShortenWaits(f);
  f.Connections = 4;
  std::vector<std::string> lines;
  for (int pair = 0; pair < 6; ++pair) {
    const std::string target = "in/x" + std::to_string(pair) + ".bin";
    for (int way = 0; way < 2; ++way) {
      const std::string source = "data/s" + std::to_string(pair) + "_" + std::to_string(way);
      f.PutLocal(source, Content(pair * 2 + way, 300000));
      lines.push_back("data\\s" + std::to_string(pair) + "_" + std::to_string(way) + ";" +
                      (way ? "/" : "") + target + ";");
    }
  }
  f.PutLocal("up.lst", Join(lines));
  f.RunScript(Settings(server, ""), WithResult({Cmd(13, "Dávka", "up.lst", "sent.txt")}));
  for (int pair = 0; pair < 6; ++pair) {
    const std::string got = ReadFileOr(server.Root() / ("in/x" + std::to_string(pair) + ".bin"));
    EXPECT_TRUE(got == Content(pair * 2, 300000) || got == Content(pair * 2 + 1, 300000))
        << pair << ": " << got.size() << " bytes";
  }
  EXPECT_EQ(f.Local("sent.txt"), Join(lines));
  EXPECT_THAT(f.Lines(), Contains(kOk));
}

}  // namespace
