// An SFTP server that writes without end to its channel's error stream: the client lets it go
// as it comes, so memory stays flat and the replies still arrive.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <sstream>
#include <string>

#include "net/memory_stream.h"
#include "net/sftp_client.h"
#include "platform/files.h"
#include "support/process.h"

using namespace testing_support;

namespace {

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The hostile server started with arguments, and a client that trusts its key.
struct HostileServer {
  explicit HostileServer(const std::vector<std::string>& arguments) : process(Command(arguments)) {
    std::istringstream ready(process.ReadLine());
    std::string word, key;
    ready >> word >> port >> key;
    EXPECT_EQ(word, "PORT");
    WriteFileBytes(dir / "known_hosts",
                   "[127.0.0.1]:" + std::to_string(port) + " ssh-rsa " + key + "\n");
  }
  static std::vector<std::string> Command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kPython, FixturePath("noisy_sftp_server.py")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  void Connect(TSftpClient& client) const {
    client.Peer.Hostname = "127.0.0.1:" + std::to_string(port);
    client.Credentials.Username = "shop";
    client.Credentials.Password = "heslo";
    client.Credentials.UseAgent = false;
    client.Credentials.KnownHostsFile = dir / "known_hosts";
    client.Limits.DefaultIdleMs = 10000;
    client.Login();
  }

  ChildProcess process;
  TempDir dir;
  int port = 0;
};

TEST(SftpHostileServer, AFloodOnTheErrorStreamIsLetGoAndTheRepliesStillCome) {
  constexpr int kFloodMiB = 48;
  HostileServer server({"--stderr-mib", std::to_string(kFloodMiB)});
  TSftpClient client;
  server.Connect(client);
  const std::size_t before = HeapInUse();
  // Each request is answered only after the flood: the stream is read past it.
  EXPECT_EQ(client.Size("a.bin"), 1234u);
  EXPECT_TRUE(client.Exists("b.bin"));
  EXPECT_LT(HeapInUse(), before + (8u << 20));
  client.Logout();
}

// A server that answers every read with a DATA reply holding nothing: no byte is progress, so
// the download ends after a bounded number of such answers, with a message, instead of asking
// again for ever. It runs in a child process, so that a client that would go on is stopped.
TEST(SftpHostileServer, ReadsAnsweredWithNothingEndTheDownloadWithAMessage) {
  TempDir out;
  HostileServer server({"--stderr-mib", "0", "--empty-reads", "--count-reads", out / "reads"});
  const std::string message = out / "message";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      TSftpClient client;
      server.Connect(client);
      TMemoryStream sink;
      client.Download("a.bin", sink, nullptr, TRemoteClient::kNoBound, nullptr);
    } catch (const ELimitExceeded& e) {
      WriteFileBytes(message, e.Message());
      code = 0;
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the download still asks after 30 s of empty answers ("
             << ReadFileOr(out / "reads") << " so far)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not ended by the limit";
  EXPECT_NE(ReadFileOr(message).find("bez jediného bajtu"), std::string::npos)
      << ReadFileOr(message);
  EXPECT_LT(std::stoi(ReadFileOr(out / "reads", "0")), 2000);
}

}  // namespace
