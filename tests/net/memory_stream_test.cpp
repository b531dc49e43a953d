// The stream of a transfer: position semantics, growth, filling in place, loading from disk,
// and receiving into a file that takes its target's name only when saved.
#include "net/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/pending_file.h"
#include "support/process.h"

namespace {

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 131 % 251);
  return s;
}

TEST(MemoryStreamTest, WriteOverwritesAtPositionThenGrowsAndReadStopsAtEnd) {
  TMemoryStream s;
  s.Write("abcdef", 6);
  s.SetPosition(4);
  s.Write("XYZ", 3);
  EXPECT_EQ(s.Bytes(), "abcdXYZ");
  EXPECT_EQ(s.Position(), 7u);
  s.SetPosition(100);
  EXPECT_EQ(s.Position(), 7u);
  s.SetPosition(5);
  char out[8] = {};
  EXPECT_EQ(s.Read(out, sizeof out), 2u);
  EXPECT_STREQ(out, "YZ");
  EXPECT_EQ(s.Read(out, sizeof out), 0u);
}

// Small writes that make the storage grow many times: every byte must survive each move, and
// Clear must not leave old bytes behind.
TEST(MemoryStreamTest, ContentSurvivesGrowthAcrossStorageKinds) {
  const std::string data = Pattern((5u << 20) + 12345);
  TMemoryStream s;
  for (std::size_t at = 0; at < data.size(); at += 7919)
    s.Write(data.data() + at, std::min<std::size_t>(7919, data.size() - at));
  ASSERT_EQ(s.Size(), data.size());
  EXPECT_TRUE(s.Bytes() == data);

  s.Clear();
  EXPECT_EQ(s.Size(), 0u);
  s.Write("new", 3);
  EXPECT_EQ(s.Bytes(), "new");
}

// A download reserves its announced size and is received in place; more than announced still fits.
TEST(MemoryStreamTest, ReservedStreamFilledInPlaceBeyondTheReservation) {
  const std::string data = Pattern(9u << 20);
  TMemoryStream s;
  s.Write("head", 4);
  s.Reserve(8u << 20);
  EXPECT_EQ(s.Bytes(), "head");
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t n = std::min<std::size_t>(65536, data.size() - at);
    std::memcpy(s.AppendSpace(n), data.data() + at, n);
    s.Append(n);
    at += n;
  }
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_TRUE(s.Bytes() == "head" + data);
}

TEST(MemoryStreamTest, LoadAndSaveFiles) {
  testing_support::TempDir dir;
  // Files of no, a few and several megabytes, all sent from their file until read in.
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{(3u << 20) + 7},
                           std::size_t{(17u << 20) + 5}}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    testing_support::WriteFileBytes(dir / "in.bin", data);
    TMemoryStream s;
    s.Write("old content", 11);
    s.LoadFromFile(dir / "in.bin");
    EXPECT_EQ(s.Position(), 0u);
    EXPECT_TRUE(s.Bytes() == data);
    s.SaveToFile(dir / "out.bin");
    EXPECT_TRUE(testing_support::ReadFileBytes(dir / "out.bin") == data);
  }
  TMemoryStream s;
  s.Write("kept", 4);
  EXPECT_THROW(s.LoadFromFile(dir / "missing.bin"), EFileError);
  EXPECT_THROW(s.LoadFromFile(dir.Path().string()), EFileError);
  EXPECT_EQ(s.Bytes(), "kept");
}

