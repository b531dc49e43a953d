#include <gtest/gtest.h>

#include "platform/ini_file.h"

namespace {

TEST(ParseIni, SectionsKeysAndValues) {
  // The key before the first section is dropped. Only a matching pair of quotes is removed, so
  // Half keeps its single one, and blanks inside quotes survive.
  const std::string bytes =
      "orphan=1\r\n"
      "[ Main ]\r\n"
      "  Name =  value with spaces  \r\n"
      "Quoted=\" kept inside \"\n"
      "Single='x'\r\n"
      "Half=\"x\r\n"
      "Empty=\r\n"
      "; comment=1\r\n"
      "no equals sign\r\n"
      "Eq=a=b\r\n"
      "[Czech]\r\n"
      "Text=\x8Elu\x9Dou\xE8k\xFD\r\n"
      "[Unclosed\r\n"
      "k=v";
  const auto sections = ParseIni(bytes);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].name, "Main");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Name", "value with spaces"},
      {"Quoted", " kept inside "},
      {"Single", "x"},
      {"Half", "\"x"},
      {"Empty", ""},
      {"Eq", "a=b"},
  };
  // The loop indexes by the expected size, so a shorter list has to end the test here.
  ASSERT_EQ(sections[0].entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sections[0].entries[i].key, expected[i].first);
    EXPECT_EQ(sections[0].entries[i].value, expected[i].second);
  }
  EXPECT_EQ(sections[1].entries.at(0).value, "Žluťoučký");
  EXPECT_EQ(sections[2].name, "Unclosed");
  EXPECT_EQ(sections[2].entries.at(0).value, "v");
}

TEST(ParseIni, EveryLineEndEndsALine) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"CR LF", "[Transfers]\r\nConnections=4\r\nMaxKiBps=1024\r\n"},
      {"LF", "[Transfers]\nConnections=4\nMaxKiBps=1024\n"},
      {"bare CR after the last line", "[Transfers]\r\nConnections=4\r\nMaxKiBps=1024\r"},
      {"bare CR throughout", "[Transfers]\rConnections=4\rMaxKiBps=1024\r"},
      {"mixed, no end on the last line", "[Transfers]\rConnections=4\nMaxKiBps=1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sections = ParseIni(c.bytes);
    const IniEntry* connections = FindEntry(sections, "Transfers", "Connections");
    const IniEntry* rate = FindEntry(sections, "Transfers", "MaxKiBps");
    ASSERT_TRUE(connections && rate);
    EXPECT_EQ(connections->value, "4");
    EXPECT_EQ(rate->value, "1024");
  }
  // A value written into such a file replaces its line, and its line end stays as it was.
  EXPECT_EQ(SetIniValue("[a]\rk=1\rx=2\r", "a", "k", "5"), "[a]\rk=5\rx=2\r");
}

TEST(SetIniValue, KeepsEveryOtherByte) {
  // Names match in either case. A replaced line takes the key as given but keeps its own line end,
  // while added lines end in CR LF. Each CR or LF in a value becomes a space, so "\r\n" leaves
  // two.
  struct Case {
    const char* what;
    std::string before, section, key, value, after;
  } cases[] = {
      {"replace in place, other line ends kept", "[a]\nx=1\r\ny=2\n[b]\r\ny=3\r\n", "A", "Y", "9",
       "[a]\nx=1\r\nY=9\n[b]\r\ny=3\r\n"},
      {"append after the last key, before blank lines", "[a]\r\nx=1\r\n\r\n[b]\r\n", "a", "z", "2",
       "[a]\r\nx=1\r\nz=2\r\n\r\n[b]\r\n"},
      {"append to a section that is the last line", "[a]", "a", "k", "v", "[a]\r\nk=v\r\n"},
      {"new section after a last line without line end", "[a]\r\nx=1", "b", "k", "v",
       "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
      {"new file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"comment lines are no keys", "[a]\r\n;k=1\r\n", "a", "k", "2", "[a]\r\n;k=1\r\nk=2\r\n"},
      {"first of two equal sections", "[a]\r\n[A]\r\nk=1\r\n", "a", "k", "2",
       "[a]\r\nk=2\r\n[A]\r\nk=1\r\n"},
      {"Windows-1250 on both sides", "[a]\r\nj=\xE8\r\n", "a", "k", "čř",
       "[a]\r\nj=\xE8\r\nk=\xE8\xF8\r\n"},
      {"a value cannot add lines", "[a]\r\n", "a", "k", "1\r\n[evil]\nx=2",
       "[a]\r\nk=1  [evil] x=2\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetIniValue(c.before, c.section, c.key, c.value), c.after) << c.what;
}

}  // namespace
