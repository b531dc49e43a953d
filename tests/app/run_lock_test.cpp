// One run at a time in a program folder: a run that waits says for whom, the editor holds the
// folder only while its script runs, and a link planted at the lock is never followed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/console_ui.h"
#include "app/program.h"
#include "app/program_script.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "platform/folder_lock.h"
#include "program_command.h"

using program_command::Count;
using program_command::ProgramCommand;
using program_command::Result;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ReadFileOr;

namespace {

using RunLock = ProgramCommand;

bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The lock's record: "pid=N" and "start=..." lines.
std::string PidIn(const std::string& record) {
  const std::size_t at = record.find("pid=");
  if (at == std::string::npos) return "";
  return record.substr(at + 4, record.find('\n', at) - at - 4);
}

TEST_F(RunLock, ARunThatWaitsSaysOnceForWhomAndRunsWhenTheOtherEnds) {
  WriteQuietShop();
  home.Write("long.osf", "Prikaz_P=4;Dlouhá pauza;1;;;;;;300\r\n");
  const std::string shop = " SHOPDIR='" + (home / "shop") + "'";
  auto first = Start("long.osf" + shop, {}, home / "first.txt");
  ASSERT_TRUE(WaitFor([&] { return !PidIn(ReadFileOr(home / "Tranzo.lock")).empty(); }));
  const std::string record = ReadFileOr(home / "Tranzo.lock");
  const std::string pid = PidIn(record);
  EXPECT_THAT(record, HasSubstr("\nstart=20"));

  auto second = Start("run.osf" + shop, {}, home / "second.txt");
  auto quiet = Start("-q run.osf" + shop, {}, home / "quiet.txt");
  const std::string notice = "Ve složce programu " + home.Folder() +
                             " probíhá jiná výměna dat (proces " + pid + ", spuštěný 20";
  ASSERT_TRUE(WaitFor([&] { return ReadFileOr(home / "second.txt").find(notice) == 0; }))
      << ReadFileOr(home / "second.txt");
  // Still waiting: told once, however long the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Count(ReadFileOr(home / "second.txt"), "probíhá jiná výměna"), 1);

  first->Signal(SIGTERM);
  EXPECT_EQ(Finish(*first, home / "first.txt").code, 4);
  const Result waited = Finish(*second, home / "second.txt");
  EXPECT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(testing_support::LastLineOf(waited.err), "Výměna dat skončila úspěšně. (stav 0)");
  const Result silent = Finish(*quiet, home / "quiet.txt");
  EXPECT_EQ(silent.code, 0);
  EXPECT_EQ(silent.err, "Výměna dat skončila úspěšně. (stav 0)\n");
  // A free lock names nobody.
  EXPECT_THAT(ReadFileOr(home / "Tranzo.lock"), IsEmpty());
}

TEST_F(RunLock, ARunThatGivesUpNamesTheHolder) {
  WriteQuietShop();
  TFolderLock holder;
  ASSERT_TRUE(holder.Acquire(home.Folder(), 0));
  const Result r = Run("run.osf SHOPDIR='" + (home / "shop") + "'", {"TRANZO_LOCK_SECONDS=1"});
  EXPECT_EQ(r.code, 4);
  EXPECT_THAT(r.err, HasSubstr("probíhá jiná výměna dat (proces " + std::to_string(getpid()) +
                               ", spuštěný "));
  EXPECT_THAT(r.err, HasSubstr("nedokončila se ani po 1 s čekání"));
}

// Another user who can write a shared program folder plants a link at the lock's name: the
// program refuses the lock, creates nothing where the link points and writes nothing there.
TEST_F(RunLock, ALinkAtTheLockIsRefusedAndNeverFollowed) {
  WriteQuietShop();
  std::filesystem::create_directory(home / "elsewhere");
  home.Write("elsewhere/existing.txt", "cizí soubor");
  const std::string lock = home / "Tranzo.lock";
  // The shared folder: anybody may write it.
  chmod(home.Folder().c_str(), 0777);
  const bool otherUser = getuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
  const struct {
    const char* name;
    std::string target;
    bool hard;
    const char* refusal;
  } cases[] = {
      {"dangling link", home / "elsewhere/created.txt", false, "je symbolický odkaz"},
      {"link to a file", home / "elsewhere/existing.txt", false, "je symbolický odkaz"},
      {"hard link to a file", home / "elsewhere/existing.txt", true, "není obyčejný soubor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(lock);
    if (c.hard) {
      std::filesystem::create_hard_link(c.target, lock);
    } else if (otherUser) {
      // Planted by nobody, as another user of the machine would.
      testing_support::ChildProcess plant({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "/bin/ln", "-s", c.target, lock});
      ASSERT_EQ(plant.Wait(), 0);
    } else {
      std::filesystem::create_symlink(c.target, lock);
    }
    const Result r = Run("run.osf SHOPDIR='" + (home / "shop") + "'");
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Zámek " + lock + " " + c.refusal));
    EXPECT_FALSE(std::filesystem::exists(home / "elsewhere/created.txt"));
    EXPECT_EQ(ReadFileOr(home / "elsewhere/existing.txt"), "cizí soubor");
    EXPECT_EQ(std::filesystem::is_symlink(lock), !c.hard);
    // Nothing of the refused run reached the folder's logs.
    EXPECT_FALSE(std::filesystem::exists(home / "debug_Vymena.log"));
  }
}

// A window stand-in whose message passes (every wait of a run makes them) can be watched.
class WatchedUi : public RecordingUi {
 public:
  std::function<void()> OnPass;
  void ProcessMessages() override {
    RecordingUi::ProcessMessages();
    if (OnPass) OnPass();
  }
};

class EditorLock : public testing::Test {
 protected:
  void SetUp() override {
    home.Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n");
    home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
    home.Write("run.osf", "Prikaz_P=4;Pauza;1;;;;;;0\r\n");
    entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
      return std::make_shared<TRunSession>(program);
    };
  }
  // Whether another run could take the folder now.
  bool FolderFree() const {
    TFolderLock probe;
    return probe.Acquire(home.Folder(), 0);
  }

  ProgramHome home;
  WatchedUi ui;
  TProgramEntry entry;
};

TEST_F(EditorLock, TheEditorHoldsTheFolderOnlyWhileItsScriptRuns) {
  bool heldDuringRun = false;
  int commandsRun = -1;
  entry.RunEditor = [&](TProgram& p) {
    EXPECT_TRUE(FolderFree()) << "an idle editor holds nothing";
    EXPECT_TRUE(LoadScript(p, home / "run.osf"));
    ui.OnPass = [&] { heldDuringRun = heldDuringRun || !FolderFree(); };
    p.Run->RunScript();
    ui.OnPass = nullptr;
    commandsRun = static_cast<int>(p.Record.Commands.size());
    EXPECT_TRUE(FolderFree()) << "the run let go";

    // Another run holds the folder: the run button says so and runs nothing. The lock file
    // was removed meanwhile (a clean-up), so the other run's new file is the lock now.
    std::filesystem::remove(home / "Tranzo.lock");
    TFolderLock other;
    EXPECT_TRUE(other.Acquire(home.Folder(), 0));
    p.Run->RunScript();
    EXPECT_EQ(p.Record.Commands.size(), 1u);
    return 0;
  };
  EXPECT_EQ(RunProgramEntry(ui, {"--edit"}, entry), 0);
  EXPECT_TRUE(heldDuringRun);
  EXPECT_EQ(commandsRun, 1);
  ASSERT_FALSE(ui.Messages.empty());
  EXPECT_THAT(ui.Messages.back(), HasSubstr("probíhá jiná výměna dat (proces " +
                                            std::to_string(getpid()) + ", spuštěný "));
  EXPECT_THAT(ui.Messages.back(), HasSubstr("Výměnu spusťte znovu, až skončí."));
}

TEST_F(EditorLock, AnEditorOpenedDuringARunOpensAtOnceAndLeavesThatRunsDebugLog) {
  home.Write("debug_Vymena.log", "Created: probíhající výměna\r\n");
  TFolderLock running;
  ASSERT_TRUE(running.Acquire(home.Folder(), 0));
  ScopedEnv wait("TRANZO_LOCK_SECONDS", "60");
  bool opened = false;
  entry.RunEditor = [&](TProgram&) {
    opened = true;
    return 0;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgramEntry(ui, {"--edit", "SHOPDIR=shop"}, entry), 0);
  EXPECT_TRUE(opened);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The running exchange's debug log was not moved away; the editor's lines follow its own.
  EXPECT_EQ(testing_support::ReadFileOr(home / "debug_Vymena.log")
                .rfind("Created: probíhající výměna\r\n", 0),
            0u);
  EXPECT_THAT(ui.Messages, IsEmpty());
}

}  // namespace
