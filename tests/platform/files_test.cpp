#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/pending_file.h"

#include "program_folder.h"
#include "support/expect_error.h"

namespace {

using testing_support::ExpectError;

class Files : public ProgramFolderTest {
 protected:
  void ReadOnly(const std::string& name) const { chmod(At(name).c_str(), 0444); }
};

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST_F(Files, CopyAcrossBlocksAndIntoFolder) {
  const std::string content = Pattern(3 * 8192 + 17);
  Write("src.bin", content);
  ASSERT_TRUE(FileCopy("src.bin", "dst.bin"));  // relative names: the program folder
  EXPECT_EQ(Read("dst.bin"), content);

  std::filesystem::create_directory(At("sub"));
  Write("small.txt", "new");
  Write("sub/small.txt", "older and longer");
  ASSERT_TRUE(FileCopy("small.txt", "sub"));  // a folder keeps the file's name
  EXPECT_EQ(Read("sub/small.txt"), "new");

  Write("empty", "");
  ASSERT_TRUE(FileCopy(At("empty"), At("empty2")));
  EXPECT_EQ(Read("empty2"), "");
}

TEST_F(Files, CopyFailures) {
  EXPECT_FALSE(FileCopy("missing.txt", "x.txt"));
  EXPECT_FALSE(FileExists("x.txt"));

  Write("a.txt", "keep me");
  ExpectError<EFileError>([&] { FileCopy("a.txt", "no\\such\\folder\\b.txt"); },
                          "Cannot create file " + home.Path().string() + "/no/such/folder/b.txt");
  // onto itself: refused, and the source survives
  EXPECT_THROW(FileCopy("a.txt", At("a.txt")), EFileError);
  EXPECT_EQ(Read("a.txt"), "keep me");
}

TEST_F(Files, MoveRenamesOrCopies) {
  Write("a.txt", "A");
  FileMove("a.txt", "b.txt");
  EXPECT_FALSE(FileExists("a.txt"));
  EXPECT_EQ(Read("b.txt"), "A");

  // an existing target makes the rename fail as on Windows; the copy then replaces it
  Write("c.txt", "C");
  FileMove("c.txt", "b.txt");
  EXPECT_FALSE(FileExists("c.txt"));
  EXPECT_EQ(Read("b.txt"), "C");
}

TEST_F(Files, MoveOfReadOnlySourceThatCannotBeRenamed) {
  Write("ro.txt", "R");
  Write("target.txt", "T");
  ReadOnly("ro.txt");
  ExpectError<EFCantMove>([&] { FileMove("ro.txt", "target.txt"); }, "Cannot move file ro.txt");
  EXPECT_EQ(Read("ro.txt"), "R");
  EXPECT_EQ(Read("target.txt"), "T");
  // with nothing in the way the rename itself succeeds
  FileMove("ro.txt", "moved.txt");
  EXPECT_EQ(Read("moved.txt"), "R");
}

TEST_F(Files, MoveOfMissingSourceFails) {
  EXPECT_THROW(FileMove("missing.txt", "x.txt"), EFCantMove);
}

TEST_F(Files, BackupReplacesAnOlderBackup) {
  Write("report.txt", "new");
  Write("report.TX~", "old backup");
  BackupFile("report.txt");
  EXPECT_FALSE(FileExists("report.txt"));
  EXPECT_EQ(Read("report.TX~"), "new");

  BackupFile("report.txt");  // nothing to back up: the backup stays
  EXPECT_EQ(Read("report.TX~"), "new");

  Write("noext", "n");
  BackupFile(At("noext"));
  EXPECT_EQ(Read("noext~"), "n");
}

// A link at the name a file is written to, dangling or pointing at another file: every way of
// writing replaces the link with a file of its own and leaves what it pointed at alone.
TEST_F(Files, ALinkAtTheNameWrittenIsReplacedNeverFollowed) {
  const struct {
    const char* name;
    const char* link;  // where the link is planted
    std::function<void()> write;
  } cases[] = {
      {"copy", "copy.txt", [] { FileCopy("src.txt", "copy.txt"); }},
      {"backup", "old.TX~", [] { BackupFile("old.txt"); }},
      {"atomic write", "w.txt", [] { WriteFileAtomic("w.txt", "src"); }},
      {"move onto it", "moved.txt", [] { FileMove("src2.txt", "moved.txt"); }},
  };
  for (const bool dangling : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling link" : ", link to a file"));
      Write("src.txt", "src");
      Write("src2.txt", "src");
      Write("old.txt", "src");
      std::filesystem::remove(At("pointed"));
      if (!dangling) Write("pointed", "not to be touched");
      std::filesystem::remove(At(c.link));
      std::filesystem::create_symlink(At("pointed"), At(c.link));
      c.write();
      EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(At(c.link))));
      EXPECT_EQ(Read(c.link), "src");
      if (dangling)
        EXPECT_FALSE(std::filesystem::exists(At("pointed")));
      else
        EXPECT_EQ(Read("pointed"), "not to be touched");
    }
  }
}

