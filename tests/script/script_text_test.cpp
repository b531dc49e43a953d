#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "script/script_file.h"
#include "support/recording_ui.h"
#include "util/cp1250.h"

namespace {

struct TextCase {
  const char* name;
  std::string bytes;
  // The descriptions of the commands read; nullopt: the load is refused.
  std::optional<std::vector<std::string>> descriptions;
  // The debug log is told the file was taken as UTF-8.
  bool readAsUtf8 = false;
};

std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

class ScriptTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ScriptTextTest, ReadsTheCommandsOrRefusesTheFile) {
  const TextCase& c = GetParam();
  ProgramHome home;
  home.Write("s.osf", c.bytes);
  RecordingUi ui;
  TSoubor soubor;
  TPrikazList commands;
  TActionGroupList groups;
  TScriptFile file(soubor, commands, groups, ui);
  std::vector<std::string> debugLines;
  file.OnDebugLine = [&debugLines](const std::string& line) { debugLines.push_back(line); };
  if (!c.descriptions) {
    EXPECT_THROW(file.LoadScript(home / "s.osf"), EScriptFileError);
    EXPECT_EQ(commands.Count(), 0);
    return;
  }
  ASSERT_TRUE(file.LoadScript(home / "s.osf"));
  std::vector<std::string> read;
  for (int i = 0; i < commands.Count(); ++i) read.push_back(commands[i].Description);
  EXPECT_EQ(read, *c.descriptions);
  ASSERT_EQ(debugLines.size(), c.readAsUtf8 ? 1u : 0u);
  if (c.readAsUtf8) {
    EXPECT_NE(debugLines[0].find("UTF-8"), std::string::npos) << debugLines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScriptTextTest,
    testing::Values(
        TextCase{"Windows1250", Utf8ToCp1250("Prikaz0=4;Pauza ěščř;1\r\nPrikaz1=0;Poznámka;1\r\n"),
                 std::vector<std::string>{"Pauza ěščř", "Poznámka"}},
        TextCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBFPrikaz0=4;Pauza ěščř;1\r\nPrikaz1=0;B;1\r\n",
                 std::vector<std::string>{"Pauza ěščř", "B"}, true},
        TextCase{"Utf8WithoutMark", "Titul=Moje první výměna\r\nPrikaz0=4;Pauza ěščř;1\r\n",
                 std::vector<std::string>{"Pauza ěščř"}, true},
        // One Windows-1250 letter in a file otherwise UTF-8 is not UTF-8: the file is taken as
        // the code page says, byte by byte.
        TextCase{"MixedIsWindows1250",
                 "Prikaz0=4;Pauza ě;1\r\nPrikaz1=0;" + Utf8ToCp1250("č") + ";1\r\n",
                 std::vector<std::string>{Cp1250ToUtf8("Pauza ě"), "č"}},
        TextCase{"AsciiOnly", "Prikaz0=4;Pauza;1\r\n", std::vector<std::string>{"Pauza"}},
        TextCase{"ByteOrderMarkBeforeWindows1250",
                 "\xEF\xBB\xBF" + Utf8ToCp1250("Prikaz0=4;Pauza ě;1\r\n"),
                 std::vector<std::string>{"Pauza ě"}},
        TextCase{"LoneCarriageReturns", "Prikaz0=4;A;1\rPrikaz1=0;B;1\rPrikaz2=0;C;1",
                 std::vector<std::string>{"A", "B", "C"}},
        TextCase{"LineFeedsOnly", "Prikaz0=4;A;1\nPrikaz1=0;B;1\n",
                 std::vector<std::string>{"A", "B"}},
        TextCase{"Utf16", Utf16Le("Prikaz0=4;A;1\r\n"), std::nullopt},
        TextCase{"Binary", std::string("Prikaz0=4;A;1\r\n\0\x01\x02", 18), std::nullopt}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A file past the size a script can have is refused before it is read into memory.
TEST(ScriptFileSize, AFileLargerThanAScriptIsRefused) {
  ProgramHome home;
  const std::string line = "Prikaz0=0;Poznamka;1\r\n";
  std::string bytes;
  while (bytes.size() <= static_cast<std::size_t>(TScriptFile::kMaxScriptBytes)) bytes += line;
  home.Write("velky.osf", bytes);
  RecordingUi ui;
  TSoubor soubor;
  TPrikazList commands;
  TActionGroupList groups;
  TScriptFile file(soubor, commands, groups, ui);
  EXPECT_THROW(file.LoadScript(home / "velky.osf"), EScriptFileError);
  EXPECT_EQ(commands.Count(), 0);
  home.Write("velky.osf", bytes.substr(0, bytes.size() - 2 * line.size()));
  EXPECT_TRUE(file.LoadScript(home / "velky.osf"));
}

}  // namespace
