/*
 * Loads exchange scripts from text or sample files, checks the settings, command list and action
 * groups they leave in the program, and saves them back to compare the bytes. Each test gets its
 * own program folder, recording user interface and program from the fixture; within a test,
 * successive loads share that one program, so values left by an earlier load can be part of what
 * is checked. The tests also cover what a load keeps or drops when it fails, how server.ini and
 * default.osf affect the settings, and the permissions and backup of a saved file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/program.h"
#include "app/program_script.h"
#include "support/expect_error.h"
#include "support/recording_ui.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

// The process's umask for the life of one case.
struct ScopedUmask {
  // umask sets the new mask and returns the previous one, which the destructor puts back. The mask
  // belongs to the whole process, so without that step it would carry over into later tests.
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

using testing_support::ExpectError;
using testing_support::FixturePath;
using testing_support::ReadFileBytes;

// The expected window caption for a script without a title; a loaded file adds its bare name in
// brackets.
const char* const kCaption = "Výměna dat s www serverem";

// Members are built in the order they are declared and destroyed in reverse. The locale and the
// program folder are thus in place before the program is made, and the user interface it refers to
// outlives it.
class ScriptFileTest : public testing::Test {
 protected:
  ScriptFileTest() : program(ui) {}

  // Writes name in the program folder and loads it under its full name.
  bool Load(const std::string& name, const std::string& bytes) {
    // The full path matters: the bare name "default.osf" is treated differently from the same file
    // given with its folder.
    home.Write(name, bytes);
    return LoadScript(program, home / name);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < program.Commands.Count(); ++i) names.push_back(program.Commands[i].Name);
    return names;
  }

  ScopedEnv locale{"LC_ALL", "C"};
  ProgramHome home;
  RecordingUi ui;
  TProgram program;
};

// Both samples go through the same program, so the second round also shows that a load replaces
// the commands of the one before; leftovers would appear in out.osf.
TEST_F(ScriptFileTest, EditorFilesLoadAndSaveBackByteForByte) {
  for (const char* fixture : {"scripts/editor_sample.osf", "scripts/czech_editor.osf"}) {
    const std::string original = ReadFileBytes(FixturePath(fixture));
    ASSERT_TRUE(Load("in.osf", original)) << fixture;
    SaveScript(program, home / "out.osf");
    EXPECT_EQ(ReadFileBytes(home / "out.osf"), original) << fixture;
  }
}

TEST_F(ScriptFileTest, CzechEditorFileListsItsCommandsAndSettings) {
  ASSERT_TRUE(Load("czech_editor.osf", ReadFileBytes(FixturePath("scripts/czech_editor.osf"))));
  const TSoubor& s = program.Soubor;
  EXPECT_EQ(s.Server, "www.obchod.cz");
  EXPECT_EQ(ui.ServerLabel, "www.obchod.cz");
  EXPECT_EQ(s.FTPServer, "ftp.obchod.cz");
  EXPECT_EQ(s.LocalPath, "c:\\Obchod\\data");
  EXPECT_EQ(s.RemotePath, "/eshop/");
  EXPECT_EQ(s.FTPRemotePath, "/www/eshop/");
  EXPECT_EQ(s.UserName, "obchod");
  EXPECT_EQ(s.Proxy, "proxy.firma.cz");
  EXPECT_EQ(s.FTPPort, "21");
  EXPECT_EQ(s.HTTPPort, "8080");
  EXPECT_TRUE(s.Passive);
  EXPECT_FALSE(s.HasGroups);
  // The settings keep the full path, while the caption shows only the last part of it.
  EXPECT_EQ(s.FileName, home / "czech_editor.osf");
  EXPECT_EQ(ui.Caption, std::string(kCaption) + " - [czech_editor.osf]");
  EXPECT_GE(ui.Refills, 1);

  ASSERT_EQ(program.Commands.Count(), 8);
  // The kinds stand in file order. The last one, 27, must survive the load like the others.
  const std::vector<int> kinds = {4, 0, 2, 3, 5, 6, 13, 27};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(program.Commands[i].Kind, kinds[i]) << i;
    // Commands under plain numbered keys are named by the number as text, here "0" to "7".
    EXPECT_EQ(program.Commands[i].Name, IntToStr(i));
  }
  const TPrikaz& pause = program.Commands[0];
  EXPECT_EQ(pause.Description, "Pauza deset sekund – čekání na spojení");
  EXPECT_TRUE(pause.Enabled);
  EXPECT_EQ(pause.Ints[0], 10);
  EXPECT_FALSE(program.Commands[1].Enabled);
  EXPECT_EQ(program.Commands[1].Description, "Poznámka: příliš žluťoučký kůň úpěl ďábelské ódy");
  EXPECT_EQ(program.Commands[2].Strings[0], "<workspace>\\data\\objednávky.txt");
  EXPECT_TRUE(program.Commands[2].Flags[0]);
  EXPECT_EQ(program.Commands[3].Strings[1], "akce=hotovo&kód=1");
  EXPECT_EQ(program.Commands[4].Ints[1], 2);
  EXPECT_TRUE(program.Commands[6].Flags[1]);
  EXPECT_EQ(program.Commands[7].Ints[0], -5);  // an unknown kind keeps its parameters
}

// Keys match whatever their case, and lines without "=" or with an unknown key are passed over. A
// command's name is what follows "Prikaz", without a leading underscore or surrounding blanks:
// PRIKAZ_A gives "A", PRIKAZY gives "Y" and "Prikaz 7 " gives "7".
TEST_F(ScriptFileTest, ReaderOnlyKeysAndNamedCommands) {
  ASSERT_TRUE(Load("groups.osf", WindowsText({
                                     "TITUL=Denní výměna",
                                     "ACTION_1=Upload; A, B ,,C",
                                     "PRIKAZ_A=4;Pauza;1;;;;;;1",
                                     "",
                                     "nesmysl bez rovnítka",
                                     "\"Server\"=ignored",
                                     "Neznamy klic=x",
                                     "ACTION_druha=Bez seznamu",
                                     "PRIKAZY=0;Poznámka;0",
                                     "Prikaz 7 =0;Sedm;1",
                                     "POUZIT PROXY=ano",
                                     "ACTION_posledni=Konec;Y",
                                 })));
  const TSoubor& s = program.Soubor;
  EXPECT_EQ(s.Title, "Denní výměna");
  EXPECT_EQ(ui.Caption, "Denní výměna");
  // The caption is the title's, but "Uložit" writes back to the file the script came from.
  EXPECT_EQ(s.FileName, home / "groups.osf");
  EXPECT_TRUE(s.UseProxy);
  // The quotation marks are part of the key, so that line does not set the server.
  EXPECT_EQ(s.Server, "");
  // File order decides, not the number in the name.
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Y", "7"}));

  ASSERT_TRUE(s.HasGroups);
  ASSERT_EQ(program.Groups.size(), 3u);
  const TActionGroup& first = program.Groups[0];
  EXPECT_EQ(first.Description, "Upload");
  // The list is split at commas and each name trimmed, but the empty entry between two commas
  // keeps its place.
  EXPECT_EQ(first.Names, (std::vector<std::string>{"A", "B", "", "C"}));
  // FirstCommand is the number of commands read before the group's line. Here that gives 0 for the
  // first group, 1 after A, and 3 after A, Y and 7.
  EXPECT_EQ(first.FirstCommand, 0);
  EXPECT_FALSE(first.Success);
  EXPECT_FALSE(first.Finished);
  EXPECT_TRUE(first.AllSkipped);
  EXPECT_EQ(program.Groups[1].Description, "Bez seznamu");
  EXPECT_TRUE(program.Groups[1].Names.empty());
  EXPECT_EQ(program.Groups[1].FirstCommand, 1);
  EXPECT_EQ(program.Groups[2].FirstCommand, 3);  // after the last command: the command count

  // Saved whole: title, groups where they stood, the proxy switch and the commands' names.
  SaveScript(program, home / "saved.osf");
  ASSERT_TRUE(LoadScript(program, home / "saved.osf"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Y", "7"}));
  EXPECT_EQ(program.Groups.size(), 3u);
  EXPECT_EQ(program.Groups[2].FirstCommand, 3);
}

// A script with everything the reader knows comes back from "Uložit" as it was written, and
// reads back into the same script.
TEST_F(ScriptFileTest, SavingKeepsTheWholeScript) {
  // The lines stand in the order a save writes them: title, connection settings, then groups and
  // commands mixed as they were read. Prikaz1 is the second command and Prikaz_0 the fourth, so
  // both forms of a numbered key have to come back as written.
  const std::string original = WindowsText({
      "Titul=Denní výměna",
      "Server=www.obchod.cz",
      "FTPServer=ftp.obchod.cz",
      "Lokalni cesta=",
      "Vzdalena cesta=",
      "FTP Vzdalena cesta=",
      "Jmeno=obchod",
      "Heslo=",
      "Proxy=proxy.firma.cz",
      "Pouzit proxy=1",
      "FTPPort=",
      "HTTPPort=",
      "PasivniMod=1",
      "ACTION_1=Ceník;Cenik,Kontrola",
      "Prikaz_Cenik=1;Stáhnout "
      "ceník;1;cenik.txt;<workspace>cenik.txt;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0",
      "Prikaz1=5;Kontrola;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0",
      "ACTION_2=Objednávky;Objednavka",
      "Prikaz_Objednavka=2;Odeslat;1;a.txt;a.txt;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0",
      "Prikaz_0=0;Jméno jako číslo;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0",
      "ACTION_3=Bez příkazů",
  });
  ASSERT_TRUE(Load("whole.osf", original));
  SaveScript(program, home / "saved.osf");
  // Both sides are converted so that a mismatch prints as readable Czech.
  EXPECT_EQ(Cp1250ToUtf8(ReadFileBytes(home / "saved.osf")), Cp1250ToUtf8(original));
  ASSERT_TRUE(LoadScript(program, home / "saved.osf"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cenik", "1", "Objednavka", "0"}));
  ASSERT_EQ(program.Groups.size(), 3u);
  // Group names are kept as written, even when no command bears them: "Kontrola" is a description
  // here, and that command's name is "1".
  EXPECT_EQ(program.Groups[0].Names, (std::vector<std::string>{"Cenik", "Kontrola"}));
  EXPECT_EQ(program.Groups[1].FirstCommand, 2);
  // No command follows the last group, so its index equals the command count, 4.
  EXPECT_EQ(program.Groups[2].FirstCommand, 4);
  EXPECT_TRUE(program.Soubor.UseProxy);
  EXPECT_EQ(program.Soubor.Title, "Denní výměna");
}

// A file holding a password is its owner's alone, also when it replaces a readable one.
TEST_F(ScriptFileTest, ScriptWithAPasswordIsSavedForItsOwnerOnly) {
  const struct {
    const char* password;
    unsigned mode;
  } cases[] = {{"tajne", 0600}, {"", 0644}};
  for (const auto& c : cases) {
    // A fixed mask makes the expected modes independent of the shell that runs the test; with 022
    // an ordinary new file gets 0644.
    const ScopedUmask mask(022);
    home.Write("p.osf", "");
    // The mode is set anew for each case, because the first one leaves the file at 0600. Starting
    // from a readable file shows that the save itself narrows the access.
    std::filesystem::permissions(home / "p.osf", std::filesystem::perms(0644));
    program.Soubor.Password = c.password;
    SaveScript(program, home / "p.osf");
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(home / "p.osf").permissions()), c.mode)
        << c.password;
  }
}

// Commands are added as their lines are read. The first two are therefore in the list when "x"
// fails to convert to a number, and the line after it is never reached.
TEST_F(ScriptFileTest, BadKindStopsTheLoadKeepingTheCommandsBefore) {
  program.Soubor.Title = "";
  const int refills = ui.Refills;
  ExpectError<EConvertError>(
      [&] {
        Load("bad.osf", WindowsText({"Prikaz0=4;Pauza;1", "Prikaz1=0;Poznámka;1", "Prikaz2=x;Zlý;1",
                                     "Prikaz3=4;Nečte se;1"}));
      },
      ::testing::HasSubstr("'x'"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"0", "1"}));
  // The list on screen is refilled once even though the load ends with an exception, so it still
  // matches the commands that were kept.
  EXPECT_EQ(ui.Refills, refills + 1);
  EXPECT_EQ(program.Soubor.FileName, "");  // the load did not finish
}

// Groups and passive mode are reset before the missing file ends the load, while the old commands
// stay. The first load sets all three, so that the difference shows.
TEST_F(ScriptFileTest, MissingFileKeepsTheCommandsButDropsTheGroups) {
  ASSERT_TRUE(Load("a.osf", WindowsText({"ACTION_1=G", "Prikaz0=4;Pauza;1", "PasivniMod=1"})));
  ASSERT_EQ(program.Groups.size(), 1u);
  const int refills = ui.Refills;
  EXPECT_FALSE(LoadScript(program, home / "chybi.osf"));
  EXPECT_EQ(program.Commands.Count(), 1);
  EXPECT_TRUE(program.Groups.empty());
  EXPECT_FALSE(program.Soubor.HasGroups);
  EXPECT_FALSE(program.Soubor.Passive);
  EXPECT_EQ(ui.Refills, refills + 1);
}

TEST_F(ScriptFileTest, PassiveModeOnlyForOneAndAbsentKeysKeepTheirValues) {
  // The key matches in any case, but the value must be exactly "1"; even a leading space makes it
  // false. The Server line has to stay last, because the check after the loop relies on the value
  // it leaves behind.
  const struct {
    const char* line;
    bool passive;
  } cases[] = {{"PasivniMod=1", true},  {"pasivnimod=1", true},   {"PasivniMod=yes", false},
               {"PasivniMod=0", false}, {"PasivniMod= 1", false}, {"Server=keeps", false}};
  for (const auto& c : cases) {
    program.Soubor.Passive = true;  // every load starts from active mode
    ASSERT_TRUE(Load("p.osf", WindowsText({c.line})));
    EXPECT_EQ(program.Soubor.Passive, c.passive) << c.line;
  }
  ASSERT_TRUE(Load("p.osf", WindowsText({"Jmeno=novy"})));
  EXPECT_EQ(program.Soubor.Server, "keeps");  // not reset by a load that lacks the key
  EXPECT_EQ(program.Soubor.UserName, "novy");
}

TEST_F(ScriptFileTest, ShopFilesWinOverTheScriptsConnectionKeys) {
  // The shop's file has to be in the program folder before the load, which then takes the
  // connection settings from there and ignores the script's own. This includes PasivniMod=1:
  // server.ini says nothing about passive mode, and it still ends up off.
  home.Write("server.ini", "[Server]\r\nWWW_Server=www.shop.cz\r\nFTP_UserName=shop\r\n");
  ASSERT_TRUE(Load("s.osf", WindowsText({"Server=jiny.cz", "Jmeno=jiny", "PasivniMod=1",
                                         "TITLE=Titulek", "Prikaz0=4;Pauza;1"})));
  const TSoubor& s = program.Soubor;
  EXPECT_TRUE(s.AccessLoaded);
  EXPECT_EQ(s.Server, "www.shop.cz");
  EXPECT_EQ(ui.ServerLabel, "www.shop.cz");
  EXPECT_EQ(s.UserName, "shop");
  EXPECT_FALSE(s.Passive);
  EXPECT_EQ(s.Title, "Titulek");  // not a connection key
  EXPECT_EQ(program.Commands.Count(), 1);

  // Saved back, the script keeps its own connection keys: the shop's login stays in server.ini.
  SaveScript(program, home / "s.osf");
  const std::string saved = ReadFileBytes(home / "s.osf");
  EXPECT_NE(saved.find("\r\nServer=jiny.cz\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nJmeno=jiny\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nPasivniMod=1\r\n"), std::string::npos) << saved;
  // One search covers both the shop's server name and its user name, since each contains "shop".
  EXPECT_EQ(saved.find("shop"), std::string::npos) << saved;
}

// Given as the bare name, the file is found in the program folder and read as defaults, so the
// program does not take it for the open script. The same file under its full path is an ordinary
// script and sets both caption and file name.
TEST_F(ScriptFileTest, DefaultScriptByItsExactNameLeavesCaptionAndFileName) {
  home.Write("default.osf", WindowsText({"Prikaz0=4;Pauza;1"}));
  ui.Caption = "before";
  ASSERT_TRUE(LoadScript(program, "default.osf"));
  EXPECT_EQ(ui.Caption, "before");
  EXPECT_EQ(program.Soubor.FileName, "");
  EXPECT_EQ(program.Commands.Count(), 1);

  ASSERT_TRUE(LoadScript(program, home / "default.osf"));
  EXPECT_EQ(ui.Caption, std::string(kCaption) + " - [default.osf]");
  EXPECT_EQ(program.Soubor.FileName, home / "default.osf");
}

TEST_F(ScriptFileTest, NewScriptResetsTheSettingsAndReadsTheDefaultScript) {
  // Every setting gets a value that differs from its reset state, so a field the reset misses
  // shows up. AutoDial starts as false because its reset value is true.
  TSoubor& s = program.Soubor;
  s.FileName = "x.osf";
  s.Server = "a";
  s.FTPServer = "b";
  s.UserName = "c";
  s.Password = "d";
  s.DialUpName = "e";
  s.FTPRemotePath = "/ftp/";
  s.ShopPassword = "tajne";
  s.AccessLoaded = s.UseProxy = s.Passive = s.DialUpEnabled = s.Encrypting = true;
  s.AutoDial = false;
  // This command must be gone afterwards: a count of one below means the list was emptied before
  // the default script was read.
  program.Commands.Add(TPrikaz{});
  home.Write("default.osf", WindowsText({"Proxy=proxy.cz", "Prikaz0=0;Z výchozího;1"}));

  NewScript(program);
  EXPECT_EQ(s.Server, "");
  EXPECT_EQ(ui.ServerLabel, "");
  EXPECT_EQ(s.FTPServer, "");
  EXPECT_EQ(s.UserName, "");
  EXPECT_EQ(s.Password, "");
  EXPECT_EQ(s.DialUpName, "");
  EXPECT_EQ(s.Proxy, "proxy.cz");  // from the default script
  EXPECT_FALSE(s.AccessLoaded || s.UseProxy || s.Passive || s.DialUpEnabled || s.Encrypting);
  EXPECT_TRUE(s.AutoDial);
  // The file name, the FTP remote path and the shop password are not part of the reset and keep
  // their old values.
  EXPECT_EQ(s.FileName, "x.osf");
  EXPECT_EQ(s.FTPRemotePath, "/ftp/");
  EXPECT_EQ(s.ShopPassword, "tajne");
  ASSERT_EQ(program.Commands.Count(), 1);
  EXPECT_EQ(program.Commands[0].Description, "Z výchozího");
  EXPECT_EQ(ui.Caption, kCaption);
}

TEST_F(ScriptFileTest, SaveReplacesTheFileAndLeavesFileNameAlone) {
  program.Soubor.FileName = "puvodni.osf";
  TPrikaz c;
  c.Kind = 12;
  c.Description = "Smazat; starý";  // nothing escapes ";": the editor writes it as it stands
  c.Enabled = true;
  c.Strings[0] = "data\\x.txt";
  program.Commands.Add(c);
  // The old text is longer than the new script, so writing over it without cutting the file would
  // leave a tail behind.
  const std::string old = "old contents that are much longer than the new script file ...";
  home.Write("out.osf", old);
  home.Write("out.OS~", "an older backup");
  SaveScript(program, home / "out.osf");
  EXPECT_EQ(program.Soubor.FileName, "puvodni.osf");
  // The file replaced is kept under its backup name, replacing an older backup.
  EXPECT_EQ(ReadFileBytes(home / "out.OS~"), old);
  struct stat st {};
  ASSERT_EQ(::stat((home / "out.OS~").c_str(), &st), 0);
  // The backup is readable by its owner only, even though no password is set in this test.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = ReadFileBytes(home / "out.osf");
  // With an empty title no title line is written, so the file begins with the server key.
  EXPECT_EQ(bytes.substr(0, 9), "Server=\r\n");
  // The single path is followed by the four empty text fields and then the numeric ones, all
  // written out even when unused.
  EXPECT_NE(bytes.find(Utf8ToCp1250("\r\nPasivniMod=0\r\nPrikaz0=12;Smazat; starý;1;data\\x.txt;;;;"
                                    ";0;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n")),
            std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

  // The folder "chybi" does not exist, and the save reports that by throwing.
  EXPECT_THROW(SaveScript(program, home / "chybi/out.osf"), std::exception);

  // A second save backs up what the first wrote.
  SaveScript(program, home / "out.osf");
  EXPECT_EQ(ReadFileBytes(home / "out.OS~"), bytes);
}

// The code page is Windows-1250, which has the Czech letters, the en dash and the euro sign but no
// arrows, emoji or Greek alphabet. The check looks at the commands in memory and needs no file.
TEST_F(ScriptFileTest, CharactersTheCodePageLacksAreFoundBeforeSaving) {
  struct Case {
    const char* description;
    bool fits;
  };
  for (const Case& c : {Case{"Příliš žluťoučký kůň – €", true}, Case{"Šipka → ven", false},
                        Case{"Smajlík 🙂", false}, Case{"Ελληνικά", false}}) {
    // Clearing the list keeps a description that failed from deciding the next case too.
    program.Commands.Clear();
    TPrikaz command;
    command.Description = c.description;
    program.Commands.Add(command);
    EXPECT_EQ(ScriptFitsCodePage(program), c.fits) << c.description;
  }
}

}  // namespace
