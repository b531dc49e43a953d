// [Logs] Keep: the last logs kept as dated files beside the current one.
#include "log/log_rotation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/files.h"
#include "support/process.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

class LogRotationTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TRANZO_HOME", home.Path().c_str(), 1); }
  void TearDown() override { unsetenv("TRANZO_HOME"); }

  // The dated files of a log, oldest first (by the time in the name, then the serial after
  // it), each with its contents.
  std::vector<std::string> DatedContents(const std::string& stem, const std::string& ext) const {
    std::vector<std::tuple<std::string, int, std::string>> found;
    for (const auto& e : std::filesystem::directory_iterator(home.Path())) {
      const std::string name = e.path().filename().string();
      const std::size_t head = stem.size() + 1;
      if (name.rfind(stem + ".20", 0) != 0 || name.size() < head + 17 + ext.size() ||
          name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        continue;
      const std::string middle = name.substr(head, name.size() - head - ext.size());
      const int serial = middle.size() > 17 ? std::stoi(middle.substr(18)) : 0;
      found.emplace_back(middle.substr(0, 17), serial, ReadFileBytes(e.path()));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> contents;
    for (const auto& f : found) contents.push_back(std::get<2>(f));
    return contents;
  }

  TempDir home;
};

TEST(LogRotation, DatedNameCarriesTheLocalTimeBeforeTheExtension) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t when = 1830526500;  // 2028-01-03 15:35:00 UTC
  const struct {
    const char* name;
    int serial;
    const char* dated;
  } cases[] = {
      {"Tranzo.log.htm", 0, "Tranzo.log.2028-01-03T153500.htm"},
      {"debug_Vymena.log", 0, "debug_Vymena.2028-01-03T153500.log"},
      {"/var/lib/tranzo/a/Tranzo.log.htm", 2,
       "/var/lib/tranzo/a/Tranzo.log.2028-01-03T153500-2.htm"},
      {"logs\\vymena", 0, "logs\\vymena.2028-01-03T153500"},
  };
  for (const auto& c : cases) EXPECT_EQ(DatedLogName(c.name, when, c.serial), c.dated) << c.name;
  unsetenv("TZ");
  tzset();
}

TEST_F(LogRotationTest, KeepComesFromTranzoIniThenTheEnvironmentAndBadValuesKeepTheBackup) {
  const struct {
    const char* ini;
    const char* variable;  // TRANZO_LOGS_KEEP, nullptr for none
    int keep;
  } cases[] = {
      {"", nullptr, 0},
      {"[Logs]\r\nKeep=3\r\n", nullptr, 3},
      {"[logs]\r\nkeep = 0x10\r\n", nullptr, 16},
      {"[Logs]\r\nKeep=-2\r\n", nullptr, 0},
      {"[Logs]\r\nKeep=many\r\n", nullptr, 0},
      {"", "14", 14},
      {"[Logs]\r\nOther=1\r\n", "7", 7},
      {"[Logs]\r\nKeep=2\r\n", "14", 2},  // the folder's own file decides
      {"[Logs]\r\nKeep=0\r\n", "14", 0},
      {"", "lots", 0},
  };
  for (const auto& c : cases) {
    WriteFileBytes(home.Path() / "Tranzo.ini", c.ini);
    if (c.variable)
      setenv("TRANZO_LOGS_KEEP", c.variable, 1);
    else
      unsetenv("TRANZO_LOGS_KEEP");
    EXPECT_EQ(KeptLogs(), c.keep) << c.ini << " / " << (c.variable ? c.variable : "-");
  }
  unsetenv("TRANZO_LOGS_KEEP");
}

// Five runs of the exchange log and five starts of the debug log with Keep=3: the current file
// and the three before it, oldest pruned; other files of the folder stay.
TEST_F(LogRotationTest, KeepThreeOverFiveRunsKeepsTheLastThreeBesideTheCurrent) {
  WriteFileBytes(home.Path() / "Tranzo.ini", "[Logs]\r\nKeep=3\r\n");
  WriteFileBytes(home.Path() / "Tranzo.log.HT~", "an old backup");
  WriteFileBytes(home.Path() / "Tranzo.log.notes.htm", "not a log of ours");
  TMyLog log;
  log.SaveToFile = true;
  for (int run = 1; run <= 5; ++run) {
    const std::string n = std::to_string(run);
    ASSERT_TRUE(BackupDebugLog());
    DebugLog("start " + n);
    log.Clear();
    log.Add("run " + n + "<br>");
    log.CloseLogFile();
  }
  EXPECT_EQ(ReadFileBytes(home.Path() / "Tranzo.log.htm"), "run 5<br>");
  EXPECT_THAT(DatedContents("Tranzo.log", ".htm"),
              ::testing::ElementsAre("run 2<br>", "run 3<br>", "run 4<br>"));
  const std::vector<std::string> debug = DatedContents("debug_Vymena", ".log");
  ASSERT_EQ(debug.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_THAT(debug[i], ::testing::EndsWith("start " + std::to_string(i + 2) + "\r\n"));
  EXPECT_THAT(ReadFileBytes(home.Path() / "debug_Vymena.log"), ::testing::EndsWith("start 5\r\n"));
  EXPECT_EQ(ReadFileBytes(home.Path() / "Tranzo.log.HT~"), "an old backup");
  EXPECT_EQ(ReadFileBytes(home.Path() / "Tranzo.log.notes.htm"), "not a log of ours");

  // Fewer kept from now on: the next start prunes to the new number.
  WriteFileBytes(home.Path() / "Tranzo.ini", "[Logs]\r\nKeep=1\r\n");
  ASSERT_TRUE(BackupDebugLog());
  EXPECT_EQ(DatedContents("debug_Vymena", ".log").size(), 1u);
}

}  // namespace
