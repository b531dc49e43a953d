// The in-memory stream of a transfer: position semantics, growth from heap to mapped storage,
// filling in place and loading from disk.
#include "net/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"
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

// Small writes that take the stream from heap storage across into a mapping that is moved
// as it grows: every byte must survive each move, and Clear must not leave old bytes behind.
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
  // Small files, a file in mapped storage, and one large enough to stay in its file at first.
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

// A large file stays in its file for sending from there; taken in part that way and then
// used otherwise, it is read in whole and goes on from the same place.
TEST(MemoryStreamTest, LargeFileStaysInItsFileUntilItsBytesAreNeeded) {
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

}  // namespace
