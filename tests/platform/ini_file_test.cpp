#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "platform/files.h"
#include "platform/ini_file_cache.h"
#include "platform/paths.h"
#include "program_folder.h"

namespace {

class IniFile : public ProgramFolderTest {};

// A file as the Windows program leaves it: Windows-1250, CR LF, comments, odd spacing.
const std::string kServerIni =
    "; nastavení obchodu\r\n"
    "[Server]\r\n"
    "Host = shop.example \r\n"
    "Name=\"M\xEC\x9A"
    "an\xE9 zbo\x9E\xED\"\r\n"
    "\r\n"
    "[Versions]\r\n"
    "Client_Version=3.1.27 beta\r\n"
    "Bad=3\r\n"
    "Number=$1F\r\n"
    "Flag=1\r\n"
    "[Empty]\r\n";

TEST_F(IniFile, ReadsWindows1250WithoutCase) {
  Write("server.ini", kServerIni);
  const TMyIniFIle ini("server.ini");  // relative: the program folder
  EXPECT_EQ(ini.ReadString("SERVER", "host", "def"), "shop.example");
  EXPECT_EQ(ini.ReadString("Server", "Name", ""), "Měšané zboží");
  EXPECT_EQ(ini.ReadString("Server", "Missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("Nowhere", "Host", "def"), "def");
  std::string out;
  ini.ReadString("server", "HOST", out, "");
  EXPECT_EQ(out, "shop.example");

  // A leading $ marks hexadecimal: $1F is 1 * 16 + 15 = 31. Text that is no number, such as
  // "3.1.27 beta", gives the default instead of an error.
  EXPECT_EQ(ini.ReadInteger("Versions", "Number", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Versions", "Client_Version", 7), 7);
  EXPECT_TRUE(ini.ReadBool("Versions", "Flag", false));
  EXPECT_TRUE(ini.ReadBool("Versions", "Missing", true));

  EXPECT_TRUE(ini.SectionExists("versions"));
  EXPECT_FALSE(ini.SectionExists("Empty"));  // a section counts only with keys in it
  EXPECT_TRUE(ini.ValueExists("Versions", "FLAG"));
  EXPECT_FALSE(ini.ValueExists("Versions", "Host"));
  EXPECT_EQ(ini.ReadSection("Versions"),
            (std::vector<std::string>{"Client_Version", "Bad", "Number", "Flag"}));
  // Empty is listed here although SectionExists denies it: the list goes by headers, the other
  // check by keys.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Server", "Versions", "Empty"}));
}

TEST_F(IniFile, ReadVersion) {
  Write("server.ini", kServerIni);
  const TMyIniFIle ini(At("server.ini"));
  TVersion def;
  def.Version = 2;
  TVersion v;
  // "3.1.27 beta" splits at the dots into 3, 1 and 27; what follows the space becomes Text.
  ini.ReadVersion("Versions", "Client_Version", v, def);
  EXPECT_EQ(v.Version, 3);
  EXPECT_EQ(v.Subversion, 1);
  EXPECT_EQ(v.Build, 27);
  EXPECT_EQ(v.Text, "beta");
  // v still holds 3 from the call before, so the 2 shows that a missing key overwrites it with the
  // default.
  ini.ReadVersion("Versions", "Missing", v, def);
  EXPECT_EQ(v.Version, 2);
  // A value that is present but malformed throws; the default stands in for a missing key only.
  EXPECT_THROW(ini.ReadVersion("Versions", "Bad", v, def), EConvertError);
}

TEST_F(IniFile, LongValuesAreCutTo1023Characters) {
  // counted in the file's single-byte characters, so a Czech letter is one of them
  const std::string value = std::string(1022, 'x') + "\xE8\xF8" + "tail";
  // The value has 1022 + 2 + 4 = 1028 bytes. The cut at 1023 keeps the x's and the first accented
  // letter, which then takes two bytes in the UTF-8 result.
  Write("long.ini", "[s]\r\nk=" + value + "\r\n");
  const std::string read = TMyIniFIle("long.ini").ReadString("s", "k", "");
  EXPECT_EQ(read, std::string(1022, 'x') + "č");
}

TEST_F(IniFile, MissingFileReadsEmpty) {
  const TMyIniFIle ini("missing.ini");
  EXPECT_EQ(ini.ReadString("s", "k", "def"), "def");
  EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(IniFile, WriteKeepsEveryOtherLineByteForByte) {
  Write("server.ini", kServerIni);
  TMyIniFIle ini("server.ini");
  // Section and key are matched without case. The replaced line takes the key as spelled by the
  // caller, while the section header keeps its own spelling.
  ini.WriteString("versions", "BAD", "4.0.1");
  ini.WriteString("Server", "Note", "Žluťoučký");
  ini.WriteInteger("New", "Count", -3);
  ini.WriteBool("New", "Flag", false);

  std::string expected = kServerIni;
  expected.replace(expected.find("Bad=3"), 5, "BAD=4.0.1");
  // Replaces just the first CR LF of the pair, so the new key lands after the section's last key
  // and the blank line stays in front of [Versions].
  expected.replace(expected.find("\r\n\r\n[Versions]"), 2, "\r\nNote=\x8Elu\x9Dou\xE8k\xFD\r\n");
  expected += "[New]\r\nCount=-3\r\nFlag=0\r\n";
  EXPECT_EQ(Read("server.ini"), expected);
  EXPECT_EQ(ini.ReadString("Server", "Note", ""), "Žluťoučký");
}

TEST_F(IniFile, WriteCreatesTheFileAndFollowsDrives) {
  Write("Tranzo.ini", "[Drives]\r\nC=" + home.Path().string() + "/c\r\n");
  // The folder has to exist first: writing creates the file but no folders, as the x.ini case
  // below shows.
  ForceDirectories("c:\\kvelto");
  TMyIniFIle ini("c:\\kvelto\\kvelto2.ini");
  ini.WriteString("Shop", "Dir", "c:\\shops\\1");
  // The drive mapping applies to the file's name, not to the value, which is stored as given.
  EXPECT_EQ(Read("c/kvelto/kvelto2.ini"), "[Shop]\r\nDir=c:\\shops\\1\r\n");

  TMyIniFIle nowhere("c:\\no\\folder\\x.ini");
  EXPECT_THROW(nowhere.WriteString("s", "k", "v"), EFileError);
  EXPECT_THROW(TMyIniFIle("q:\\x.ini").ReadString("s", "k", ""), EPathError);
}

TEST_F(IniFile, ReadOnlyFileRefusesWrites) {
  Write("server.ini", kServerIni);
  std::filesystem::permissions(home.Path() / "server.ini", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  TMyIniFIle ini("server.ini");
  EXPECT_THROW(ini.WriteString("Server", "Host", "other"), EFileError);
  EXPECT_EQ(Read("server.ini"), kServerIni);
  // The refused value must not show up in later reads from the same object either.
  EXPECT_EQ(ini.ReadString("Server", "Host", ""), "shop.example");
}

// A write that fails half-way (here: the file size limit stops it) leaves the old file whole
// and no temporary file behind.
TEST_F(IniFile, FailedWriteKeepsTheOldFile) {
  Write("server.ini", kServerIni);
  TMyIniFIle ini("server.ini");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Leaves room for the old content plus 16 bytes, so the 200-byte note cannot fit. Only the soft
  // limit is lowered, which lets the process raise it again afterwards.
  small.rlim_cur = kServerIni.size() + 16;
  // By default SIGXFSZ ends the process; when it is ignored, the write that crosses the limit
  // returns an error instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(ini.WriteString("Server", "Note", std::string(200, 'x')), EFileError);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(Read("server.ini"), kServerIni);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path()), {}), 1)
      << "a temporary file was left behind";
}

}  // namespace

namespace {

// Sets the file's modification time that many seconds back.
void Age(const std::string& path, int seconds) {
  const auto when = std::filesystem::last_write_time(path) - std::chrono::seconds(seconds);
  std::filesystem::last_write_time(path, when);
}

TEST_F(IniFile, FileIsReadFromDiskOnlyWhenItChanged) {
  Write("server.ini", kServerIni);
  Age(At("server.ini"), 3600);
  const TMyIniFIle ini("server.ini");
  const long long before = IniDiskReads();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ini.ReadString("Server", "Host", ""), "shop.example");
  EXPECT_TRUE(ini.ValueExists("Versions", "Flag"));
  EXPECT_EQ(IniDiskReads() - before, 1);

  // Changed in place to the same size, its time set back to what it was: the change time
  // still tells.
  const auto was = std::filesystem::last_write_time(At("server.ini"));
  std::string edited = kServerIni;
  edited.replace(edited.find("shop.example"), 12, "shop.exampl2");
  Write("server.ini", edited);
  std::filesystem::last_write_time(At("server.ini"), was);
  EXPECT_EQ(ini.ReadString("Server", "Host", ""), "shop.exampl2");
  EXPECT_EQ(ini.ReadString("Server", "Host", ""), "shop.exampl2");
  EXPECT_EQ(IniDiskReads() - before, 2);

  // The program's own write is seen at once.
  TMyIniFIle(At("server.ini")).WriteString("Server", "Host", "jinde");
  EXPECT_EQ(ini.ReadString("Server", "Host", ""), "jinde");
}

// A file changed a moment ago may change again within the same timestamp: it is read afresh
// each time until it is older.
TEST_F(IniFile, FreshlyChangedFileIsReadEveryTime) {
  const TMyIniFIle ini("fresh.ini");
  for (const char* value : {"1", "2", "3"}) {
    Write("fresh.ini", std::string("[A]\r\nB=") + value + "\r\n");
    EXPECT_EQ(ini.ReadString("A", "B", ""), value);
  }
  const long long before = IniDiskReads();
  ini.ReadString("A", "B", "");
  ini.ReadString("A", "B", "");
  EXPECT_EQ(IniDiskReads() - before, 2);
}

// Many keys read at one moment: the file is looked at once, and a change made meanwhile is seen
// by the next snapshot.
TEST_F(IniFile, SnapshotReadsTheFileOnce) {
  Write("Tranzo.ini", "[Limits]\r\nLineBytes=100\r\n");
  const long long before = IniDiskReads();
  const TMyIniFIle ini = TMyIniFIle::Snapshot("Tranzo.ini");
  Write("Tranzo.ini", "[Limits]\r\nLineBytes=200\r\n");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ini.ReadInteger("Limits", "LineBytes", 0), 100);
  EXPECT_EQ(IniDiskReads() - before, 1);
  EXPECT_EQ(TMyIniFIle::Snapshot("Tranzo.ini").ReadInteger("Limits", "LineBytes", 0), 200);
}

TEST_F(IniFile, WriteStringsReplacesTheFileOnceAndOnlyWhenItChanges) {
  Write("Tranzo.ini", "; kept\r\n[FTP]\r\nAutoContinue=1\r\n");
  TMyIniFIle ini("Tranzo.ini");
  const std::vector<TIniValue> same = {{"FTP", "AutoContinue", "1"}};
  const auto inode = [this] {
    struct stat st {};
    ::stat(At("Tranzo.ini").c_str(), &st);
    return st.st_ino;
  };
  const auto was = inode();
  EXPECT_FALSE(ini.WriteStrings(same));
  EXPECT_EQ(inode(), was);

  EXPECT_TRUE(ini.WriteStrings({{"FTP", "AutoContinue", "0"}, {"TCPIP", "WaitForSocket", "1"}}));
  EXPECT_EQ(Read("Tranzo.ini"),
            "; kept\r\n[FTP]\r\nAutoContinue=0\r\n[TCPIP]\r\nWaitForSocket=1\r\n");

  // A read-only file that already holds the values is no failure; one that would change is.
  std::filesystem::permissions(At("Tranzo.ini"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_FALSE(ini.WriteStrings({{"FTP", "AutoContinue", "0"}}));
  EXPECT_THROW(ini.WriteStrings({{"FTP", "AutoContinue", "1"}}), EFileError);

  // A missing file is created even when the values are empty.
  EXPECT_TRUE(TMyIniFIle("new.ini").WriteStrings({{"A", "B", ""}}));
  EXPECT_EQ(Read("new.ini"), "[A]\r\nB=\r\n");
}

}  // namespace
