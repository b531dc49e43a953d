// The run record stays bounded: the first commands one by one, the rest added up by name.
#include "app/run_record.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/process.h"
#include "support/recording_ui.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ReadFileOr;

TCommandRecord Ran(const std::string& name, bool result, long long bytes, double seconds) {
  TCommandRecord c;
  c.Name = name;
  c.Kind = "Poznámka";
  c.Result = result;
  c.Bytes = bytes;
  c.Seconds = seconds;
  return c;
}

TEST(RunRecord, KeepsTheFirstCommandsAndAddsUpTheRestByName) {
  TRunRecord record;
  const std::size_t kept = TRunRecord::kKeptCommands;
  for (std::size_t i = 0; i < kept; ++i) record.Add(Ran("first", true, 1, 0.5));
  // Past the kept ones: three names, one of them never seen among the kept.
  for (int pass = 0; pass < 500; ++pass) {
    record.Add(Ran("B", true, 10, 0.25));
    record.Add(Ran("E", pass % 5 != 0, 0, 0));
    record.Add(Ran("first", false, 3, 1));
  }
  ASSERT_EQ(record.Commands.size(), kept);
  EXPECT_EQ(record.Commands.back().Name, "first");
  EXPECT_EQ(record.Folded, 1500);
  ASSERT_EQ(record.Totals.size(), 3u);
  const struct {
    const char* name;
    long long runs, failures, bytes;
    double seconds;
  } expected[] = {{"B", 500, 0, 5000, 125}, {"E", 500, 100, 0, 0}, {"first", 500, 500, 1500, 500}};
  for (std::size_t i = 0; i < 3; ++i) {
    const TCommandTotals& t = record.Totals[i];
    EXPECT_EQ(t.Name, expected[i].name);
    EXPECT_EQ(t.Runs, expected[i].runs) << t.Name;
    EXPECT_EQ(t.Failures, expected[i].failures) << t.Name;
    EXPECT_EQ(t.Bytes, expected[i].bytes) << t.Name;
    EXPECT_DOUBLE_EQ(t.Seconds, expected[i].seconds) << t.Name;
  }
}

// A script of many commands, each of its own name: the totals stop growing too.
TEST(RunRecord, NamesPastTheLimitAreAddedUpTogether) {
  TRunRecord record;
  const std::size_t commands = TRunRecord::kKeptCommands + TRunRecord::kMaxTotals + 500;
  for (std::size_t i = 0; i < commands; ++i) record.Add(Ran("N" + std::to_string(i), i % 2, 2, 0));
  EXPECT_EQ(record.Commands.size(), TRunRecord::kKeptCommands);
  ASSERT_EQ(record.Totals.size(), TRunRecord::kMaxTotals);
  EXPECT_EQ(record.Totals.front().Name, "N" + std::to_string(TRunRecord::kKeptCommands));
  EXPECT_EQ(record.Folded, static_cast<long long>(TRunRecord::kMaxTotals + 500));
  EXPECT_EQ(record.Others.Runs, 500);
  EXPECT_EQ(record.Others.Failures, 250);
  EXPECT_EQ(record.Others.Bytes, 1000);
  // A name already counted keeps its own totals.
  record.Add(Ran(record.Totals.back().Name, true, 5, 0));
  EXPECT_EQ(record.Totals.back().Runs, 2);
  EXPECT_EQ(record.Others.Runs, 500);
}

const std::string kProgram = std::string(TRANZO_BINARY_DIR) + "/tranzo";

// The peak resident memory of a running process as the kernel counts it, in KiB.
long PeakKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word)
    if (word == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  return -1;
}

// A script loop that never ends by itself runs millions of commands in a few seconds; its peak
// memory, read from outside, must be the same after one second and after four, and the summary
// written when it is stopped must hold the folded commands.
TEST(RunRecord, EndlessLoopKeepsItsMemoryFlatUntilStopped) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  ProgramHome home;
  home.Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n");
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
  home.Write("loop.osf",
             "Prikaz_L=7;Navzdy;1;;;;;;2147483647;9\r\nPrikaz_B=0;Pruchod;1\r\n"
             "Prikaz_E=8;Konec cyklu;1\r\n");
  ChildProcess child({"/bin/sh", "-c",
                      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + kProgram +
                          "' loop.osf SHOPDIR=shop 2>/dev/null & echo \"PID $!\"; " + "wait $!"},
                     {"TRANZO_HOME=" + home.Folder(), "TRANZO_REGISTRY=" + (home / "reg.ini"),
                      "TRANZO_SUMMARY=" + (home / "s.json")});
  const std::string line = child.ReadLine();
  ASSERT_EQ(line.rfind("PID ", 0), 0u) << line;
  const int pid = std::stoi(line.substr(4));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long early = PeakKiB(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long late = PeakKiB(pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(child.Wait(), 4);
  ASSERT_GT(early, 0);
  EXPECT_LE(late, early + 2048) << "peak " << early << " KiB after 1 s, " << late << " after 4 s";

  // Read by an independent JSON reader: the kept commands, the totals by name, the count.
  ChildProcess python(
      {testing_support::kPython, "-c",
       "import json,sys\nd=json.load(open(sys.argv[1], encoding='utf-8'))\n"
       "t={x['name']: x for x in d['command_totals']}\n"
       "print(len(d['commands']), sorted(t), d['commands_folded'] == sum(x['runs'] for x in "
       "t.values()) + d['other_totals']['runs'], d['commands_folded'] > 1000, "
       "t['B']['runs'] - t['L']['runs'] in (0, 1))",
       home / "s.json"});
  EXPECT_EQ(python.ReadLine(), "1000 ['B', 'E', 'L'] True True True");
  EXPECT_EQ(python.Wait(), 0);
}

}  // namespace
