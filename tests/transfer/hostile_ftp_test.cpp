// Downloads run as scripts against FTP servers that misbehave (tests/fixtures/hostile_peer.py):
// one that sends more than it announced or without end, and one that refuses ABOR.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "transfer_run.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::ChildProcess;
using testing_support::FixturePath;
using testing_support::kPython;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

class HostileFtp {
 public:
  explicit HostileFtp(const std::string& mode)
      : process_(std::vector<std::string>{kPython, FixturePath("hostile_peer.py"), mode}),
        port_(process_.WaitForPort()) {}
  std::vector<std::string> Settings() const {
    return {"FTPServer=127.0.0.1:" + std::to_string(port_), "FTP Vzdalena cesta=", "Jmeno=u",
            "Heslo=p", "PasivniMod=1"};
  }

 private:
  ChildProcess process_;
  int port_;
};

std::size_t FilesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator{}));
}

// The target keeps its old content and nothing half-received stays beside it; the log names
// the bound, and the next command runs.
TEST(HostileDownload, DataPastTheirBoundFailAndLeaveNothingBehind) {
  const struct {
    const char* mode;
    const char* error;
  } cases[] = {
      {"ftp_endless_download", "Server poslal víc než 10 bajtů ohlášených odpovědí na SIZE"},
      {"ftp_endless_unsized",
       "Server poslal víc než 1048576 bajtů (limit stahování bez ohlášené velikosti)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    HostileFtp peer(c.mode);
    TransferRun f;
    f.Ftp.Limits.DownloadBytes = 1 << 20;
    f.PutLocal("data/x.txt", "old");
    f.RunScript(peer.Settings(), WithResult({Cmd(1, "Velký", "x.txt", "data\\x.txt", true)}));
    EXPECT_EQ(f.Local("data/x.txt"), "old");
    EXPECT_EQ(FilesIn(f.Home.Path() / "data"), 1u);
    const auto lines = f.Lines();
    EXPECT_THAT(lines, Contains(HasSubstr(c.error)));
    EXPECT_THAT(lines, Contains(kFailed));
  }
}

// A completed download needs no ABOR; a server that refuses one fails no line of a batch.
TEST(HostileDownload, ServerRefusingAborServesEveryLineOfABatch) {
  HostileFtp peer("ftp_abor_refused");
  TransferRun f;
  std::string list;
  for (const char* name : {"a", "b", "c", "d"})
    list += std::string(name) + ".txt;data\\" + name + ".txt\r\n";
  f.PutLocal("get.lst", list);
  f.RunScript(peer.Settings(), WithResult({Cmd(15, "Stahování", "get.lst", "got.txt"),
                                           Cmd(1, "Jeden", "e.txt", "data\\e.txt", true)}));
  for (const char* name : {"a", "b", "c", "d", "e"})
    EXPECT_EQ(f.Local(std::string("data/") + name + ".txt"), "hello") << name;
  EXPECT_EQ(f.Local("got.txt"), list);
  EXPECT_THAT(f.Lines(), Not(Contains(HasSubstr("Protocol busy"))));
  EXPECT_THAT(f.Lines(), Contains(kOk));
}

}  // namespace
