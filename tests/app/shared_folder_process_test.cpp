// The program run as root (as a system unit runs it) in a shop folder that another, unprivileged
// user can write: whatever that user plants there (links at the names the program writes, a
// set-user-ID file it replaces) must not make the program write another user's file or hand out
// rights, and files made from a private list stay private. Then a full disk under the exchange
// log, with action groups and without.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/options_record.h"
#include "app/program_folder.h"
#include "dialup/sim_home.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "util/cp1250.h"

using dialup_test::SimHome;
using ::testing::HasSubstr;
using testing_support::OtherUser;
using testing_support::ReadFileOr;
using testing_support::SmallDisk;
using testing_support::WriteFileBytes;

namespace {

namespace fs = std::filesystem;

// A command line of a script: kind, description, its two names, and Flags[0] (for a batch: keep
// the list as it is; for a download: overwrite the file that is there).
std::string Command(int kind, const std::string& description, const std::string& first,
                    const std::string& second, bool flag0 = false) {
  return "Prikaz=" + std::to_string(kind) + ";" + description + ";1;" + first + ";" + second +
         ";;;;0;0;0;0;0;" + (flag0 ? "1" : "0") + ";0;0;0;0;0;0;0;0;0";
}

struct Outcome {
  int code = -1;
  std::string output;  // standard output and error
};

unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

class SharedFolder : public testing::Test {
 protected:
  void SetUp() override {
    if (!program_folder::ProgramBuilt()) GTEST_SKIP() << "the program is not built";
    if (const std::string why = OtherUser::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    // The program folder is root's; the shop's folder in it is the other user's.
    fs::permissions(home.Path(), fs::perms(0711));
    fs::create_directory(Shop());
    OtherUser::Own(Shop());
    fs::create_directory(RootsOwn());
    WriteSettings(home.Path() / "Tranzo.log.htm");
    Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
    folder.WriteShopServer("FTP_Server=127.0.0.1:" + std::to_string(server.Port()) +
                           "\r\nFTP_UserName=" + server.User() +
                           "\r\nFTP_Password=" + server.Password() + "\r\n");
  }
  void WriteSettings(const fs::path& logFile) {
    TOptions options;
    options.SaveLog = true;
    options.LogFile = logFile;
    Write("Tranzo.cfg", EncodeOptionsRecord(options));
  }
  fs::path Shop() const { return home.Path() / "shop"; }
  // A folder only root writes: what a link planted by the other user may point into.
  fs::path RootsOwn() const { return home.Path() / "roots"; }
  void Write(const std::string& name, const std::string& bytes) const { folder.Write(name, bytes); }
  // The other user's link at shop/<name> to target.
  static void Plant(const fs::path& link, const fs::path& target) {
    ASSERT_EQ(OtherUser::Run({"/bin/ln", "-s", target.string(), link.string()}), 0)
        << "the other user could not plant " << link;
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }
  // On the console, or offscreen: with the progress window nobody sees.
  Outcome Run(const std::vector<std::string>& commands, bool offscreen = false) const {
    folder.WriteScript(commands);
    program_folder::Launch launch;
    if (offscreen) launch.env.push_back("QT_QPA_PLATFORM=offscreen");
    const program_folder::ProgramRun run = folder.Run(launch);
    return {run.code, run.output};
  }

  SimHome home;
  program_folder::ProgramFolder folder{home.Path()};
  testing_support::FtpServer server;
};

// Links at the backup names the run writes: the done file's (done.LS~), the list's (up.LS~) and
// the exchange log's (Tranzo.log.HT~), dangling or pointing at a file of root's. Each backup
// takes the link's place as a file of its own; nothing is created or written where a link
// points.
TEST_F(SharedFolder, LinksAtBackupNamesAreReplacedNotWrittenThrough) {
  const fs::path rootsFile = RootsOwn() / "settings.conf";
  WriteFileBytes(rootsFile, "root's own\n");
  Plant(Shop() / "done.LS~", RootsOwn() / "made-through-done-backup");
  Plant(Shop() / "up.LS~", rootsFile);
  Plant(Shop() / "Tranzo.log.HT~", RootsOwn() / "made-through-log-backup");
  WriteSettings(Shop() / "Tranzo.log.htm");
  WriteFileBytes(Shop() / "Tranzo.log.htm", "the last run's log");
  WriteFileBytes(Shop() / "done.lst", "the last batch's done lines\r\n");
  WriteFileBytes(Shop() / "a.txt", "objednávka");
  WriteFileBytes(Shop() / "up.lst", "<workspace>a.txt;a.txt;\r\n");
  WriteFileBytes(server.Root() / "cenik.txt", "ceník");
  WriteFileBytes(Shop() / "down.lst", "cenik.txt;<workspace>cenik.txt\r\n");

  const Outcome out = Run({Command(13, "Odeslat", "<workspace>up.lst", ""),
                           Command(15, "Stáhnout", "<workspace>down.lst", "<workspace>done.lst")});
  EXPECT_EQ(out.code, 0) << out.output;
  EXPECT_EQ(ReadFileOr(server.Root() / "a.txt"), "objednávka");
  EXPECT_EQ(ReadFileOr(Shop() / "cenik.txt"), "ceník");

  EXPECT_EQ(ReadFileOr(rootsFile), "root's own\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(RootsOwn() / "made-through-done-backup")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(RootsOwn() / "made-through-log-backup")));
  const struct {
    const char* backup;
    const char* holds;
  } backups[] = {{"done.LS~", "the last batch's done lines\r\n"},
                 {"up.LS~", "<workspace>a.txt;a.txt;\r\n"},
                 {"Tranzo.log.HT~", "the last run's log"}};
  for (const auto& b : backups) {
    SCOPED_TRACE(b.backup);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Shop() / b.backup)));
    EXPECT_EQ(ReadFileOr(Shop() / b.backup), b.holds);
  }
}

