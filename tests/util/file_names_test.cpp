/*
 * Checks the helpers that cut paths apart, change an extension, end a folder name and name a
 * backup, with backslash, slash and drive colon all ending the folder part.
 */
#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

TEST(FileNames, Parts) {
  struct Case {
    std::string name, path, file, ext;
  } cases[] = {
      {"c:\\shop\\data\\x.txt", "c:\\shop\\data\\", "x.txt", ".txt"},
      {"c:x.txt", "c:", "x.txt", ".txt"},
      {"data/x.tar.gz", "data/", "x.tar.gz", ".gz"},
      {"dir.d\\file", "dir.d\\", "file", ""},
      {"x", "", "x", ""},
      {"\\", "\\", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
  // A dot in a folder name starts no extension, so "a.d\\b" gets ".zie" appended.
  EXPECT_EQ(ChangeFileExt("a\\b.txt", ".zie"), "a\\b.zie");
  EXPECT_EQ(ChangeFileExt("a.d\\b", ".zie"), "a.d\\b.zie");
  EXPECT_EQ(AddBackslash("a"), "a\\");
  EXPECT_EQ(AddBackslash("a\\"), "a\\");
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddSlash("a"), "a/");
  EXPECT_EQ(AddSlash("a/"), "a/");
}

TEST(FileNames, BackupName) {
  // At most two characters of the extension stay, with ASCII letters in upper case, and "~"
  // follows: ".txt" gives ".TX~", ".x" gives ".X~".
  const std::pair<std::string, std::string> cases[] = {
      {"report.txt", "report.TX~"},
      {"orders.lst", "orders.LS~"},
      {"data\\noext", "data\\noext~"},
      {"a.b\\c.x", "a.b\\c.X~"},
      {"x.čšx", "x.čš~"},  // characters, not bytes
      {"x.ab", "x.AB~"},
  };
  for (const auto& [name, backup] : cases) EXPECT_EQ(BackupFileName(name), backup) << name;
}

}  // namespace
