// The record of refused logins lives for one run: within it a refused login is not asked again,
// the next run of the same transfers (the editor's next "Proveď", after the password was
// mended) logs in afresh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "transfer_run.h"

using testing::Contains;
using testing::HasSubstr;
using testing_support::FtpServer;
using transfer_test::Cmd;
using transfer_test::Settings;
using transfer_test::TransferRun;

namespace {

std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

TEST(LoginRefusalRuns, TheNextRunLogsInAfresh) {
  FtpServer server;
  transfer_test::Put(server.Root() / "a.txt", "obsah");
  TransferRun f;
  std::vector<std::string> settings = Settings(server, "");
  for (std::string& s : settings)
    if (s.rfind("Heslo=", 0) == 0) s = "Heslo=spatne heslo";
  const std::vector<std::string> twoDownloads = {Cmd(1, "1", "a.txt", "data\\a.txt", true),
                                                 Cmd(1, "2", "a.txt", "data\\b.txt", true)};
  f.RunScript(settings, twoDownloads);
  // The second download fails with the first one's answer, without a login of its own.
  EXPECT_EQ(Count(f.Lines(), "Neúspěšně. 530 "), 2u) << testing::PrintToString(f.Lines());
  EXPECT_EQ(f.Local("data/a.txt"), "");

  f.RunScript(Settings(server, ""), twoDownloads);
  EXPECT_THAT(f.Lines(), Contains(HasSubstr("Přihlášen k serveru")));
  EXPECT_EQ(f.Local("data/a.txt"), "obsah");
  EXPECT_EQ(f.Local("data/b.txt"), "obsah");
}

}  // namespace
