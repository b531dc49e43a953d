// The program as a Linux command: words that ask about it, where it looks for a script.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "app/program_info.h"
#include "app/run_outcome.h"
#include "platform/folder_lock.h"
#include "support/recording_ui.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ReadFileOr;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Run changes the folder before starting the program, so this path has to be absolute.
const std::string kProgram = std::string(TRANZO_BINARY_DIR) + "/tranzo";

struct Outcome {
  int code = -1;
  std::string text;
};

class InstalledProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  }

  // Runs `tranzo args` in folder with its output (both streams) read.
  Outcome Run(const std::string& args, const std::string& folder = "/",
              const std::vector<std::string>& env = {}, const std::string& launcher = "") const {
    // The shell splits args into words, so an argument that may contain spaces needs its own
    // quotes. exec replaces the shell, which makes the exit code that of the program, and 2>&1
    // merges both streams into one text.
    ChildProcess child(
        {"/bin/sh", "-c",
         "cd '" + folder + "' && exec " + launcher + " '" + kProgram + "' " + args + " 2>&1"},
        Env(env));
    return Finish(child);
  }
  std::vector<std::string> Env(std::vector<std::string> more) const {
    more.push_back("TRANZO_HOME=" + home.Folder());
    more.push_back("TRANZO_REGISTRY=" + (home / "reg.ini"));
    return more;
  }
  static Outcome Finish(ChildProcess& child) {
    Outcome out;
    // Output is read to its end before waiting, because a child blocked on a full pipe would never
    // exit.
    out.text = child.ReadRest();
    out.code = child.Wait();
    return out;
  }

  ProgramHome home;
};

// The expected text is a prefix. The missing debug log shows that no exchange was started, even
// when a script and a shop stand beside the information word.
TEST_F(InstalledProgram, InformationWordsAnswerWithoutRunning) {
  const struct {
    const char* args;
    const char* expected;
  } cases[] = {
      {"--version", "tranzo "},
      {"-h", "Použití: tranzo"},
      {"--help", "Použití: tranzo"},
      // Wherever it stands: no script can be called by these words.
      {"--version export.osf SHOPID=1", "tranzo "},
      {"export.osf SHOPID=1 -h", "Použití: tranzo"},
  };
  for (const auto& c : cases) {
    const Outcome out = Run(c.args);
    EXPECT_EQ(out.code, 0) << c.args;
    // rfind with position 0 can match at the start alone, so this is a starts-with test.
    EXPECT_EQ(out.text.rfind(c.expected, 0), 0u) << c.args << ": " << out.text;
    EXPECT_FALSE(std::filesystem::exists(home / "debug_Vymena.log")) << c.args;
  }
  EXPECT_EQ(Run("--version").text, VersionText());
  EXPECT_NE(ProgramVersion().find('.'), std::string::npos);
}

TEST_F(InstalledProgram, RelativeScriptIsLookedForInTheCurrentFolderFirst) {
  home.Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n");
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
  // The same name in the program folder is a script that cannot be loaded.
  home.Write("run.osf", "this is no script\r\n");
  // A second decoy, for the words with a subfolder: if the program folder were searched first, the
  // run would fail.
  home.Write("sub/run.osf", "this is no script\r\n");
  TempDir here;
  WriteFileBytes(here.Path() / "run.osf", "Prikaz0=0;Poznamka;1\r\n");
  WriteFileBytes(here.Path() / "sub" / "run.osf", "Prikaz0=0;Poznamka;1\r\n");
  const std::string shop = "SHOPDIR=" + (home / "shop");
  // A backslash word passes through two layers of escaping: four in the source are two for the
  // shell, which hands the program sub\run.osf. That must find the same file as sub/run.osf.
  const struct {
    std::string word;
    std::string script;
  } cases[] = {
      {"run.osf", here / "run.osf"},
      {"sub\\\\run.osf", here / "sub/run.osf"},
      {"sub/run.osf", here / "sub/run.osf"},
      // Not in the current folder: the program folder's, as before.
      {"only.osf", "only.osf"},
  };
  home.Write("only.osf", "Prikaz0=0;Poznamka;1\r\n");
  for (const auto& c : cases) {
    const Outcome out = Run(c.word + " " + shop, here.Path().string());
    EXPECT_EQ(out.code, 0) << c.word << ": " << out.text;
    // Each start begins a new debug log.
    const std::string trace = ReadFileOr(home / "debug_Vymena.log");
    // The log names the script as it was resolved: a full path when found in the current folder,
    // the bare word only.osf when it was not.
    EXPECT_NE(trace.find("end of function VykonejPriStartu(" + c.script + ")"), std::string::npos)
        << c.word;
  }
}

