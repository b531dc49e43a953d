// An SFTP server that writes without end to its channel's error stream: the client lets it go
// as it comes, so memory stays flat and the replies still arrive.
#include <gtest/gtest.h>
#include <malloc.h>

#include <sstream>
#include <string>

#include "net/sftp_client.h"
#include "platform/files.h"
#include "support/process.h"

using namespace testing_support;

namespace {

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(SftpHostileServer, AFloodOnTheErrorStreamIsLetGoAndTheRepliesStillCome) {
  constexpr int kFloodMiB = 48;
  ChildProcess server(
      {kPython, FixturePath("noisy_sftp_server.py"), "--stderr-mib", std::to_string(kFloodMiB)});
  std::istringstream ready(server.ReadLine());
  std::string word, key;
  int port = 0;
  ready >> word >> port >> key;
  ASSERT_EQ(word, "PORT");
  TempDir dir;
  const std::string knownHosts = dir / "known_hosts";
  WriteFileBytes(knownHosts, "[127.0.0.1]:" + std::to_string(port) + " ssh-rsa " + key + "\n");

  TSftpClient client;
  client.Hostname = "127.0.0.1:" + std::to_string(port);
  client.Credentials.Username = "shop";
  client.Credentials.Password = "heslo";
  client.Credentials.UseAgent = false;
  client.Credentials.KnownHostsFile = knownHosts;
  client.Limits.DefaultIdleMs = 10000;
  client.Login();
  const std::size_t before = HeapInUse();
  // Each request is answered only after the flood: the stream is read past it.
  EXPECT_EQ(client.Size("a.bin"), 1234u);
  EXPECT_TRUE(client.Exists("b.bin"));
  EXPECT_LT(HeapInUse(), before + (8u << 20));
  client.Logout();
}

}  // namespace