// A link in place of a folder on the way to a file: the other user's link into a folder of
// root's is not followed (nothing is created there, no folder either, and the download fails);
// one into a folder of the other user's own is, as that user could write there anyway.
TEST_F(SharedFolder, AnotherUsersLinkOnTheWayLeadsOnlyIntoThatUsersFolder) {
  WriteFileBytes(server.Root() / "cenik.txt", "ceník");
  const fs::path others = home.Path() / "others";
  fs::create_directory(others);
  OtherUser::Own(others);
  Plant(Shop() / "data", RootsOwn());
  Plant(Shop() / "own", others);

  const Outcome out =
      Run({Command(1, "Do cizí", "cenik.txt", "<workspace>data\\cenik.txt", true),
           Command(1, "Nová složka", "cenik.txt", "<workspace>data\\nova\\cenik.txt", true),
           Command(1, "Do vlastní", "cenik.txt", "<workspace>own\\cenik.txt", true)});
  EXPECT_EQ(out.code, 3) << out.output;
  EXPECT_TRUE(fs::is_empty(RootsOwn())) << "written through the other user's link";
  EXPECT_EQ(ReadFileOr(others / "cenik.txt"), "ceník");
  EXPECT_THAT(out.output, HasSubstr("Příkaz \"Do cizí\" selhal"));
  EXPECT_THAT(out.output, HasSubstr("Příkaz \"Nová složka\" selhal"));
  EXPECT_THAT(out.output, HasSubstr("a link on the way belongs to another user"));
}

