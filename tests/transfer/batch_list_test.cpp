/*
 * Pins down how a batch list is handled: splitting upload and download lines into fields, reading
 * and writing the list file, and choosing an unused name for a target. Mostly table-driven, with
 * the input printed when a row fails. Strings in memory are UTF-8, while the bytes on disk are
 * Windows-1250.
 */
#include "transfer/batch_list.h"

#include <gtest/gtest.h>

#include "platform/workspace_path.h"
#include "support/process.h"

#include <set>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// The option is compared whole but without regard to case, so "smazat=1" deletes the source, while
// "SMAZAT=1;" with its extra ";" does not.
TEST(BatchLine, UploadFields) {
  struct {
    const char* line;
    const char* source;
    const char* target;
    bool deleteSource;
  } cases[] = {
      {"data\\a.txt;texts/a.txt;", "data\\a.txt", "texts/a.txt", false},
      {"data\\a.txt;texts/a.txt;SMAZAT=1", "data\\a.txt", "texts/a.txt", true},
      {"data\\a.txt;texts/a.txt;smazat=1", "data\\a.txt", "texts/a.txt", true},
      {"data\\a.txt;texts/a.txt;SMAZAT=0", "data\\a.txt", "texts/a.txt", false},
      {"data\\a.txt;texts/a.txt;SMAZAT=1;", "data\\a.txt", "texts/a.txt", false},
      // The target needs its closing ";".
      {"data\\a.txt;texts/a.txt", "data\\a.txt", "", false},
      // Without any ";" the whole line is the option.
      {"SMAZAT=1", "", "", true},
      {"data\\a.txt", "", "", false},
      {"", "", "", false},
      {";;", "", "", false},
      {"ž.txt;ftp://u:p@h/ž.txt;", "ž.txt", "ftp://u:p@h/ž.txt", false},
  };
  for (const auto& c : cases) {
    TBatchLine l = ParseUploadLine(c.line);
    EXPECT_EQ(l.Source, c.source) << c.line;
    EXPECT_EQ(l.Target, c.target) << c.line;
    EXPECT_EQ(l.DeleteSource, c.deleteSource) << c.line;
  }
}

// Unlike an upload line, the target may end at the end of the line, without a closing ";". A line
// with no ";" at all yields no source either, and SMAZAT=1 is ignored.
TEST(BatchLine, DownloadFields) {
  struct {
    const char* line;
    const char* source;
    const char* target;
  } cases[] = {
      {"texts/a.txt;data\\a.txt", "texts/a.txt", "data\\a.txt"},
      {"texts/a.txt;data\\a.txt;", "texts/a.txt", "data\\a.txt"},
      {"texts/a.txt;data\\a.txt;SMAZAT=1", "texts/a.txt", "data\\a.txt"},
      {"texts/a.txt", "", ""},
      {"texts/a.txt;", "texts/a.txt", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TBatchLine l = ParseDownloadLine(c.line);
    EXPECT_EQ(l.Source, c.source) << c.line;
    EXPECT_EQ(l.Target, c.target) << c.line;
    EXPECT_FALSE(l.DeleteSource) << c.line;
  }
}

// CR, LF and CRLF each end a line, and CRLF counts once: "a\r\n\r\nb\n" gives three lines, the
// middle one empty. An empty file has no lines, but a lone "\r\n" has one.
TEST(ListFile, ReadsEveryLineEndAndKeepsEmptyLines) {
  TempDir dir;
  struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a;b;\r\n", {"a;b;"}},
      {"a;b;", {"a;b;"}},
      {"a\r\n\r\nb\n", {"a", "", "b"}},
      {"a\nb\rc\r\n", {"a", "b", "c"}},
      {"\r\n", {""}},
      {"\xe8\x61j.txt;x;\r\n", {"čaj.txt;x;"}},  // Windows-1250 on disk
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir / "list.txt", c.bytes);
    EXPECT_EQ(ReadListFile(dir / "list.txt"), c.lines) << c.bytes;
  }
}

TEST(ListFile, WritesWindowsLinesInPlaceOfTheOldFile) {
  TempDir dir;
  WriteFileBytes(dir / "list.txt", "old\r\n");
  WriteListFile(dir / "list.txt", {"čaj.txt;x;", "", "b"});
  // The "a" is written \x61 because a hex escape swallows following hex digits: "\xe8aj" would be
  // read as \xe8a.
  EXPECT_EQ(ReadFileBytes(dir.Path() / "list.txt"), "\xe8\x61j.txt;x;\r\n\r\nb\r\n");
  WriteListFile(dir / "list.txt", {});
  EXPECT_EQ(ReadFileBytes(dir.Path() / "list.txt"), "");
  // Nothing but the file itself is left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

// An error keeps a missing list distinct from an empty one, which reads as no lines.
TEST(ListFile, MissingFileIsAnError) {
  TempDir dir;
  EXPECT_ANY_THROW(ReadListFile(dir / "none.txt"));
}

// The plain name is tried first, then " #1", " #2" and so on, placed before the last extension:
// "x.tar.gz" becomes "x.tar #1.gz". A dot in the folder part does not count, so "a.b\list" becomes
// "a.b\list #1".
TEST(FreeTargetName, FirstUnusedNumber) {
  struct {
    const char* target;
    std::set<std::string> taken;
    const char* expected;
  } cases[] = {
      {"data\\report.txt", {}, "data\\report.txt"},
      {"data\\report.txt", {"data\\report.txt"}, "data\\report #1.txt"},
      {"data\\report.txt", {"data\\report.txt", "data\\report #1.txt"}, "data\\report #2.txt"},
      {"data\\list", {"data\\list"}, "data\\list #1"},
      {"a.b\\list", {"a.b\\list"}, "a.b\\list #1"},
      {"x.tar.gz", {"x.tar.gz"}, "x.tar #1.gz"},
  };
  for (const auto& c : cases) {
    auto taken = [&](const std::string& n) { return c.taken.count(n) > 0; };
    EXPECT_EQ(FreeTargetName(c.target, taken), c.expected) << c.target;
  }
}

}  // namespace
