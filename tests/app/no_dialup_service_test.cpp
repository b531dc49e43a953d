// The NetworkManager library installed on a machine without NetworkManager (a server): the
// machine has no dial-up, exactly as without the library, so the automatic dial that the
// defaults ask for is skipped with its log line and the run goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/options_record.h"
#include "app/program.h"
#include "app/program_script.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "program_command.h"
#include "util/cp1250.h"

using program_command::ProgramCommand;
using program_command::Result;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ReadFileOr;

namespace {

const char* const kSkipped = "Vytáčené připojení není k dispozici, pokračuji bez vytáčení";

// No kvelto2.ini: the described defaults turn dial-up and the automatic dial on.
void WriteShopWithNetworkManager(const ProgramHome& home) {
  std::filesystem::copy_file(std::string(TRANZO_BINARY_DIR) + "/ras/libras_nm.so",
                             home / "librasapi32.so");
  home.Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n");
  home.Write("run.osf", "Prikaz0=0;Poznamka;1\r\n");
  TOptions options;
  options.SaveLog = true;
  home.Write("Tranzo.cfg", EncodeOptionsRecord(options));
  std::filesystem::create_directory(home / "bin");
}

// An nmcli that answers as it does when NetworkManager is not running, noting every call.
void WriteStoppedNmcli(const ProgramHome& home) {
  home.Write("bin/nmcli", "#!/bin/sh\necho \"$@\" >> '" + (home / "nmcli-calls.txt") +
                              "'\necho 'Error: NetworkManager is not running.' >&2\nexit 8\n");
  chmod((home / "bin/nmcli").c_str(), 0755);
}

using NoDialUpService = ProgramCommand;

TEST_F(NoDialUpService, TheRunGoesOnWithoutDialling) {
  const struct {
    const char* name;
    bool nmcli;  // present but NetworkManager stopped; else not installed at all
  } cases[] = {{"nmcli missing", false}, {"NetworkManager not running", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(home.Folder()))
      std::filesystem::remove_all(e.path());
    WriteShopWithNetworkManager(home);
    if (c.nmcli) WriteStoppedNmcli(home);
    const Result r = Run("run.osf SHOPDIR='" + (home / "shop") + "'", {"PATH=" + (home / "bin")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(testing_support::LastLineOf(r.err), "Výměna dat skončila úspěšně. (stav 0)");
    const std::string log = Cp1250ToUtf8(ReadFileOr(home / "Tranzo.log.htm"));
    EXPECT_THAT(log, HasSubstr(kSkipped));
    EXPECT_THAT(log, HasSubstr("Poznamka"));
    EXPECT_THAT(log, Not(HasSubstr("Spojeni nelze navazat")));
    EXPECT_THAT(Cp1250ToUtf8(ReadFileOr(home / "debug_Vymena.log")),
                HasSubstr("Dial-up networking is not available: NetworkManager není k dispozici"));
    // The phone book was asked for once; nothing was dialled or hung up (no 3 s waits).
    if (c.nmcli) {
      EXPECT_EQ(ReadFileOr(home / "nmcli-calls.txt"),
                "-t -e yes -f NAME,TYPE,DEVICE,STATE connection show\n");
    }
  }
}

// The editor's run button on such a machine: no empty profile chooser, the run goes on.
class ChooserUi : public RecordingUi {
 public:
  int Choosers = 0;
  int ChooseProfile(const std::vector<std::string>&) override {
    ++Choosers;
    return -1;
  }
};

TEST(NoDialUpServiceInTheEditor, RunButtonShowsNoProfileChooser) {
  ProgramHome home;
  WriteShopWithNetworkManager(home);
  ScopedEnv path("PATH", home / "bin");
  ChooserUi ui;
  TProgramEntry entry;
  entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
    return std::make_shared<TRunSession>(program);
  };
  size_t commands = 0;
  entry.RunEditor = [&](TProgram& p) {
    EXPECT_TRUE(LoadScript(p, home / "run.osf"));
    p.Run->RunScript();
    commands = p.Record.Commands.size();
    return 0;
  };
  EXPECT_EQ(RunProgramEntry(ui, {"--edit", "SHOPDIR=shop"}, entry), 0);
  EXPECT_EQ(ui.Choosers, 0);
  EXPECT_EQ(commands, 1u);
  EXPECT_THAT(ui.Messages, IsEmpty());
}

}  // namespace
