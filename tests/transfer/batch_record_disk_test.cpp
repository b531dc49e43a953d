// The record a batch keeps of its done lines, where the disk says no: a disk too full for it
// stops the batch before anything is sent, and a list in a folder the program may only read
// still runs, with its record in the program folder. The record of a private list is private.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/small_disk.h"
#include "transfer/batch_journal.h"
#include "transfer_run.h"

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::FtpServer;
using testing_support::ReadFileOr;
using testing_support::SmallDisk;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::Put;
using transfer_test::Settings;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

namespace fs = std::filesystem;

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// Kind 13; keepList: the list is only read.
std::string Upload(const std::string& list, const std::string& done, bool keepList) {
  return Cmd(13, "Dávka", list, done, keepList);
}

// Files a.txt, b.txt, ... in data\ and the upload lines naming them, each with padding in its
// third field (which means nothing) to make the line long.
std::vector<std::string> LocalFiles(TransferRun& f, int count, std::size_t padding = 0) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
    f.PutLocal("data/" + name, std::string(100, static_cast<char>('A' + i)));
    lines.push_back("data\\" + name + ";" + name + ";" + std::string(padding, 'p'));
  }
  return lines;
}

std::size_t FilesOn(const FtpServer& server) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(server.Root()), fs::directory_iterator()));
}

// The disk holds the record's first lines but not the entries of three long lines: the batch
// fails before its first line is sent, says why, and leaves the list as it was.
TEST(BatchRecord, ADiskWithoutRoomForTheRecordStopsTheBatchBeforeItsFirstLine) {
  SmallDisk disk(256 << 10);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  FtpServer server;
  TransferRun f;
  const auto lines = LocalFiles(f, 3, 6000);
  const std::string list = disk / "up.lst";
  Put(list, Join(lines));
  disk.Fill(8 << 10);
  f.RunScript(Settings(server, ""), WithResult({Upload(list, "", false)}));
  EXPECT_EQ(FilesOn(server), 0u);
  EXPECT_THAT(f.Lines(), Contains(AllOf(HasSubstr("Nelze založit záznam dávky " + list),
                                        HasSubstr("No space left on device"))));
  EXPECT_THAT(f.Lines(), Contains(kFailed));
  EXPECT_EQ(ReadFileOr(list), Join(lines));
  EXPECT_FALSE(fs::exists(list + ".journal"));
}

// A list in a read-only folder, only read by the batch: the batch runs, its record is kept in
// the program folder, and a batch that died there is finished from it (its done file written)
// by the next one.
TEST(BatchRecord, AListInAReadOnlyFolderRunsWithItsRecordInTheProgramFolder) {
  SmallDisk disk(256 << 10);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  FtpServer server;
  TransferRun f;
  const auto lines = LocalFiles(f, 2);
  const std::string list = disk / "up.lst";
  Put(list, Join(lines));
  ASSERT_TRUE(disk.MakeReadOnly());
  const std::vector<std::string> batch = {Upload(list, "sent.txt", true)};

  ASSERT_TRUE(f.CrashesAt(Settings(server, ""), batch, "Úspěšně dokončil odesílání", 1));
  const TBatchJournal journal(list);
  EXPECT_EQ(fs::path(journal.Name()).parent_path(), f.Home.Path());
  ASSERT_TRUE(journal.Exists());
  ASSERT_EQ(journal.Read().Entries.size(), 1u);

  f.RunScript(Settings(server, ""), WithResult(batch));
  EXPECT_THAT(f.Lines(), Not(Contains(HasSubstr("Nelze založit záznam dávky"))));
  EXPECT_THAT(f.Lines(), Contains(HasSubstr("dokončena podle záznamu (hotových řádků: 1)")));
  EXPECT_THAT(f.Lines(), Contains(kOk));
  // The dead batch's done file holds its line; the list, never rewritten, was sent whole.
  EXPECT_EQ(f.Local("sent.TX~"), Join({lines[0]}));
  EXPECT_EQ(f.Local("sent.txt"), Join(lines));
  EXPECT_EQ(ReadFileOr(server.Root() / "b.txt"), std::string(100, 'B'));
  EXPECT_FALSE(journal.Exists());
  EXPECT_EQ(ReadFileOr(list), Join(lines));
}

// A list its owner alone may read: the record of its batch, which holds its lines, is no more
// readable (seen where a batch died and left it).
TEST(BatchRecord, TheRecordOfAPrivateListIsPrivate) {
  FtpServer server;
  TransferRun f;
  const auto lines = LocalFiles(f, 2);
  f.PutLocal("up.lst", Join(lines));
  const std::string list = (f.Home.Path() / "up.lst").string();
  ASSERT_EQ(::chmod(list.c_str(), 0600), 0);
  ASSERT_TRUE(f.CrashesAt(Settings(server, ""), {Upload("up.lst", "", false)},
                          "Úspěšně dokončil odesílání", 1));
  const TBatchJournal journal(list);
  struct stat st {};
  ASSERT_EQ(::stat(journal.Name().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
