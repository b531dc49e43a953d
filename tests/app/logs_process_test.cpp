// The logs a scheduled run leaves behind, as the real program writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/options_record.h"
#include "app/program_folder.h"
#include "support/recording_ui.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ReadFileOr;

const std::string kProgram = program_folder::ProgramPath();
// On the console, as a scheduled run is, whatever display the tests themselves have.
const std::string kConsole = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";

class LogsProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
    program_folder::ProgramFolder(home.Folder()).WriteShopNoDialing();
  }

  int Run(const std::string& script, std::vector<std::string> env = {}) const {
    env.push_back("TRANZO_HOME=" + home.Folder());
    env.push_back("TRANZO_REGISTRY=" + (home / "reg.ini"));
    ChildProcess child({"/bin/sh", "-c",
                        "exec " + kConsole + "'" + kProgram + "' " + script + " SHOPDIR=shop 2>&1"},
                       env);
    child.ReadRest();
    return child.Wait();
  }

  static std::string Record(bool saveLog) {
    TOptions o;
    o.SaveOnExit = true;
    o.SaveLog = saveLog;
    o.LogFile = "Tranzo.log.htm";
    return EncodeOptionsRecord(o);
  }

  // The files of the program folder whose names start with prefix and end with suffix, oldest
  // first by the time and serial in their names.
  std::vector<std::string> Dated(const std::string& prefix, const std::string& suffix) const {
    std::vector<std::pair<std::pair<std::string, int>, std::string>> found;
    for (const auto& e : std::filesystem::directory_iterator(home.Folder())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 17 + suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string middle =
          name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      const int serial = middle.size() > 17 ? std::stoi(middle.substr(18)) : 0;
      found.push_back({{middle.substr(0, 17), serial}, ReadFileOr(e.path())});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> contents;
    for (const auto& f : found) contents.push_back(f.second);
    return contents;
  }

  ProgramHome home;
};

TEST_F(LogsProcess, KeepThreeOverFiveRunsKeepsTheThreeRunsBeforeTheLast) {
  home.Write("Tranzo.cfg", Record(true));
  home.Write("Tranzo.ini", "[Logs]\r\nKeep=3\r\n");
  for (int run = 1; run <= 5; ++run) {
    const std::string n = std::to_string(run);
    home.Write("run" + n + ".osf", "Prikaz0=0;Beh " + n + ";1\r\n");
    ASSERT_EQ(Run("run" + n + ".osf"), 0) << run;
  }
  EXPECT_NE(ReadFileOr(home / "Tranzo.log.htm").find("Beh 5"), std::string::npos);
  const std::vector<std::string> logs = Dated("Tranzo.log.", ".htm");
  const std::vector<std::string> debug = Dated("debug_Vymena.", ".log");
  ASSERT_EQ(logs.size(), 3u);
  ASSERT_EQ(debug.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 2);
    EXPECT_NE(logs[i].find("Beh " + n), std::string::npos) << i << logs[i];
    EXPECT_NE(debug[i].find("VykonejPriStartu(run" + n + ".osf)"), std::string::npos) << debug[i];
  }
  EXPECT_NE(ReadFileOr(home / "debug_Vymena.log").find("VykonejPriStartu(run5.osf)"),
            std::string::npos);
}

// A folder the program has to itself (here a unit's state folder) gets a record with the
// exchange log on, so that its first run already leaves a log; a folder with a record, or one
// named only by TRANZO_HOME, keeps what the record (or its absence) says.
TEST_F(LogsProcess, FreshProgramFolderOfItsOwnWritesItsExchangeLog) {
  const struct {
    const char* what;
    bool stateDirectory;
    std::string record;  // "" for none
    bool logWritten;
  } cases[] = {
      {"state folder, no record", true, "", true},
      {"state folder, record without the log", true, Record(false), false},
      {"TRANZO_HOME only, no record", false, "", false},
  };
  home.Write("run.osf", "Prikaz0=0;Prvni beh;1\r\n");
  for (const auto& c : cases) {
    std::filesystem::remove(home / "Tranzo.cfg");
    std::filesystem::remove(home / "Tranzo.log.htm");
    if (!c.record.empty()) home.Write("Tranzo.cfg", c.record);
    std::vector<std::string> env;
    if (c.stateDirectory) env.push_back("STATE_DIRECTORY=/elsewhere:" + home.Folder() + "/");
    ASSERT_EQ(Run("run.osf", env), 0) << c.what;
    EXPECT_EQ(ReadFileOr(home / "Tranzo.log.htm").find("Prvni beh") != std::string::npos,
              c.logWritten)
        << c.what;
    const std::string record = ReadFileOr(home / "Tranzo.cfg");
    ASSERT_EQ(record.size(), kOptionsRecordSize) << c.what;
    // The record written for the fresh folder says so, and one that was there is kept.
    EXPECT_EQ(record[276] != 0, c.logWritten || c.record.empty()) << c.what;
  }
}

// Log rotation that renames the debug log while a run pauses: the rest of the run goes to a
// new file under the log's name.
TEST_F(LogsProcess, DebugLogRenamedDuringARunIsStartedAgain) {
  home.Write("pause.osf", "Prikaz_P=4;Pauza;1;;;;;;2\r\n");
  ChildProcess child(
      {"/bin/sh", "-c", "exec " + kConsole + "'" + kProgram + "' pause.osf SHOPDIR=shop 2>&1"},
      {"TRANZO_HOME=" + home.Folder(), "TRANZO_REGISTRY=" + (home / "reg.ini")});
  // The run has reached its pause when its start-up lines are in the debug log.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFileOr(home / "debug_Vymena.log").find("function VykonejPriStartu") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::filesystem::rename(home / "debug_Vymena.log", home / "debug_Vymena.log.1");
  child.ReadRest();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(ReadFileOr(home / "debug_Vymena.log.1").find("ShopDir = shop"), std::string::npos);
  const std::string fresh = ReadFileOr(home / "debug_Vymena.log");
  EXPECT_EQ(fresh.rfind("Created: ", 0), 0u) << fresh;
  EXPECT_NE(fresh.find("end of function VykonejPriStartu(pause.osf)"), std::string::npos) << fresh;
}

}  // namespace
