/*
 * Loads scripts into the fixture and turns the exchange log of a run into a short list that tests
 * can compare. Both loaders fill the command and group lists the interpreter works on, so one of
 * them has to come before Run. Condensed reads the log afterwards and checks the shape of each
 * header while folding it.
 */
#include "interp_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "util/cp1250.h"

namespace interp_test {

void RunFixture::LoadGolden(const std::string& name) {
  TScriptFile file(Soubor, Commands, Groups, Ui);
  ASSERT_TRUE(file.LoadScript(testing_support::FixturePath("golden/" + name)));
}

void RunFixture::LoadLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  testing_support::WriteFileBytes(Home.Path() / "script.osf", Utf8ToCp1250(text));
  TScriptFile file(Soubor, Commands, Groups, Ui);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(file.LoadScript("script.osf"));
}

std::vector<std::string> RunFixture::Condensed() const {
  static const std::string dashes(59, '-');
  static const std::regex dateLine(
      "^.*[0-9].*: Vykonávám příkaz <font color=\"#ff0000\">(.*)</font><br>$");
  static const std::regex kindLine("^.*, Zdroj: .*, Cil: .*<br>$");
  std::vector<std::string> out;
  const auto& items = Log.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] != "<p>" + dashes + "<br>") {
      out.push_back(items[i]);
      continue;
    }
    std::smatch m;
    EXPECT_TRUE(i + 3 < items.size()) << "header cut short at line " << i;
    // The EXPECT above does not stop the loop; this keeps items[i + 3] in range.
    if (i + 3 >= items.size()) break;
    EXPECT_TRUE(std::regex_match(items[i + 1], m, dateLine)) << items[i + 1];
    EXPECT_TRUE(std::regex_match(items[i + 2], kindLine)) << items[i + 2];
    EXPECT_EQ(items[i + 3], dashes + "</p>");
    out.push_back("== " + m[1].str());
    i += 3;
  }
  return out;
}

std::string RunFixture::HomeFile(const std::string& name) const {
  return Cp1250ToUtf8(testing_support::ReadFileBytes(Home.Path() / name));
}

bool RunFixture::HomeExists(const std::string& name) const {
  return std::filesystem::exists(Home.Path() / name);
}

}  // namespace interp_test
