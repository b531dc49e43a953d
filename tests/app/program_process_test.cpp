#include <gtest/gtest.h>

#include <filesystem>

#include "app/program_folder.h"
#include "support/recording_ui.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ReadFileBytes;

const std::string kProgram = program_folder::ProgramPath();

// Runs the program in its own program folder; gives its exit code and the lines it printed on
// the chosen stream.
struct Outcome {
  int code = -1;
  std::string text;
};

class ProgramProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  }

  // The arguments go into the shell line unescaped, so the caller quotes whatever the shell would
  // interpret: a bare <workspace> would be read as redirections. With exec the program takes the
  // shell's place, and the code from Wait is its own.
  Outcome Run(const std::string& args, bool standardError) const {
    // The order counts: 2>&1 first ties stderr to the captured output, then stdout alone is
    // dropped. Reversed, both streams would end in /dev/null.
    const std::string redirect = standardError ? " 2>&1 >/dev/null" : " 2>/dev/null";
    ChildProcess child({"/bin/sh", "-c", "exec '" + kProgram + "' " + args + redirect},
                       {"TRANZO_HOME=" + home.Folder(), "TRANZO_REGISTRY=" + (home / "reg.ini")});
    Outcome out;
    // Read to the end before waiting; a child blocked on a full pipe would never exit.
    out.text = child.ReadRest();
    out.code = child.Wait();
    return out;
  }

  ProgramHome home;
};

TEST_F(ProgramProcess, HelpListsTheAcceptedWords) {
  const Outcome out = Run("--help", false);
  EXPECT_EQ(out.code, 0);
  for (const char* word : {"SHOPID=", "SHOPKEY=", "SHOPDIR=", "STOPAT=", "CONTINUEFROM=", "/EDIT"})
    EXPECT_NE(out.text.find(word), std::string::npos) << word;
  // Every exit status a scheduler may see is explained.
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  "})
    EXPECT_NE(out.text.find(status), std::string::npos) << status;
}

TEST_F(ProgramProcess, BadStartPrintsTheReasonAndFails) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"run.osf", "Výměnu dat nelze provést, nebyla určena prodejna ani cesta."},
      // No words at all: how to use it, not the missing shop.
      {"", "Použití: tranzo"},
      {"run.osf SHOPDIR=nikde",
       "Výměnu dat nelze provést, neplatná cesta k adresáři s daty:\nnikde"},
  };
  for (const auto& c : cases) {
    const Outcome out = Run(c.args, true);
    EXPECT_NE(out.code, 0) << c.args;
    EXPECT_NE(out.text.find(c.message), std::string::npos) << c.args << ": " << out.text;
  }
}

TEST_F(ProgramProcess, UnattendedRunLoadsTheScriptAndEnds) {
  program_folder::ProgramFolder(home.Folder()).WriteShopNoDialing();
  home.Write("shop/run.osf", "Prikaz0=0;Poznamka;1\r\n");
  EXPECT_EQ(Run("'<workspace>run.osf' SHOPDIR=shop", true).code, 0);
  const std::string trace = ReadFileBytes(home / "debug_Vymena.log");
  EXPECT_NE(trace.find("end of function VykonejPriStartu(<workspace>run.osf)"), std::string::npos)
      << trace;

  // First start: the exchange log stays in memory; the settings saved at exit turn it on.
  EXPECT_FALSE(std::filesystem::exists(home / "Tranzo.log.htm"));
  EXPECT_EQ(ReadFileBytes(home / "Tranzo.cfg").size(), 536u);
  EXPECT_EQ(Run("'<workspace>run.osf' SHOPDIR=shop", true).code, 0);
  EXPECT_NE(ReadFileBytes(home / "Tranzo.log.htm").find("Poznamka"), std::string::npos);

  const Outcome missing = Run("chybi.osf SHOPDIR=shop", true);
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.text.find("Příkazový soubor nebyl nalezen: "), std::string::npos)
      << missing.text;
}

}  // namespace
