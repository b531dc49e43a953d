/*
 * Checks the logs the program writes: the run log, held in memory and on request in a file, the
 * debug log and the directives file. The fixture points TRANZO_HOME at a new temporary folder, the
 * tests write through the real classes, and most then compare the bytes on disk, so encoding and
 * line ends count. The run log works run by run: Clear starts one, Add passes each line on,
 * CloseLogFile ends it, and the next run backs up the earlier file. The debug log is reached
 * through free functions, and its check interval is shared by the whole process, so a test that
 * changes it must put it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "log/directive_file.h"
#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/files.h"
#include "support/process.h"

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Stands in for the visible copy of the log. Clear really empties it, so a test can tell whether a
// new run wiped the lines or added to them.
class RecordingLines : public TLogLines {
 public:
  void Add(const std::string& line) override { lines.push_back(line); }
  void Clear() override { lines.clear(); }
  std::vector<std::string> lines;
};

// Every test gets a program folder of its own, so relative log names land there.
class LogFileTest : public ::testing::Test {
 protected:
  // The last argument makes this replace a value already present in the environment.
  void SetUp() override { setenv("TRANZO_HOME", home.Path().c_str(), 1); }
  // Removed so that later tests do not look into a folder that is deleted with the fixture.
  void TearDown() override { unsetenv("TRANZO_HOME"); }
  bool Exists(const std::string& name) { return std::filesystem::exists(home.Path() / name); }
  std::string Read(const std::string& name) { return ReadFileBytes(home.Path() / name); }

  TempDir home;
};

// One run of the interpreter as the log sees it: emptied at the start, closed at the end.
void SimulateRun(TMyLog& log, const std::vector<std::string>& lines) {
  log.Clear();
  for (const auto& l : lines) log.Add(l);
  log.CloseLogFile();
}

TEST_F(LogFileTest, WithoutSaveToFileNothingReachesTheDiskAndTheVisibleCopyGrows) {
  RecordingLines visible;
  TMyLog log;
  log.Lines = &visible;
  SimulateRun(log, {"a<br>", "b<br>"});
  SimulateRun(log, {"c<br>"});
  EXPECT_FALSE(Exists("Tranzo.log.htm"));
  EXPECT_THAT(log.Items(), ElementsAre("c<br>"));
  // The second Clear emptied the memory but not the visible lines. With SaveToFile on, the visible
  // copy starts anew with each run, as the backup test below shows.
  EXPECT_THAT(visible.lines, ElementsAre("a<br>", "b<br>", "c<br>"));
}

// A long run keeps only the newest lines in memory, by count and by size; the file keeps all.
TEST_F(LogFileTest, MemoryKeepsABoundedTailAndTheFileEveryLine) {
  // One case for each limit: the first goes to three times the allowed count with tiny lines, the
  // second writes 400 lines of 64 KiB, 25 MiB in all, to press on the size.
  const struct {
    const char* name;
    std::size_t lines, lineBytes;
  } cases[] = {
      {"many short lines", 3 * TMyLog::kKeptLines, 10},
      {"fewer long lines", 400, 64 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMyLog log;
    log.SaveToFile = true;
    log.Clear();
    std::size_t fileBytes = 0;
    int index = -1;
    for (std::size_t i = 0; i < c.lines; ++i) {
      std::string line = std::to_string(i) + ":";
      line.resize(c.lineBytes, 'x');
      fileBytes += line.size();
      index = log.Add(line);
      // The count may run a quarter over the limit before old lines go: a limit of 1000 would
      // allow 1250.
      ASSERT_LE(log.Count(), static_cast<int>(TMyLog::kKeptLines + TMyLog::kKeptLines / 4));
      if (i % 97 != 0) continue;
      std::size_t kept = 0;
      for (const auto& l : log.Items()) kept += l.size();
      ASSERT_LE(kept, TMyLog::kKeptBytes);
    }
    log.CloseLogFile();
    // Add returns the line's position in the whole run, not in the kept tail: 399 for the last of
    // 400 lines, however many were dropped.
    EXPECT_EQ(index, static_cast<int>(c.lines) - 1);
    EXPECT_EQ(log.Items().back().rfind(std::to_string(c.lines - 1) + ":", 0), 0u);
    // Guards the other side: trimming must not throw away nearly everything.
    EXPECT_GT(log.Count(), 100);
    // Equal to the sum of the line lengths, because the file gets every line and no added line
    // breaks.
    EXPECT_EQ(Read("Tranzo.log.htm").size(), fileBytes);
  }
}

TEST_F(LogFileTest, SecondRunBacksUpTheFirstAndTheVisibleCopyShowsOnlyTheSecond) {
  RecordingLines visible;
  TMyLog log;
  log.SaveToFile = true;
  log.Lines = &visible;
  SimulateRun(log, {"first<br>", "run<br>"});
  EXPECT_EQ(Read("Tranzo.log.htm"), "first<br>run<br>");
  // The file is closed between runs, so the next run can move it to the backup name and begin a
  // new one.
  EXPECT_FALSE(log.Opened());

  SimulateRun(log, {"second<br>"});
  EXPECT_EQ(Read("Tranzo.log.htm"), "second<br>");
  EXPECT_EQ(Read(BackupFileName("Tranzo.log.htm")), "first<br>run<br>");
  EXPECT_THAT(visible.lines, ElementsAre("second<br>"));
}

TEST_F(LogFileTest, FileHoldsTheLinesInWindows1250WithoutAddedLineBreaks) {
  TMyLog log;
  log.SaveToFile = true;
  log.FileName = "vymena.htm";
  log.Add("Úspěšně<br>");
  log.Add("dva\r\nřádky<br>");
  // Flushed after every line: complete before the file is closed.
  EXPECT_EQ(Read("vymena.htm"), "\xDA\x73\x70\xEC\x9A\x6E\xEC<br>dva\r\n\xF8\xE1\x64ky<br>");
  log.CloseLogFile();
}

TEST_F(LogFileTest, FileThatCannotBeCreatedIsRetriedByTheNextLine) {
  TMyLog log;
  log.SaveToFile = true;
  // The backslash separates folders here too; the file is read back below as later/log.htm.
  log.FileName = "later\\log.htm";  // its folder does not exist yet
  log.Add("lost<br>");
  // The failure raises nothing, and the line stays in memory.
  EXPECT_FALSE(log.Opened());
  EXPECT_THAT(log.Items(), ElementsAre("lost<br>"));

  std::filesystem::create_directory(home.Path() / "later");
  log.Add("kept<br>");
  EXPECT_TRUE(log.Opened());
  log.CloseLogFile();
  // Only the new line is there: a line added while the file could not be opened is not written
  // later.
  EXPECT_EQ(Read("later/log.htm"), "kept<br>");
}

TEST_F(LogFileTest, AbsoluteFileNameIsUsedAsItStands) {
  TempDir other;
  TMyLog log;
  log.SaveToFile = true;
  log.FileName = other / "x.htm";
  log.Add("a");
  log.CloseLogFile();
  EXPECT_EQ(ReadFileBytes(other.Path() / "x.htm"), "a");
  // An absolute name is not joined to the program folder, so nothing appears there.
  EXPECT_FALSE(Exists("x.htm"));
}

// The header has the dashes, the dated line, a line with kind, source and target, and the closing
// dashes. An unknown kind such as 42 keeps the third line with an empty name, while a negative
// kind leaves it out, giving three lines instead of four.
TEST(LogLines, PlainLineAndCommandHeader) {
  struct Case {
    std::string description;
    int kind;
    std::string kindName;
    std::vector<std::string> expectedTail;  // lines after the date line
  };
  const std::string dashes(59, '-');
  const Case cases[] = {
      {"Stáhni",
       1,
       "Download souboru",
       {"Download souboru, Zdroj: a.txt, Cil: data\\b.txt<br>", dashes + "</p>"}},
      {"", 0, "Poznámka", {"Poznámka, Zdroj: a.txt, Cil: data\\b.txt<br>", dashes + "</p>"}},
      {"bez jména", 42, "", {", Zdroj: a.txt, Cil: data\\b.txt<br>", dashes + "</p>"}},
      {"záporný", -1, "", {dashes + "</p>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TMyLog log;
    LogCommandHeader(log, c.description, c.kind, c.kindName, "a.txt", "data\\b.txt");
    ASSERT_EQ(log.Count(), 2 + static_cast<int>(c.expectedTail.size()));
    EXPECT_EQ(log[0], "<p>" + dashes + "<br>");
    // The date depends on the clock, so the pattern asks only for some text with a digit in it
    // before the fixed words.
    EXPECT_THAT(log[1], MatchesRegex(".+[0-9].*: Vykonávám příkaz <font color=\"#ff0000\">" +
                                     c.description + "</font><br>"));
    for (size_t i = 0; i < c.expectedTail.size(); ++i)
      EXPECT_EQ(log[2 + static_cast<int>(i)], c.expectedTail[i]);
  }
  TMyLog log;
  LogLine(log, "Konec pauzy");
  EXPECT_THAT(log.Items(), ElementsAre("Konec pauzy<br>"));
}

// The interval at which the debug log's writer looks whether its file is still there, for one
// test.
struct CheckInterval {
  // The setting outlives the test, so the destructor puts the default back even when a failed
  // assertion leaves the test early.
  explicit CheckInterval(std::chrono::milliseconds interval) { SetDebugLogCheckInterval(interval); }
  ~CheckInterval() { SetDebugLogCheckInterval(std::chrono::milliseconds(kDebugLogCheckMs)); }
};

TEST_F(LogFileTest, DebugLogIsCreatedWithItsCreatedLineAndReopenedWhenDeletedOrRenamed) {
  // With an interval of zero every line looks for the file, so each case below takes effect at the
  // very next line.
  const CheckInterval everyLine(std::chrono::milliseconds(0));
  DebugLog("ShopDir = x");
  DebugLog("Žluťoučký");
  std::string text = Read("debug_Vymena.log");
  EXPECT_THAT(text, MatchesRegex("Created: [^\r\n]+\r\nShopDir = x\r\n\x8Elu\x9Dou\xE8k\xFD\r\n"));

  const std::filesystem::path log = home.Path() / "debug_Vymena.log";
  const std::filesystem::path rotated = home.Path() / "debug_Vymena.log.1";
  const struct {
    const char* what;
    std::function<void()> away;
  } cases[] = {
      {"deleted", [&] { std::filesystem::remove(log); }},
      // As logrotate does it: renamed, and a new file may even be put in its place at once.
      {"renamed", [&] { std::filesystem::rename(log, rotated); }},
      {"replaced",
       [&] {
         // The rotated file of the case before is still there; rename replaces it.
         std::filesystem::rename(log, rotated);
         WriteFileBytes(log, "");
       }},
  };
  for (const auto& c : cases) {
    // Makes sure the log is open under its own name before it is taken away, and gives the moved
    // file a known last line.
    DebugLog("before");
    c.away();
    TraceLine("Connected", 2);
    // The Created line is written only when the log has to create its file. In the replaced case
    // an empty file already stands there, so the line is appended without it.
    const std::string expected = std::string(c.what) == "replaced"
                                     ? "- Connected\r\n"
                                     : "Created: [^\r\n]+\r\n- Connected\r\n";
    EXPECT_THAT(Read("debug_Vymena.log"), MatchesRegex(expected)) << c.what;
    // A deleted log leaves no rotated file to look into.
    if (std::string(c.what) != "deleted") {
      EXPECT_THAT(ReadFileBytes(rotated), ::testing::EndsWith("before\r\n")) << c.what;
    }
  }
}

// Between two looks the open file takes the lines, wherever it went; the first line after the
// interval has passed goes to the file under the log's name.
TEST_F(LogFileTest, DebugLogIsLookedAtOncePerInterval) {
  const CheckInterval hourly(std::chrono::hours(1));
  DebugLog("first");
  // On Linux a rename does not disturb a file that is already open, so the next line still lands
  // in old.log.
  std::filesystem::rename(home.Path() / "debug_Vymena.log", home.Path() / "old.log");
  DebugLog("within the interval");
  EXPECT_FALSE(Exists("debug_Vymena.log"));
  // Makes the next line look at once instead of after an hour.
  SetDebugLogCheckInterval(std::chrono::milliseconds(0));
  DebugLog("after the look");
  EXPECT_THAT(Read("old.log"),
              MatchesRegex("Created: [^\r\n]+\r\nfirst\r\nwithin the interval\r\n"));
  EXPECT_THAT(Read("debug_Vymena.log"), MatchesRegex("Created: [^\r\n]+\r\nafter the look\r\n"));
}

TEST_F(LogFileTest, TracePrefixesOnlyLevelsTwoAndThree) {
  // An empty file is put in place first, so no Created line with its changing date gets in and the
  // whole content can be compared exactly.
  WriteFileBytes(home.Path() / "debug_Vymena.log", "");
  for (int level : {0, 1, 2, 3, 4}) TraceLine("L" + std::to_string(level), level);
  EXPECT_EQ(Read("debug_Vymena.log"), "L0\r\nL1\r\n- L2\r\n- L3\r\nL4\r\n");
}

TEST_F(LogFileTest, DebugLogThatCannotBeCreatedRaises) {
  std::filesystem::create_directory(home.Path() / "debug_Vymena.log");  // a folder in the way
  // Unlike the run log, which keeps the line and tries again with the next one, the debug log
  // raises an error.
  EXPECT_THROW(DebugLog("x"), EFileError);
}

TEST_F(LogFileTest, BackupDebugLogStartsANewFile) {
  DebugLog("old");
  EXPECT_TRUE(BackupDebugLog());
  EXPECT_FALSE(Exists("debug_Vymena.log"));
  EXPECT_THAT(Read(BackupFileName("debug_Vymena.log")), ::testing::HasSubstr("old\r\n"));
  EXPECT_TRUE(BackupDebugLog());  // nothing to back up is fine too
}

TEST_F(LogFileTest, DirectivesAppendLinesAndCreateTheFile) {
  TDirectives d;
  // The default name already carries the program folder.
  EXPECT_EQ(d.OutputFile, ExpandToProgramFolder("Tranzo.log"));
  d.WriteLine("první");
  d.WriteLine("druhá");
  EXPECT_EQ(Read("Tranzo.log"), "prvn\xED\r\ndruh\xE1\r\n");

  // A missing folder is not created on the way; the write raises instead.
  d.OutputFile = ExpandToProgramFolder("missing\\out.log");
  EXPECT_THROW(d.WriteLine("x"), EFileError);
}

}  // namespace

// A link planted where the program writes its logs must not carry the lines elsewhere.
TEST_F(LogFileTest, LinksPlantedAtTheLogFilesAreNotFollowed) {
  TempDir elsewhere;
  const auto outside = elsewhere.Path() / "outside.txt";
  WriteFileBytes(outside, "keep");
  const struct {
    const char* name;
    // Each writer uses its default file name, so it meets the link planted under that name in the
    // program folder.
    std::function<void()> write;
  } writers[] = {
      {"Tranzo.log", [] { TDirectives().WriteLine("SET x"); }},
      {"debug_Vymena.log", [] { DebugLog("line"); }},
      {"Tranzo.log.htm",
       [] {
         TMyLog log;
         log.SaveToFile = true;
         log.Add("line");
         log.CloseLogFile();
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    std::filesystem::create_symlink(outside, home.Path() / w.name);
    try {
      w.write();
    } catch (const EFileError&) {
      // Refusing the write is one right answer; following the link is the wrong one.
    }
    // Checked whether the writer raised or not: the file behind the link must keep its content
    // either way.
    EXPECT_EQ(ReadFileBytes(outside), "keep");
  }
  // The first writer once more, and for this one the refusal itself is required.
  EXPECT_THROW(TDirectives().WriteLine("SET x"), EFileError);
}
