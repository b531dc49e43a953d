// A script is read a line at a time in blocks of 64 KiB: the lines are those of the whole text,
// wherever the blocks end.
#include "script/script_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/process.h"
#include "util/text.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

constexpr std::size_t kBlock = 64 * 1024;

struct Read {
  std::vector<std::string> lines;
  bool pastLimit = false;
  bool lineTooLong = false;
  long long lineNumber = 0;
};

Read LinesOf(const std::string& path, long long maxBytes, std::size_t maxLine = 1 << 30) {
  TFileLines lines(path, maxBytes, maxLine);
  Read read;
  std::string line;
  while (lines.Next(line)) read.lines.push_back(line);
  read.pastLimit = lines.PastLimit();
  read.lineTooLong = lines.LineTooLong();
  read.lineNumber = lines.LineNumber();
  return read;
}

// A text whose byte at kBlock - 1 (the last of the first block) is last, followed by rest.
std::string EndingFirstBlockWith(const std::string& last, const std::string& rest) {
  return "a\r\n" + std::string(kBlock - 3 - last.size(), 'x') + last + rest;
}

TEST(FileLines, SplitsAsTheWholeTextWouldBeWhereverTheBlocksEnd) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Empty", ""},
      {"NoLineEnd", "abc"},
      {"EveryKindOfEnd", "a\r\nb\nc\rd\r\n\r\n\n\re"},
      {"CrLfAcrossBlocks", EndingFirstBlockWith("\r", "\nnext\r\n")},
      {"LoneCrEndsTheBlock", EndingFirstBlockWith("\r", "next")},
      {"CrLastByteOfTheFile", EndingFirstBlockWith("\r", "")},
      {"LfEndsTheBlock", EndingFirstBlockWith("\n", "\nnext")},
      {"LineAcrossBlocks", EndingFirstBlockWith("y", "z\r\n") + std::string(3 * kBlock, 'w')},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.Path() / "t.osf", c.text);
    const Read read = LinesOf(dir / "t.osf", 1 << 30);
    EXPECT_EQ(read.lines, TextLines(c.text));
    EXPECT_EQ(read.lineNumber, static_cast<long long>(read.lines.size()));
    EXPECT_FALSE(read.pastLimit);
    EXPECT_FALSE(read.lineTooLong);
  }
}

TEST(FileLines, ReadsNoMoreThanItsLimit) {
  TempDir dir;
  const std::string text = "one\r\ntwo\r\n";
  WriteFileBytes(dir.Path() / "t.osf", text);
  Read read = LinesOf(dir / "t.osf", static_cast<long long>(text.size()));
  EXPECT_EQ(read.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(read.pastLimit);
  read = LinesOf(dir / "t.osf", 4);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"one"}));
  EXPECT_TRUE(read.pastLimit);
}

// A line is held whole: one longer than the bound ends the reading there, also when it lies
// across blocks.
TEST(FileLines, ALineLongerThanItsBoundEndsTheReading) {
  TempDir dir;
  const std::size_t bound = kBlock + 10;
  WriteFileBytes(dir.Path() / "t.osf", "one\r\n" + std::string(bound, 'x') + "\r\n" +
                                           std::string(bound + 1, 'y') + "\r\nlast\r\n");
  const Read read = LinesOf(dir / "t.osf", 1 << 30, bound);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"one", std::string(bound, 'x')}));
  EXPECT_TRUE(read.lineTooLong);
  EXPECT_EQ(read.lineNumber, 3);
  EXPECT_FALSE(read.pastLimit);
}

TEST(FileLines, AFolderOrMissingFileCannotBeOpened) {
  TempDir dir;
  EXPECT_THROW(TFileLines(dir / "missing.osf", 100, 100), EFileError);
  EXPECT_THROW(TFileLines(dir.Path().string(), 100, 100), EFileError);
}

}  // namespace