// A file written in place of another takes at most its permission bits: never set-user-ID,
// set-group-ID or sticky, never the mode of what a link there points at; a copy is no more
// readable than its source.
TEST_F(Files, AReplacedFileKeepsOnlyPermissionBits) {
  const auto mode = [this](const std::string& name) {
    struct stat st {};
    lstat(At(name).c_str(), &st);
    return st.st_mode & 07777;
  };
  Write("tool", "old");
  chmod(At("tool").c_str(), 06755);
  WriteFileAtomic("tool", "new");
  EXPECT_EQ(mode("tool"), 0755u);

  Write("wide", "x");
  chmod(At("wide").c_str(), 07777);
  std::filesystem::create_symlink(At("wide"), At("linked"));
  WriteFileAtomic("linked", "new");
  EXPECT_EQ(mode("linked") & 07000, 0u);
  EXPECT_EQ(mode("wide"), 07777u);

  Write("private.lst", "lines");
  chmod(At("private.lst").c_str(), 0600);
  Write("copy.LS~", "older, readable by all");
  chmod(At("copy.LS~").c_str(), 0644);
  ASSERT_TRUE(FileCopy("private.lst", "copy.LS~"));
  EXPECT_EQ(mode("copy.LS~") & 077, 0u);
}

// The way to a folder through links: this user's (or root's) links lead anywhere, relative and
// absolute, in chains; another user's lead only into that user's folders, wherever in a chain
// they stand. Handing links to another user needs the superuser.
TEST_F(Files, AnotherUsersLinkOnTheWayLeadsOnlyIntoThatUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "handing a link to another user needs root";
  constexpr uid_t kOther = 65534;
  namespace fs = std::filesystem;
  for (const char* dir : {"mine/sub", "theirs/sub", "roots"}) fs::create_directories(At(dir));
  ASSERT_EQ(chown(At("theirs").c_str(), kOther, kOther), 0);
  ASSERT_EQ(chown(At("theirs/sub").c_str(), kOther, kOther), 0);
  const auto link = [this](const std::string& name, const std::string& to, bool other) {
    fs::create_symlink(to, At(name));
    if (other) {
      ASSERT_EQ(lchown(At(name).c_str(), kOther, kOther), 0);
    }
  };
  link("abs-mine", At("mine"), false);
  link("rel-mine", "mine/sub/../sub", false);
  link("chain", "abs-mine", false);
  link("other-to-theirs", At("theirs"), true);
  link("other-rel-theirs", "theirs/./sub", true);
  link("other-to-roots", At("roots"), true);
  link("other-to-chain", "chain", true);           // reaches a folder of mine
  link("mine-to-other", "other-to-roots", false);  // my link, then theirs
  link("theirs/up", "../roots", true);
  const struct {
    const char* path;
    bool opens;
  } cases[] = {
      {"abs-mine/sub", true},
      {"rel-mine", true},
      {"chain/sub", true},
      {"other-to-theirs/sub", true},
      {"other-rel-theirs", true},
      {"other-to-roots", false},
      {"other-to-chain", false},
      {"mine-to-other", false},
      {"theirs/up", false},
      {"other-to-theirs/../roots", true},
      {"theirs/sub/../../roots", true},
      {"missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int fd = OpenFolderSafely(At(c.path));
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd >= 0) close(fd);
    if (!c.opens && std::string(c.path) != "missing") {
      EXPECT_EQ(errno, kOtherUsersLinkError);
    }
  }
  // Nor are folders made through such a link.
  EXPECT_THROW(ForceDirectories(At("other-to-roots/new")), EFileError);
  EXPECT_FALSE(fs::exists(At("roots/new")));
  ForceDirectories(At("other-to-theirs/new"));
  EXPECT_TRUE(fs::is_directory(At("theirs/new")));
}