// A loaded file stays in its file for sending from there; taken in part that way and then
// used otherwise, it is read in whole and goes on from the same place.
TEST(MemoryStreamTest, LoadedFileStaysInItsFileUntilItsBytesAreNeeded) {
  testing_support::TempDir dir;
  const std::string data = Pattern((33u << 20) + 99);
  testing_support::WriteFileBytes(dir / "in.bin", data);
  TMemoryStream s;
  s.LoadFromFile(dir / "in.bin");
  ASSERT_GE(s.FileDescriptor(), 0);
  EXPECT_EQ(s.FilePath(), dir / "in.bin");
  EXPECT_EQ(s.ExpectedSize(), data.size());
  s.SetPosition(data.size() - 10);
  EXPECT_EQ(std::string(s.Current(), 10), data.substr(data.size() - 10));
  EXPECT_EQ(s.FileDescriptor(), -1);
  EXPECT_EQ(s.Position(), data.size() - 10);
  EXPECT_TRUE(s.Bytes() == data);

  // Cleared or loaded again, the file is let go; a stream can be dropped with it open.
  s.LoadFromFile(dir / "in.bin");
  s.Clear();
  EXPECT_EQ(s.FileDescriptor(), -1);
  EXPECT_EQ(s.Size(), 0u);
  s.Write("after", 5);
  EXPECT_EQ(s.Bytes(), "after");
  TMemoryStream dropped;
  dropped.LoadFromFile(dir / "in.bin");
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

void AppendInBlocks(TMemoryStream& s, const std::string& data, std::size_t block) {
  for (std::size_t at = 0; at < data.size(); at += block) {
    const std::size_t n = std::min(block, data.size() - at);
    std::memcpy(s.AppendSpace(n), data.data() + at, n);
    s.Append(n);
  }
}

constexpr auto kAtFirstByte = TPendingFile::TOpening::AtFirstByte;
constexpr auto kEmpty = TPendingFile::TLeftover::Empty;

// A download goes to disk as it comes; the target keeps its old bytes until the whole file is
// committed, and then nothing but the target is left in its folder.
TEST(MemoryStreamTest, ReceivedFileTakesItsTargetsNameOnlyWhenCommitted) {
  testing_support::TempDir dir;
  const std::string target = dir / "sub/deeper/report.bin";
  const std::string data = Pattern((5u << 20) + 333);
  TPendingFile file(target, kEmpty, kAtFirstByte);
  TMemoryStream s;
  s.Write("memory", 6);
  s.ReceiveInto(file);
  EXPECT_TRUE(s.ReceivingIntoFile());
  EXPECT_EQ(s.Size(), 0u);
  // Nothing is created before the first byte.
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
  AppendInBlocks(s, data.substr(0, 1000), 1000);
  testing_support::WriteFileBytes(target, "old");
  AppendInBlocks(s, data.substr(1000), 1 << 20);
  EXPECT_EQ(s.Size(), data.size());
  EXPECT_EQ(s.Position(), data.size());
  EXPECT_EQ(testing_support::ReadFileBytes(target), "old");
  EXPECT_EQ(FilesIn(dir / "sub/deeper").size(), 2u);

  s.StopReceiving();
  file.Commit();
  EXPECT_TRUE(testing_support::ReadFileBytes(target) == data);
  EXPECT_EQ(FilesIn(dir / "sub/deeper"), std::vector<std::string>{"report.bin"});
  // The stream is an empty one in memory again.
  EXPECT_FALSE(s.ReceivingIntoFile());
  EXPECT_EQ(s.Size(), 0u);
}

TEST(MemoryStreamTest, ReceivedFileNotCommittedLeavesNothingBehind) {
  testing_support::TempDir dir;
  {
    TMemoryStream s;
    {
      TPendingFile a(dir / "a.bin", kEmpty, kAtFirstByte);
      s.ReceiveInto(a);
      s.Write("part", 4);
      EXPECT_EQ(s.Bytes(), "part");
      s.StopReceiving();
    }
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    TPendingFile b(dir / "b.bin", kEmpty, kAtFirstByte);
    s.ReceiveInto(b);
    s.Write("x", 1);
    s.Clear();
    s.Write("yz", 2);
    EXPECT_EQ(s.Bytes(), "yz");
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
    s.StopReceiving();
  }
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// An empty download is an empty file; a target that cannot be created is an error of the
// first byte, not a silent loss.
TEST(MemoryStreamTest, EmptyAndUncreatableReceivedFiles) {
  testing_support::TempDir dir;
  {
    TPendingFile empty(dir / "empty.txt", kEmpty, kAtFirstByte);
    empty.Commit();
  }
  EXPECT_EQ(testing_support::ReadFileOr(dir / "empty.txt", "<missing>"), "");

  testing_support::WriteFileBytes(dir / "file", "a file, not a folder");
  TPendingFile uncreatable(dir / "file/x.txt", kEmpty, kAtFirstByte);
  TMemoryStream s;
  s.ReceiveInto(uncreatable);
  EXPECT_ANY_THROW(s.Write("x", 1));
  s.StopReceiving();
}

}  // namespace
