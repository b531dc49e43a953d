// The memory of the servers that mishandle commands sent ahead: kept in its file for the next
// runs, bounded in servers and in what is read of the file.
#include <gtest/gtest.h>

#include <string>

#include "net/ftp_send_ahead.h"
#include "platform/files.h"
#include "support/process.h"

using testing_support::TempDir;

TEST(SendAheadMemory, ServersAreRememberedForTheNextRunAndBounded) {
  TempDir dir;
  const std::string file = dir / "NoSendAhead.txt";
  {
    TSendAheadMemory run(file);
    EXPECT_FALSE(run.Refuses("a:21"));
    run.Remember("a:21");
    run.Remember("b:2121");
    run.Remember("a:21");  // once, as the most recent
    EXPECT_TRUE(run.Refuses("a:21"));
  }
  EXPECT_EQ(ReadFileBytes(file), "b:2121\r\na:21\r\n");
  TSendAheadMemory next(file);
  EXPECT_TRUE(next.Refuses("b:2121"));
  EXPECT_FALSE(next.Refuses("c:21"));
  for (std::size_t i = 0; i < TSendAheadMemory::kMaxServers; ++i)
    next.Remember("s" + std::to_string(i) + ":21");
  // The oldest go first.
  EXPECT_FALSE(next.Refuses("b:2121"));
  EXPECT_FALSE(next.Refuses("a:21"));
  EXPECT_TRUE(next.Refuses("s0:21"));
}

TEST(SendAheadMemory, AnOversizedOrMissingFileCostsOnlyADetection) {
  TempDir dir;
  const std::string file = dir / "NoSendAhead.txt";
  EXPECT_FALSE(TSendAheadMemory(file).Refuses("a:21"));
  // A file far beyond its bound: what lies within it counts, the line cut off at the bound
  // does not, nor does anything after it.
  std::string text =
      "a:21\r\n" + std::string(TSendAheadMemory::kMaxFileBytes, 'x') + "\r\nz:21\r\n";
  testing_support::WriteFileBytes(file, text);
  TSendAheadMemory memory(file);
  EXPECT_TRUE(memory.Refuses("a:21"));
  EXPECT_FALSE(memory.Refuses("z:21"));
  // Without a file the servers are kept for the run only.
  TSendAheadMemory run;
  run.Remember("a:21");
  EXPECT_TRUE(run.Refuses("a:21"));
}