TEST_F(Files, ForceDirectories) {
  ForceDirectories("a\\b\\c\\");
  EXPECT_TRUE(DirectoryExists("a\\b\\c"));
  ForceDirectories("a\\b\\c");  // already there
  ExpectError<EFileError>([] { ForceDirectories(""); }, "Unable to create directory");
  Write("file", "x");
  EXPECT_THROW(ForceDirectories("file\\sub"), EFileError);
}

TEST_F(Files, SizesAttributesAndDeletion) {
  Write("f.txt", "12345");
  std::filesystem::create_directory(At("dir"));
  Write(".hidden", "");
  EXPECT_EQ(FileSizeOf("f.txt"), 5);
  EXPECT_EQ(FileSizeOf("missing"), -1);
  EXPECT_EQ(FileSizeOf("dir"), -1);

  EXPECT_TRUE(HasAttr("f.txt", 0));
  EXPECT_FALSE(HasAttr("f.txt", faReadOnly));
  ReadOnly("f.txt");
  EXPECT_TRUE(HasAttr("f.txt", faReadOnly));
  EXPECT_FALSE(HasAttr("f.txt", faReadOnly | faDirectory));
  EXPECT_TRUE(HasAttr("dir", faDirectory));
  EXPECT_TRUE(HasAttr(".hidden", faHidden));
  EXPECT_FALSE(HasAttr("missing", 0));

  EXPECT_TRUE(FileExists("f.txt"));
  EXPECT_FALSE(FileExists("dir"));
  EXPECT_TRUE(DeleteFile("f.txt"));
  EXPECT_FALSE(DeleteFile("f.txt"));
  EXPECT_FALSE(DeleteFile("dir"));
  EXPECT_TRUE(DirectoryExists("dir"));
}

TEST_F(Files, ReadAndAtomicWrite) {
  WriteFileAtomic("w.txt", "first");
  WriteFileAtomic("w.txt", "second");
  EXPECT_EQ(ReadFileBytes("w.txt"), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path()), {}), 1)
      << "a temporary file was left behind";
  ExpectError<EFileError>([] { ReadFileBytes("missing.txt"); }, "Cannot open file missing.txt");
  EXPECT_THROW(WriteFileAtomic("no\\folder\\x", "x"), EFileError);
}

// A writer killed mid-file leaves its temporary file; the next file written to that target
// takes it over, so it does not stay for good. One still being written is left alone, and a
// link in its place is never followed.
TEST_F(Files, APendingFileTakesOverWhatAKilledWriterLeft) {
  const auto files = [this] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home.Path()))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  WriteFileAtomic(".~a.txt~", std::string(5000, 'x'));  // the leftover of a kill
  {
    TPendingFile busy("a.txt");  // takes it over, emptied
    busy.Append("new", 3);
    TPendingFile other("a.txt");  // the first is still being written: a name of its own
    other.Append("other", 5);
    EXPECT_EQ(files().size(), 2u);  // the two temporary files
    busy.Commit();
  }
  EXPECT_EQ(ReadFileBytes("a.txt"), "new");
  EXPECT_EQ(files(), std::vector<std::string>{"a.txt"});

  WriteFileAtomic("secret.txt", "keep");
  std::filesystem::create_symlink(At("secret.txt"), At(".~b.txt~"));
  WriteFileAtomic("b.txt", "bee");
  EXPECT_EQ(ReadFileBytes("secret.txt"), "keep");
  EXPECT_EQ(ReadFileBytes("b.txt"), "bee");
}

}  // namespace