// A download replaces a set-user-ID file, or a link to one, with the server's bytes: the new file
// has at most the plain permission bits of the file it replaced, never the set-user-ID,
// set-group-ID or sticky bit, and never the mode of what a link pointed at, which stays as it was.
TEST_F(SharedFolder, ADownloadGivesTheFileItReplacesOnlyItsPermissionBits) {
  WriteFileBytes(server.Root() / "tool", "the server's bytes");
  WriteFileBytes(Shop() / "tool", "root's set-user-ID tool");
  fs::permissions(Shop() / "tool", fs::perms(06755));
  const fs::path rootsTool = RootsOwn() / "tool";
  WriteFileBytes(rootsTool, "another tool of root's");
  fs::permissions(rootsTool, fs::perms(07777));
  Plant(Shop() / "linked", rootsTool);

  // Flags[0] of a download: overwrite the file that is there.
  const Outcome out = Run({Command(1, "Nástroj", "tool", "<workspace>tool", true),
                           Command(1, "Odkaz", "tool", "<workspace>linked", true)});
  EXPECT_EQ(out.code, 0) << out.output;
  EXPECT_EQ(ReadFileOr(Shop() / "tool"), "the server's bytes");
  EXPECT_EQ(ModeOf(Shop() / "tool") & 07777, 0755u);
  EXPECT_TRUE(S_ISREG(ModeOf(Shop() / "linked")));
  EXPECT_EQ(ReadFileOr(Shop() / "linked"), "the server's bytes");
  EXPECT_EQ(ModeOf(Shop() / "linked") & 07000, 0u);
  EXPECT_NE(ModeOf(Shop() / "linked") & 07777, 07777u);
  EXPECT_EQ(ReadFileOr(rootsTool), "another tool of root's");
  EXPECT_EQ(ModeOf(rootsTool) & 07777, 07777u);
}

// A list only its owner may read: the done file and the list's backup hold its lines, and are
// no more readable than it.
TEST_F(SharedFolder, FilesMadeFromAPrivateListArePrivate) {
  WriteFileBytes(Shop() / "a.txt", "objednávka");
  WriteFileBytes(Shop() / "up.lst", "<workspace>a.txt;a.txt;\r\n");
  fs::permissions(Shop() / "up.lst", fs::perms(0600));
  // An older backup that anybody may read is replaced, not reused.
  WriteFileBytes(Shop() / "up.LS~", "older");
  fs::permissions(Shop() / "up.LS~", fs::perms(0644));

  const Outcome out = Run({Command(13, "Odeslat", "<workspace>up.lst", "<workspace>sent.txt")});
  EXPECT_EQ(out.code, 0) << out.output;
  for (const char* made : {"sent.txt", "up.LS~"}) {
    SCOPED_TRACE(made);
    EXPECT_EQ(ReadFileOr(Shop() / made), "<workspace>a.txt;a.txt;\r\n");
    EXPECT_EQ(ModeOf(Shop() / made) & 077, 0u);
  }
}

// The exchange log on a full disk: the run fails with status 3, and standard error says that
// the log could not be written and why, with action groups as without them, on the console as
// with the progress window.
TEST_F(SharedFolder, ALogOnAFullDiskIsReportedWithItsCause) {
  SmallDisk disk(64 << 10);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  const std::vector<std::string> pause = {"Prikaz_P=4;Krátká pauza;1;;;;;;0"};
  std::vector<std::string> grouped = pause;
  grouped.insert(grouped.begin(), "ACTION_1=Pauza;P");
  const struct {
    const char* name;
    std::vector<std::string> script;
    bool offscreen;
  } cases[] = {
      {"without groups, console", pause, false},
      {"without groups, offscreen", pause, true},
      {"with a group that succeeds, console", grouped, false},
      {"with a group that succeeds, offscreen", grouped, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(disk.Path() / ".filler");
    fs::remove(disk.Path() / "Tranzo.log.htm");
    WriteSettings(disk.Path() / "Tranzo.log.htm");
    disk.Fill(0);
    const Outcome out = Run(c.script, c.offscreen);
    EXPECT_EQ(out.code, 3) << out.output;
    // Once: the status text repeating it is not printed again.
    const std::string said = "Protokol výměny dat nelze zapsat: ";
    const auto first = out.output.find(said);
    ASSERT_NE(first, std::string::npos) << out.output;
    EXPECT_EQ(out.output.find(said, first + 1), std::string::npos) << out.output;
    EXPECT_THAT(out.output, HasSubstr("No space left on device"));
  }
}

}  // namespace
