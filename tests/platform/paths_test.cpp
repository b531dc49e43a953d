/*
 * Checks how Windows-style names become native paths, and how the program folder that relative
 * names hang on is chosen. The fixture sets TRANZO_HOME, and the drive tests write a Tranzo.ini
 * there whose [Drives] section maps letters to folders. Tables of name and expected result cover
 * the odd spellings. The last test passes all its inputs in a struct and so needs neither the
 * fixture nor the environment.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "program_folder.h"
#include "support/expect_error.h"

namespace {

using ::testing::HasSubstr;
using testing_support::ExpectError;

class Paths : public ProgramFolderTest {};

TEST_F(Paths, ProgramFolderFromEnvironmentOrExecutable) {
  EXPECT_EQ(ProgramFolder(), home.Path().string());
  // A trailing slash is dropped, so callers can append "/name" to the result.
  setenv("TRANZO_HOME", (home.Path().string() + "/").c_str(), 1);
  EXPECT_EQ(ProgramFolder(), home.Path().string());
  unsetenv("TRANZO_HOME");
  EXPECT_EQ(ProgramFolder(), std::string(TRANZO_BINARY_DIR) + "/tests");
}

TEST_F(Paths, NativePathMapsDrivesThroughTranzoIni) {
  // The C under [Options] is a decoy: only [Drives] counts. The trailing slash, the small d and
  // the spaces around = must make no difference.
  Write("Tranzo.ini", "[Options]\r\nC=/wrong\r\n[Drives]\r\nC=/srv/shop/\r\nd = /data\r\n");
  const std::pair<std::string, std::string> cases[] = {
      {"c:\\x\\report.txt", "/srv/shop/x/report.txt"},
      {"C:/x.txt", "/srv/shop/x.txt"},
      {"D:", "/data"},
      {"d:x.txt", "/data/x.txt"},
      {"\\\\var\\log", "//var/log"},
      {"/var/log", "/var/log"},
      {"data\\x.txt", home.Path().string() + "/data/x.txt"},  // never the current folder
  };
  for (const auto& [name, native] : cases) EXPECT_EQ(NativePath(name), native) << name;
}

TEST_F(Paths, UnmappedDriveIsAnErrorNamingIt) {
  // Covers a file with no mappings and one that maps another drive. The message names the drive in
  // upper case although the path has a small e.
  for (const std::string ini : {"", "[Drives]\r\nC=/srv/shop\r\n"}) {
    Write("Tranzo.ini", ini);
    ExpectError<EPathError>([] { NativePath("e:\\shop\\x.txt"); }, HasSubstr("E:"));
  }
  // and every file operation reports it instead of guessing
  EXPECT_THROW(FileExists("e:\\x.txt"), EPathError);
}

TEST_F(Paths, AbsoluteNames) {
  // A drive letter with a colon is enough, so "c:x" counts as absolute even without a backslash; a
  // digit is no drive letter.
  const std::pair<std::string, bool> cases[] = {
      {"\\x", true}, {"/x", true},   {"c:x", true},     {"Z:\\", true},
      {"x", false},  {"1:x", false}, {"data\\", false}, {"", false},
  };
  for (const auto& [name, absolute] : cases) EXPECT_EQ(IsAbsolutePath(name), absolute) << name;
}

TEST_F(Paths, ExpandToProgramFolder) {
  const std::string f = home.Path().string();
  // Names with a drive or a leading backslash come back untouched, without looking up the drive.
  // Behind a leading / or in a relative name, backslashes turn into slashes.
  const std::pair<std::string, std::string> cases[] = {
      {"x.txt", f + "/x.txt"},
      {"data\\x.txt", f + "/data/x.txt"},
      {"..\\x.txt", f + "/../x.txt"},  // not folded
      {"c:\\x.txt", "c:\\x.txt"},
      {"c:x.txt", "c:x.txt"},
      {"\\x.txt", "\\x.txt"},
      {"/srv/x.txt", "/srv/x.txt"},
      {"/srv/shop\\data\\x.txt", "/srv/shop/data/x.txt"},
  };
  for (const auto& [name, expanded] : cases)
    EXPECT_EQ(ExpandToProgramFolder(name), expanded) << name;
}

TEST_F(Paths, TemporaryFiles) {
  setenv("TMPDIR", home.Path().c_str(), 1);
  EXPECT_EQ(TempFolder(), home.Path().string() + "/");
  const std::string a = UniqueTempFileName("tz");
  const std::string b = UniqueTempFileName("tz");
  unsetenv("TMPDIR");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(home.Path().string() + "/tz", 0), 0u) << a;
  struct stat st;
  EXPECT_EQ(stat(a.c_str(), &st), 0);  // taken, so nobody else gets the name
}

}  // namespace

namespace {

TEST(ProgramFolderChoice, InstalledProgramKeepsItsFilesInTheUsersDataFolder) {
  // The cases follow the order of precedence: explicit folder, executable's folder if the flag is
  // set, data folder, then .local/share under the home folder.
  const struct {
    TProgramFolderInputs in;
    const char* folder;
  } cases[] = {
      {{"/srv/tranzo/", "/usr/bin", false, "/home/u/.data", "/home/u"}, "/srv/tranzo"},
      {{"", "/opt/build", true, "/home/u/.data", "/home/u"}, "/opt/build"},
      {{"", "/usr/bin", false, "/home/u/.data/", "/home/u"}, "/home/u/.data/tranzo"},
      {{"", "/usr/bin", false, "", "/home/u"}, "/home/u/.local/share/tranzo"},
      // A relative XDG_DATA_HOME is ignored, as the base directory rules say.
      {{"", "/usr/bin", false, "data", "/home/u/"}, "/home/u/.local/share/tranzo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseProgramFolder(c.in), c.folder) << c.in.ExeFolder << " " << c.in.XdgDataHome;
}

}  // namespace