// A small home in which a run ends with code 0: a shop, dial-up switched off and a script of one
// command.
void WriteShop(const ProgramHome& home) {
  home.Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n");
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
  home.Write("run.osf", "Prikaz0=0;Poznamka;1\r\n");
}

TEST_F(InstalledProgram, SecondRunInTheSameFolderWaitsThenGivesUp) {
  WriteShop(home);
  const std::string run = "run.osf SHOPDIR=" + (home / "shop");
  // Held in an optional so that the lock can be given up in the middle of the test by reset().
  std::optional<TFolderLock> first(std::in_place);
  // The test process plays the first run. With a wait of 0 it must get the lock at once.
  ASSERT_TRUE(first->Acquire(home.Folder(), 0));
  const auto started = std::chrono::steady_clock::now();
  const Outcome out =
      Run(run + " --summary '" + (home / "s.json") + "'", "/", {"TRANZO_LOCK_SECONDS=1"});
  // The second run is told to wait one second. The bound is a little lower to leave room for timer
  // differences.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(out.code, 4) << out.text;
  EXPECT_NE(out.text.find("probíhá jiná výměna dat"), std::string::npos) << out.text;
  // Nothing of the refused run reached the folder's logs; a monitor still learns of it.
  EXPECT_FALSE(std::filesystem::exists(home / "debug_Vymena.log"));
  EXPECT_NE(ReadFileOr(home / "s.json").find("\"status\": 4"), std::string::npos);

  // Released while the second run waits: it goes on and succeeds.
  ChildProcess waiting({kProgram, "run.osf", "SHOPDIR=" + (home / "shop")},
                       Env({"TRANZO_LOCK_SECONDS=60"}));
  // Gives the second run time to start and reach the lock. A slower start does not fail the next
  // check, since the debug log is then missing as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(std::filesystem::exists(home / "debug_Vymena.log"));
  first.reset();
  EXPECT_EQ(waiting.Wait(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(std::filesystem::exists(home / "debug_Vymena.log"));
}

TEST_F(InstalledProgram, SummaryIsWrittenForEveryWayARunEnds) {
  WriteShop(home);
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"run.osf SHOPDIR=" + (home / "shop"), 0},
      {"missing.osf SHOPDIR=" + (home / "shop"), 1},
      {"run.osf SHOPDIR=" + (home / "nowhere"), 2},
  };
  for (const auto& c : cases) {
    // A summary left by the previous case could otherwise pass for the one this run should write.
    std::filesystem::remove(home / "s.json");
    const Outcome out = Run(c.args, "/", {"TRANZO_SUMMARY=" + (home / "s.json")});
    EXPECT_EQ(out.code, c.status) << c.args << out.text;
    const std::string json = ReadFileOr(home / "s.json");
    EXPECT_NE(json.find("\"status\": " + std::to_string(c.status)), std::string::npos)
        << c.args << json;
  }
}

TEST_F(InstalledProgram, ConsoleRunLoadsNoGraphicalLibraryAndNoRunPrintsQtMessages) {
  WriteShop(home);
  const std::string run = "run.osf SHOPDIR=" + (home / "shop");
  // Removes the variables that point to a display or a runtime folder, so the result does not
  // depend on the desktop where the tests run.
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR";
  const struct {
    std::string launcher;
    bool windows;
  } cases[] = {
      {noDisplay + " -u QT_QPA_PLATFORM", false},
      {noDisplay + " QT_QPA_PLATFORM=offscreen", true},
  };
  for (const auto& c : cases) {
    // The loader names every library it opens.
    const Outcome loaded = Run(run, "/", {}, c.launcher + " LD_DEBUG=libs");
    EXPECT_EQ(loaded.code, 0) << c.launcher;
    // Comparing with the flag checks both directions: the library must be absent without a
    // platform setting and present with the offscreen one.
    EXPECT_EQ(loaded.text.find("libQt6Gui") != std::string::npos, c.windows) << c.launcher;
    if (!c.windows) {
      EXPECT_EQ(loaded.text.find("libX11"), std::string::npos) << c.launcher;
    }
    // Without XDG_RUNTIME_DIR Qt complains; the complaint goes to the debug log, not to
    // standard error, where the outcome line is the last word.
    const Outcome out = Run(run, "/", {}, c.launcher);
    // The program is run again without LD_DEBUG, whose listing would itself contain library names
    // with a Q. Any capital Q is taken for a Qt message, so the program's own output must not
    // contain one.
    EXPECT_EQ(out.text.find("Q"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(RunOutcomeText(TRunOutcome::Success)), std::string::npos) << out.text;
  }
}

}  // namespace
