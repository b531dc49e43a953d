#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
  // The braces matter: they build a string of two characters, while parentheses would mean c
  // copies of NUL. This widening is right for ASCII only.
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
        // The file is read in blocks of 64 KiB: a letter across two of them is one letter, and
        // a NUL byte far past the first block still refuses the whole file.
        TextCase{"LetterAcrossTwoBlocks", "Prikaz0=0;" + std::string(65535 - 10, 'x') + "č;1\r\n",
                 std::vector<std::string>{std::string(65535 - 10, 'x') + "č"}, true},
        TextCase{"NulPastTheFirstBlock",
                 "Prikaz0=4;A;1\r\n" + std::string(70000, 'x') + std::string("\r\n\0", 3),
                 std::nullopt},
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

// A file past the size a script can have is refused before it is read; one of exactly that size
// loads. The file is written in pieces: a script that size need not be held to be made.
TEST(ScriptFileSize, AFileLargerThanAScriptIsRefused) {
  ProgramHome home;
  const std::string path = home / "velky.osf";
  const std::string head = "Prikaz0=0;Poznamka;1\r\n";
  const std::string tail = "\r\nPrikaz1=0;Konec;1\r\n";
  {
    std::ofstream out(path, std::ios::binary);
    out << head;
    // Lines of a MiB that name no key, read and let go one by one.
    const std::string filler = std::string((1 << 20) - 2, 'x') + "\r\n";
    long long left =
        TScriptFile::kMaxScriptBytes - static_cast<long long>(head.size() + tail.size());
    for (; left > 0; left -= static_cast<long long>(filler.size()))
      out.write(filler.data(), std::min<long long>(left, static_cast<long long>(filler.size())));
    out << tail;
  }
  ASSERT_EQ(std::filesystem::file_size(path),
            static_cast<std::uintmax_t>(TScriptFile::kMaxScriptBytes));
  RecordingUi ui;
  TSoubor soubor;
  TPrikazList commands;
  TActionGroupList groups;
  TScriptFile file(soubor, commands, groups, ui);
  ASSERT_TRUE(file.LoadScript(path));
  ASSERT_EQ(commands.Count(), 2);
  EXPECT_EQ(commands[1].Description, "Konec");

  std::filesystem::resize_file(path, TScriptFile::kMaxScriptBytes + 1);
  EXPECT_THROW(file.LoadScript(path), EScriptFileError);
  EXPECT_EQ(commands.Count(), 2);  // refused before anything was replaced
}

// One line is held whole while it is read: a file with a line past the bound is refused, naming
// the line, before anything is replaced.
TEST(ScriptFileSize, ALineLongerThanAnyScriptLineIsRefused) {
  ProgramHome home;
  RecordingUi ui;
  TSoubor soubor;
  TPrikazList commands;
  TActionGroupList groups;
  TScriptFile file(soubor, commands, groups, ui);
  home.Write("s.osf", "Prikaz0=0;A;1\r\n");
  ASSERT_TRUE(file.LoadScript(home / "s.osf"));
  home.Write("dlouhy.osf", "Prikaz0=0;B;1\r\nPrikaz1=0;" +
                               std::string(TScriptFile::kMaxLineBytes, 'x') + ";1\r\n");
  try {
    file.LoadScript(home / "dlouhy.osf");
    ADD_FAILURE() << "loaded";
  } catch (const EScriptFileError& e) {
    EXPECT_NE(std::string(e.what()).find("řádek 2 je delší než 16 MiB"), std::string::npos)
        << e.what();
  }
  ASSERT_EQ(commands.Count(), 1);
  EXPECT_EQ(commands[0].Description, "A");
}

}  // namespace
