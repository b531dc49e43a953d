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

std::vector<std::string> LinesOf(const std::string& path, long long maxBytes, bool* pastLimit) {
  TFileLines lines(path, maxBytes);
  std::vector<std::string> read;
  std::string line;
  while (lines.Next(line)) read.push_back(line);
  if (pastLimit) *pastLimit = lines.PastLimit();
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
    bool pastLimit = true;
    EXPECT_EQ(LinesOf(dir / "t.osf", 1 << 30, &pastLimit), TextLines(c.text));
    EXPECT_FALSE(pastLimit);
  }
}

TEST(FileLines, ReadsNoMoreThanItsLimit) {
  TempDir dir;
  const std::string text = "one\r\ntwo\r\n";
  WriteFileBytes(dir.Path() / "t.osf", text);
  bool pastLimit = false;
  EXPECT_EQ(LinesOf(dir / "t.osf", static_cast<long long>(text.size()), &pastLimit),
            (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(pastLimit);
  EXPECT_EQ(LinesOf(dir / "t.osf", 4, &pastLimit), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(pastLimit);
}

TEST(FileLines, AFolderOrMissingFileCannotBeOpened) {
  TempDir dir;
  EXPECT_THROW(TFileLines(dir / "missing.osf", 100), EFileError);
  EXPECT_THROW(TFileLines(dir.Path().string(), 100), EFileError);
}

}  // namespace
