/*
 * Checks how command-line words are divided between the program's settings and the choice of a
 * shop, and how that choice becomes a workspace path. The table-driven part puts words into
 * CmdLine, runs ScanCommandLine and compares the settings it left in the program, the choice it
 * returned and the words still in CmdLine. The other part hands FindWorkspace a directory and an
 * id directly, so the two steps are tested apart although the first produces what the second
 * takes.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/program.h"
#include "support/expect_error.h"
#include "support/recording_ui.h"

namespace {

using testing_support::ExpectError;

using Words = std::vector<std::string>;

// The rows below fill these fields by position. Several neighbours share the type const char*, so
// a swapped pair would still compile and merely expect the wrong thing.
struct ScanCase {
  const char* label;
  Words args;
  const char* script;
  // Expected true when there are no words, for /edit in either case, and for a lone shop word,
  // which leaves no script to run.
  bool editMode;
  const char* stopAt;
  const char* continueFrom;
  const char* shopDir;
  const char* shopId;
  Words left;  // words kept for the link command
};

// Parameterized test names show the case label.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.label;
}

class CommandLineScan : public testing::TestWithParam<ScanCase> {};

TEST_P(CommandLineScan, SplitsTheWords) {
  const ScanCase& c = GetParam();
  RecordingUi ui;
  TProgram program(ui);
  program.CmdLine = c.args;
  // CmdLine is both input and output: the scan takes out the words it uses, and the directory and
  // id come back in the result.
  const TShopChoice shop = ScanCommandLine(program);
  EXPECT_EQ(program.ScriptFileName, c.script);
  EXPECT_EQ(program.EditMode, c.editMode);
  EXPECT_EQ(program.StopAt, c.stopAt);
  EXPECT_EQ(program.ContinueFrom, c.continueFrom);
  EXPECT_EQ(shop.ShopDir, c.shopDir);
  EXPECT_EQ(shop.ShopId, c.shopId);
  // For a.osf b.osf SHOPID=1 the first word becomes the script, the last one the shop, and b.osf
  // is what remains.
  EXPECT_EQ(program.CmdLine, c.left);
}

// The lambda at the end turns each label into part of a test name, so labels must be unique and
// contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Scan, CommandLineScan,
    testing::Values(
        ScanCase{"NoArguments", {}, "", true, "", "", "", "", {}},
        ScanCase{"EditInLowerCase", {"/edit"}, "", true, "", "", "", "", {}},
        ScanCase{"ShopIdAlone", {"SHOPID=12"}, "", true, "", "", "", "12", {}},
        ScanCase{"ScriptShopStop",
                 {"a.osf", "SHOPID=12", "STOPAT=X"},
                 "a.osf",
                 false,
                 "X",
                 "",
                 "",
                 "12",
                 {}},
        // The scan stops at the shop word: the STOPAT word before it is the script.
        ScanCase{"StopBeforeShop",
                 {"STOPAT=X", "SHOPID=12", "a.osf"},
                 "STOPAT=X",
                 false,
                 "",
                 "",
                 "",
                 "12",
                 {"a.osf"}},
        ScanCase{"EditAfterShop", {"SHOPID=12", "/EDIT"}, "SHOPID=12", true, "", "", "", "", {}},
        ScanCase{"ShopKey", {"a.osf", "shopkey=7"}, "a.osf", false, "", "", "", "7", {}},
        // Backwards, each assignment overwriting: the word nearer the start wins.
        ScanCase{"TwoStopWords",
                 {"a.osf", "SHOPID=1", "STOPAT=A", "STOPAT=B"},
                 "a.osf",
                 false,
                 "A",
                 "",
                 "",
                 "1",
                 {}},
        ScanCase{"ShopDirContinueAndExtra",
                 {"a.osf", "SHOPDIR=c:\\x", "CONTINUEFROM=Krok 2", "extra"},
                 "a.osf",
                 false,
                 "",
                 "Krok 2",
                 "c:\\x",
                 "",
                 {"extra"}},
        ScanCase{"ValuesKeptAsWritten",
                 {"a.osf", "SHOPDIR= Obchod ", "stopat=Mixed=1"},
                 "a.osf",
                 false,
                 "Mixed=1",
                 "",
                 " Obchod ",
                 "",
                 {}},
        // A quote or "(" before the "=" leaves the word without a name.
        ScanCase{"QuotedWordsHaveNoName",
                 {"a.osf", "SHOPID=1", "(STOPAT=X)", "\"CONTINUEFROM=Y\""},
                 "a.osf",
                 false,
                 "",
                 "",
                 "",
                 "1",
                 {"(STOPAT=X)", "\"CONTINUEFROM=Y\""}},
        ScanCase{"SecondScriptWordStays",
                 {"a.osf", "b.osf", "SHOPID=1"},
                 "a.osf",
                 false,
                 "",
                 "",
                 "",
                 "1",
                 {"b.osf"}},
        ScanCase{"OnlyTheLastShopWordCounts",
                 {"SHOPID=1", "SHOPDIR=d"},
                 "SHOPID=1",
                 false,
                 "",
                 "",
                 "d",
                 "",
                 {}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.label); });

// The constructor passes ui to program, so ui has to be declared before it.
class WorkspaceTest : public testing::Test {
 protected:
  WorkspaceTest() : program(ui) {}
  ProgramHome home;
  RecordingUi ui;
  TProgram program;
};

TEST_F(WorkspaceTest, ShopIdPutsTheWorkspaceUnderTheRootWithoutCheckingIt) {
  FindWorkspace(program, {"", "12"});
  EXPECT_EQ(program.WorkspacePath, "Workspaces\\12");
  program.WorkspacesRoot = "c:\\Kvelto";
  // With both fields filled the id wins, and the directory leaves no trace in the path.
  FindWorkspace(program, {"ignored", "12"});
  EXPECT_EQ(program.WorkspacePath, "c:\\Kvelto\\Workspaces\\12");
  EXPECT_FALSE(program.EditMode);
}

TEST_F(WorkspaceTest, ShopDirMustExistAndIsKeptAsWritten) {
  home.Write("obchod/server.ini", "");
  FindWorkspace(program, {"obchod", ""});
  EXPECT_EQ(program.WorkspacePath, "obchod");
  FindWorkspace(program, {home / "obchod", ""});
  EXPECT_EQ(program.WorkspacePath, home / "obchod");
  EXPECT_FALSE(program.EditMode);

  // FAIL returns from the test instead of throwing, so the handlers below cannot swallow it. The
  // missing-shop type is caught first to tell a bad directory from an unnamed shop.
  try {
    FindWorkspace(program, {"chybi\\<workspace>", ""});
    FAIL() << "no error";
  } catch (const EShopIDNotSpecified&) {
    FAIL() << "wrong error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "Výměnu dat nelze provést, neplatná cesta k adresáři s daty:\r\nchybi\\<workspace>");
  }
  // The successful calls above left this false, so it was the failing call that switched it on
  // before throwing.
  EXPECT_TRUE(program.EditMode);
}

TEST_F(WorkspaceTest, NoShopSelectsTheEditorWithTheMissingShopError) {
  ExpectError<EShopIDNotSpecified>(
      [&] {
        FindWorkspace(program, {"", ""});
      },
      "Výměnu dat nelze provést, nebyla určena prodejna ani cesta.\r\n"
      "Je zapotřebí spouštět s parametrem ShopID nebo ShopDir.");
  EXPECT_TRUE(program.EditMode);
}

}  // namespace
