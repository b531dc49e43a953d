// The command line as an administrator meets it: options of a Linux program beside the words
// the shop application writes, the usage, the help, the quiet mode for cron, and a shop
// identifier whose folder is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "app/options_record.h"
#include "program_command.h"
#include "support/ftp_server.h"

using program_command::Count;
using program_command::ProgramCommand;
using program_command::Result;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using CommandOptions = ProgramCommand;

TEST_F(CommandOptions, UnknownOptionsAreRefusedWithTheUsage) {
  WriteQuietShop();
  const std::string shop = "SHOPDIR=" + (home / "shop");
  const struct {
    std::string args;
    std::string refused;
  } cases[] = {
      {"-v", "-v"},
      {"--foo run.osf " + shop, "--foo"},
      {"run.osf " + shop + " -x", "-x"},
      // An option that needs a value and has none.
      {"run.osf " + shop + " --summary", "--summary"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_THAT(r.err, StartsWith("tranzo: neznámá volba " + c.refused + "\n")) << c.args;
    EXPECT_THAT(r.err, HasSubstr("Použití: tranzo")) << c.args;
    EXPECT_THAT(r.out, IsEmpty()) << c.args;
    // Nothing ran: the refusal comes before any log is touched.
    EXPECT_FALSE(std::filesystem::exists(home / "debug_Vymena.log")) << c.args;
  }
}

TEST_F(CommandOptions, WordsAfterTheEndOfOptionsAreTheScripts) {
  WriteQuietShop();
  home.Write("-x.osf", "Prikaz0=0;Poznamka;1\r\n");
  const Result r = Run("SHOPDIR='" + (home / "shop") + "' -- -x.osf");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(testing_support::ReadFileOr(home / "debug_Vymena.log"),
              HasSubstr("end of function VykonejPriStartu(-x.osf)"));
}

TEST_F(CommandOptions, NothingToRunPrintsTheUsage) {
  for (const char* args : {"", "-q", "--check", "--summary s.json"}) {
    const Result r = Run(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_THAT(r.err, StartsWith("Použití: tranzo")) << args;
    EXPECT_THAT(r.err, Not(HasSubstr("nebyla určena prodejna"))) << args;
    EXPECT_THAT(r.out, IsEmpty()) << args;
    EXPECT_FALSE(std::filesystem::exists(home / "debug_Vymena.log")) << args;
  }
}

// Every variable the sources read with getenv (or the paths' Environment) is named in --help,
// and so is every option.
TEST_F(CommandOptions, HelpNamesEveryOptionAndEveryEnvironmentVariableTheProgramReads) {
  const std::regex read(R"re((?:getenv|Environment)\("([A-Z_0-9]+)"\))re");
  std::set<std::string> variables;
  const std::filesystem::path source(TRANZO_SOURCE_DIR);
  for (const auto& folder : {source / "src", source / "tools" / "ras-nm"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m)
        variables.insert((*m)[1]);
    }
  }
  // Read through a list of names rather than one literal each.
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG", "PATH"}) variables.insert(name);
  ASSERT_TRUE(variables.count("TRANZO_HOME") && variables.count("TRANZO_LOCK_SECONDS"))
      << "the search found the program's reads";

  const Result r = Run("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.err, IsEmpty());
  for (const std::string& name : variables) EXPECT_THAT(r.out, HasSubstr(name)) << name;
  for (const char* option :
       {"-q, --quiet", "--summary SOUBOR", "--check", "--edit", "-h, --help", "--version",
        "\n  --  ", "SHOPID=", "SHOPKEY=", "SHOPDIR=", "STOPAT=", "CONTINUEFROM=", "/EDIT"})
    EXPECT_THAT(r.out, HasSubstr(option)) << option;
}

// What cron mails: a good run says only its outcome; a failed one its failures and its outcome.
TEST_F(CommandOptions, QuietPrintsOnlyFailuresAndTheLastLine) {
  testing_support::FtpServer server;
  home.Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\nFTP_Server=127.0.0.1:" +
                                    std::to_string(server.Port()) +
                                    "\r\nFTP_UserName=tranzo\r\nFTP_Password=spatne heslo\r\n");
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=1\r\n");
  home.Write("good.osf", "Prikaz_P=4;Pauza;1;;;;;;0\r\n");
  home.Write("bad.osf", "Prikaz_S=1;Stahni;1;cenik.txt;<workspace>cenik.txt\r\n");
  const std::string shop = " SHOPDIR='" + (home / "shop") + "'";

  const Result talkative = Run("good.osf" + shop);
  EXPECT_EQ(talkative.code, 0);
  EXPECT_GT(Count(talkative.err, "\n"), 1) << talkative.err;

  const Result good = Run("-q good.osf" + shop);
  EXPECT_EQ(good.code, 0);
  EXPECT_EQ(good.err, "Výměna dat skončila úspěšně. (stav 0)\n");
  EXPECT_EQ(Run("good.osf --quiet" + shop).err, good.err);

  const Result bad = Run("bad.osf -q" + shop);
  EXPECT_EQ(bad.code, 3);
  EXPECT_THAT(bad.err, HasSubstr("Příkaz \"Stahni\" selhal: "));
  EXPECT_THAT(bad.err, HasSubstr("530"));
  EXPECT_THAT(bad.err, Not(HasSubstr("Připojuje se")));
  EXPECT_EQ(testing_support::LastLineOf(bad.err),
            "Výměna dat skončila, některý příkaz selhal. (stav 3)");
  EXPECT_THAT(bad.out, IsEmpty());
}

TEST_F(CommandOptions, ShopIdWithoutItsFolderFailsTheStart) {
  WriteQuietShop();
  home.SetWorkspacesRoot(home.Folder());
  const Result missing = Run("run.osf SHOPID=77");
  EXPECT_EQ(missing.code, 2);
  EXPECT_THAT(missing.err, HasSubstr("Výměnu dat nelze provést, prodejna 77 nemá složku s daty:\n" +
                                     home.Folder() + "/Workspaces/77"));
  EXPECT_EQ(testing_support::LastLineOf(missing.err),
            "Výměna dat neproběhla: chyba při spouštění. (stav 2)");

  std::filesystem::create_directories(home / "Workspaces/77");
  const Result found = Run("run.osf SHOPID=77");
  EXPECT_EQ(found.code, 0) << found.err;
  // SHOPKEY is the same word.
  EXPECT_EQ(Run("run.osf SHOPKEY=78").code, 2);
}

// The desktop's way in: no shop and no script is a new script in the editor, never the error
// box of a missing shop. Without a display the editor cannot open, and says only that.
TEST_F(CommandOptions, EditOptionNeedsNoShop) {
  const Result r = Run("--edit");
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, HasSubstr("Režim úprav skriptů vyžaduje grafické prostředí."));
  EXPECT_THAT(r.err, Not(HasSubstr("nebyla určena prodejna")));
  // /EDIT keeps its described behaviour: no shop is an error.
  EXPECT_THAT(Run("/EDIT").err, HasSubstr("nebyla určena prodejna ani cesta"));
}

}  // namespace
