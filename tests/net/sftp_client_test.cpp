// The SFTP client against OpenSSH's sshd started by the tests (a jailed account on a free port
// of 127.0.0.1), and through a relay that cuts the connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/rate_limit.h"
#include "net/sftp_client.h"
#include "net/sftp_status.h"
#include "platform/pending_file.h"
#include "support/expect_error.h"
#include "support/sshd_server.h"

using namespace testing_support;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fills a string from a linear congruential generator whose unsigned state wraps at 32 bits, so a
// size and seed give the same bytes on each call and a test can rebuild what it sent. Bits 16 to
// 23 of the state become the byte: seed 977 leads to the state 97615414, whose first byte is 0xD1.
std::string Pattern(std::size_t size, unsigned seed = 977) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Counts what a transfer reports and lets a test act in the middle of it.
struct Progress : TSftpProgress {
  // The counter rises on each call, before onFirst is looked at, so the hook runs at most once,
  // inside the first report, while the transfer is still under way. sum adds up the blocks and
  // last keeps the latest total, which lets a test compare the two ways of counting.
  void Moved(std::uint64_t block, std::uint64_t total) override {
    sum += block;
    last = total;
    if (++blocks == 1 && onFirst) onFirst();
  }
  std::uint64_t sum = 0, last = 0;
  int blocks = 0;
  std::function<void()> onFirst;
};

class Sftp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = StartSshd(why);
    if (!server_) GTEST_SKIP() << "sshd cannot run here: " << why;
    knownHosts_ = dir_ / "known_hosts";
    WriteFileBytes(knownHosts_, "# written by the test\n" + KnownLine(server_->HostKey()));
    client_.Peer.Hostname = server_->Address();
    client_.Credentials.Username = server_->User();
    client_.Credentials.Password = server_->Password();
    client_.Credentials.KnownHostsFile = knownHosts_;
    client_.Credentials.UseAgent = false;
    client_.Events.OnTrace = [this](const std::string& s, TTraceLevel) { trace_ += s + "\n"; };
    client_.Events.OnSecured = [this](T_TcpIp&, const std::string& d) { secured_ = d; };
  }
  void TearDown() override { client_.Logout(); }

  // A known_hosts line in OpenSSH's form for a port other than 22: the host in brackets, a colon
  // and the port, then the key type and the key.
  std::string KnownLine(const std::string& key) const {
    return "[127.0.0.1]:" + std::to_string(server_->Port()) + " " + key + "\n";
  }
  // The bytes reach got.bin only at Commit. When the download throws, Commit is skipped and
  // got.bin stays as it was, absent or with its old contents; several tests below rely on that.
  std::string Download(const std::string& remote, Progress* progress = nullptr) {
    TPendingFile sink(dir_ / "got.bin");
    client_.Download(remote, sink, progress);
    sink.Commit();
    return ReadFileBytes(dir_ / "got.bin");
  }

  TempDir dir_;
  std::unique_ptr<SshdServer> server_;
  std::string knownHosts_;
  TSftpClient client_;
  std::string trace_;
  std::string secured_;
};

TEST_F(Sftp, UploadedAndDownloadedFilesKeepEveryByte) {
  // Empty, below one SFTP request, and across the client's 1 MiB blocks.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32767},
                           std::size_t{(1 << 20) + 17}, std::size_t{(5 << 20) + 3}}) {
    SCOPED_TRACE(size);
    // Seeding with the size makes the contents differ from round to round, so bytes left from the
    // previous, shorter up.bin could not pass for the new ones.
    const std::string bytes = Pattern(size, static_cast<unsigned>(size));
    WriteFileBytes(dir_ / "up.bin", bytes);
    Progress up;
    EXPECT_EQ(client_.Upload(dir_ / "up.bin", "up.bin", &up), size);
    EXPECT_TRUE(ReadFileBytes(server_->Root() / "up.bin") == bytes);
    EXPECT_EQ(up.sum, size);
    EXPECT_EQ(client_.Size("up.bin"), size);
    EXPECT_THAT(secured_, ::testing::StartsWith("SSH, "));

    Progress down;
    EXPECT_TRUE(Download("up.bin", &down) == bytes);
    // For the empty file this holds even if no block is reported, since last starts at 0.
    EXPECT_EQ(down.last, size);
  }
}

// The run's speed limit holds over SFTP too, both ways: 1.5 MiB at 1 MiB/s take about 1.5 s
// after the first tenth of a second of credit.
TEST_F(Sftp, TransfersKeepToTheSpeedLimit) {
  TRateLimit limit;
  limit.SetBytesPerSecond(1 << 20);
  client_.RateLimit = &limit;
  // 3 << 19 is 1572864 bytes, 1.5 MiB.
  const std::string bytes(3 << 19, 'r');
  WriteFileBytes(dir_ / "up.bin", bytes);
  // The upload has to come first: it creates limited.bin, which the second round downloads.
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload);
    const auto start = std::chrono::steady_clock::now();
    if (upload)
      client_.Upload(dir_ / "up.bin", "limited.bin");
    else
      EXPECT_TRUE(Download("limited.bin") == bytes);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At the full rate 1.5 MiB less 0.1 s of credit needs about 1.4 s, so 1.2 leaves some slack
    // for the clock. The upper bound catches a transfer that is slowed far more than the limit
    // asks.
    EXPECT_GT(took, 1.2);
    EXPECT_LT(took, 5.0);
  }
}

TEST_F(Sftp, TransfersResumeAtTheGivenOffset) {
  const std::string bytes = Pattern(3 << 20);
  server_->Put("whole.bin", bytes);
  TPendingFile sink(dir_ / "part.bin");
  // The sink starts with the first 1000001 bytes, an odd count that falls on no block boundary.
  // The download continues from sink.Size() and returns only what it moved itself: 3145728 -
  // 1000001 = 2145727.
  sink.Append(bytes.data(), 1000001);
  EXPECT_EQ(client_.Download("whole.bin", sink, nullptr, sink.Size()), bytes.size() - 1000001);
  sink.Commit();
  EXPECT_TRUE(ReadFileBytes(dir_ / "part.bin") == bytes);

  server_->Put("half.bin", bytes.substr(0, 777777));
  WriteFileBytes(dir_ / "whole.bin", bytes);
  // The remote file already holds the first 777777 bytes. The upload must write after them and not
  // empty the file first, or the comparison below would find the beginning lost.
  client_.Upload(dir_ / "whole.bin", "half.bin", nullptr, 777777);
  EXPECT_TRUE(ReadFileBytes(server_->Root() / "half.bin") == bytes);
}

TEST_F(Sftp, AMissingRemoteFileIsReportedWithItsStatus) {
  WriteFileBytes(dir_ / "got.bin", "old contents");
  const auto error =
      ExpectError<EProtocolError>([&] { Download("nothing-here.txt"); }, kSftpNoSuchFile,
                                  AllOf(HasSubstr("Soubor nothing-here.txt nelze stáhnout"),
                                        HasSubstr("neexistuje"), HasSubstr("SFTP 2 NO_SUCH_FILE")));
  if (error) {
    EXPECT_EQ(error->Protocol, "SFTP");
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "got.bin"), "old contents");
  // The refusal leaves the connection usable.
  EXPECT_FALSE(client_.Exists("nothing-here.txt"));
  EXPECT_TRUE(client_.Connection.Connected);
}

TEST_F(Sftp, ADownloadNeverTakesMoreThanTheServerAnnounced) {
  // The file grows on the server after its size was given: what comes beyond it is refused.
  // Big enough that the requests sent ahead (a block's worth) cannot reach its end before
  // it grows.
  server_->Put("growing.bin", Pattern(8 << 20));
  Progress progress;
  // The hook runs within the first report, after the client has learned the size of 8388608 bytes,
  // and adds 4 MiB that the announced size does not cover.
  progress.onFirst = [&] {
    std::ofstream(server_->Root() / "growing.bin", std::ios::app) << Pattern(4 << 20, 5);
  };
  ExpectError<ELimitExceeded>([&] { Download("growing.bin", &progress); },
                              HasSubstr("víc než 8388608 bajtů, kolik ohlásil"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "got.bin"));
  // Even the blocks reported before the error stay within the announced size.
  EXPECT_LE(progress.sum, 8u << 20);
  // And one that shrinks leaves nothing either.
  server_->Put("shrinking.bin", Pattern(8 << 20));
  // A fresh Progress sets blocks back to 0. With the old count the hook would not run again and
  // the file would never shrink.
  progress = Progress();
  progress.onFirst = [&] {
    std::filesystem::resize_file(server_->Root() / "shrinking.bin", 1 << 20);
  };
  ExpectError<ETcpIpError>([&] { Download("shrinking.bin", &progress); },
                           HasSubstr("ohlášených bajtů"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "got.bin"));
}

TEST_F(Sftp, FoldersAreMadeFilesSizedAndDeleted) {
  // One call makes all three levels, and the slash at the end adds no further, nameless folder.
  client_.MakeDirPath("data/in/today/");
  EXPECT_TRUE(std::filesystem::is_directory(server_->Root() / "data/in/today"));
  // The account sees the server's Root() as /shop, so this absolute path and the relative ones
  // above lead to the same folders.
  client_.MakeDirPath("/shop/data/in/today/later");  // partly there, written absolute
  EXPECT_TRUE(std::filesystem::is_directory(server_->Root() / "data/in/today/later"));

  WriteFileBytes(dir_ / "x.txt", "12345");
  client_.Upload(dir_ / "x.txt", "data/in/x.txt");
  EXPECT_EQ(client_.Size("data/in/x.txt"), 5u);
  EXPECT_TRUE(client_.Exists("data/in/x.txt"));
  EXPECT_TRUE(client_.Exists("data/in"));
  client_.Delete("data/in/x.txt");
  EXPECT_FALSE(client_.Exists("data/in/x.txt"));
  EXPECT_FALSE(std::filesystem::exists(server_->Root() / "data/in/x.txt"));

  ExpectError<EProtocolError>([&] { client_.Delete("data/in/x.txt"); }, kSftpNoSuchFile,
                              HasSubstr("Soubor data/in/x.txt nelze smazat"));
  ExpectError<EProtocolError>([&] { client_.Size("data/none.txt"); }, kSftpNoSuchFile);
  // MakeDir reports a folder that already exists as an error, while MakeDirPath above passes over
  // the existing levels.
  ExpectError<EProtocolError>([&] { client_.MakeDir("data"); },
                              HasSubstr("Složku data nelze vytvořit"));
  // Upload into a missing folder: the case the batch answers by making the folder.
  ExpectError<EProtocolError>([&] { client_.Upload(dir_ / "x.txt", "new/x.txt"); },
                              kSftpNoSuchFile);
  // Outside the jail nothing can be written.
  ExpectError<EProtocolError>([&] { client_.Upload(dir_ / "x.txt", "/x.txt"); },
                              kSftpPermissionDenied, HasSubstr("PERMISSION_DENIED"));
}

// One row of the host key table: what known_hosts and the pins hold before the login, and whether
// the server's key is then accepted. cause is a part of the expected message and stays empty for
// accepted rows.
struct HostKeyCase {
  const char* name;
  bool knownHostsHasServer;  // the right key in known_hosts
  bool knownHostsHasOther;   // another key for the same server
  const char* pins;          // "right", "other", "" (none)
  bool accepted;
  const char* cause;
};

TEST_F(Sftp, HostKeysAreCheckedAndARefusalShowsTheFingerprint) {
  const std::string otherKey = [&] {
    const auto key = MakeSshKey(dir_.Path(), "other");
    std::istringstream pub(ReadFileBytes(key.string() + ".pub"));
    std::string type, blob;
    pub >> type >> blob;
    return type + " " + blob;
  }();
  const std::string right = server_->HostKeyFingerprint();  // "SHA256:..."
  const HostKeyCase cases[] = {
      {"in known_hosts", true, false, "", true, ""},
      {"unknown", false, false, "", false, "není uveden v souboru known_hosts"},
      {"changed", false, true, "", false, "server předložil jiný klíč"},
      {"pinned", false, false, "right", true, ""},
      {"pinned, changed in known_hosts", false, true, "right", true, ""},
      {"other pin", false, false, "other", false, "neodpovídá žádnému otisku v klíči"},
  };
  for (const HostKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lines;
    if (c.knownHostsHasServer) lines += KnownLine(server_->HostKey());
    if (c.knownHostsHasOther) lines += KnownLine(otherKey);
    WriteFileBytes(knownHosts_, lines);
    const std::string pin =
        std::string(c.pins) == "right" ? right
        : std::string(c.pins) == "other"
            ? "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
              "67:89:AB:CD:EF:01:23:45:67:89"
            : "";
    client_.Credentials.HostKeyPins = pin;
    client_.Logout();
    if (c.accepted) {
      EXPECT_NO_THROW(client_.Login());
      continue;
    }
    const auto error = ExpectError<ESshHostKeyRefused>(
        [&] { client_.Login(); },
        AllOf(HasSubstr("Klíč SSH serveru [127.0.0.1]:" + std::to_string(server_->Port()) +
                        " nebyl přijat"),
              HasSubstr(c.cause), HasSubstr(right), HasSubstr("ssh-ed25519")));
    if (error) {
      EXPECT_EQ(error->Changed, std::string(c.name) == "changed");
    }
    EXPECT_FALSE(client_.Connection.Connected);
  }
}

TEST_F(Sftp, AKeyTheOperatorTrustedIsStoredAndAcceptedFromThen) {
  WriteFileBytes(knownHosts_, "");
  // The refusal carries the key the server presented; storing that key is what makes the second
  // login succeed.
  const auto refused = ExpectError<ESshHostKeyRefused>([&] { client_.Login(); });
  ASSERT_TRUE(refused);
  // The folder "new" does not exist yet, so StoreKnownHost has to make it as well.
  const std::string file = dir_ / "new/known_hosts";
  StoreKnownHost(file, refused->Key);
  client_.Credentials.KnownHostsFile = file;
  EXPECT_NO_THROW(client_.Login());
  // OpenSSH reads the stored line too.
  const std::string check = "ssh-keygen -F '[127.0.0.1]:" + std::to_string(server_->Port()) +
                            "' -f '" + file + "' >/dev/null";
  // ssh-keygen -F exits with 0 only when it finds the host in the file. The quotes in the command
  // keep the shell from reading the brackets as a pattern.
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// One row of the login table. keyPassphrase protects the key file when it is made and
// givenPassphrase is what the client gets, so a difference between them is the error under test.
struct LoginCase {
  const char* name;
  const char* password;
  bool withKey;
  const char* keyPassphrase;  // the key is made with it
  const char* givenPassphrase;
  const char* refusal;  // empty: the login succeeds
};

TEST_F(Sftp, LoginsByPasswordAndByKey) {
  const std::string good = server_->Password();
  const LoginCase cases[] = {
      {"password", good.c_str(), false, "", "", ""},
      {"wrong password", "not-it", false, "", "", "odmítl přihlášení uživatele tranzosftp"},
      {"key", "", true, "", "", ""},
      {"key with passphrase", "", true, "kůň 7", "kůň 7", ""},
      {"passphrase missing", good.c_str(), true, "kůň 7", "", "je chráněn heslem"},
      {"wrong passphrase", "", true, "kůň 7", "kráva", "chybné heslo ke klíči"},
  };
  int n = 0;
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    client_.Logout();
    client_.Credentials.Password = c.password;
    client_.Credentials.KeyFile.clear();
    client_.Credentials.KeyPassphrase = c.givenPassphrase;
    if (c.withKey) {
      const auto key = MakeSshKey(dir_.Path(), "id" + std::to_string(++n), c.keyPassphrase);
      server_->Authorize(key.string() + ".pub");
      client_.Credentials.KeyFile = key;
    }
    trace_.clear();
    if (*c.refusal == '\0') {
      EXPECT_NO_THROW(client_.Login());
      EXPECT_TRUE(client_.Exists("."));
    } else {
      ExpectError<ETcpIpError>([&] { client_.Login(); }, HasSubstr(c.refusal));
      EXPECT_FALSE(client_.Connection.Connected);
    }
    if (*c.password) {
      EXPECT_THAT(trace_, Not(HasSubstr(c.password)));
    }
    if (*c.givenPassphrase) {
      EXPECT_THAT(trace_, Not(HasSubstr(c.givenPassphrase)));
    }
  }
}

TEST_F(Sftp, AnAgentLogsInWhenSshAuthSockNamesOne) {
  const auto key = MakeSshKey(dir_.Path(), "agent");
  server_->Authorize(key.string() + ".pub");
  const std::string socket = dir_ / "agent.sock";
  // -D keeps the agent in the foreground, as the process that ChildProcess holds, and -a sets the
  // socket path. The loop below waits for the socket for up to 200 times 10 ms, 2 s in all.
  ChildProcess agent({"/usr/bin/ssh-agent", "-D", "-a", socket});
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(
      std::system(
          ("SSH_AUTH_SOCK='" + socket + "' ssh-add -q '" + key.string() + "' 2>/dev/null").c_str()),
      0);
  setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
  // With no password and no key file set, the agent is the only way left to log in.
  client_.Credentials.Password.clear();
  client_.Credentials.UseAgent = true;
  EXPECT_NO_THROW(client_.Login());
  EXPECT_THAT(trace_, HasSubstr("agenta SSH"));
  client_.Logout();
  // The key stays authorized on the server, so the refusal that follows shows that the login above
  // came from the agent.
  client_.Credentials.UseAgent = false;
  ExpectError<ETcpIpError>([&] { client_.Login(); }, HasSubstr("odmítl přihlášení"));
  unsetenv("SSH_AUTH_SOCK");
}

TEST_F(Sftp, ACutConnectionIsAConnectionErrorAndTheNextCallLogsInAgain) {
  CuttingRelay relay(server_->Port());
  const int relayPort = relay.Port();
  WriteFileBytes(knownHosts_,
                 "[127.0.0.1]:" + std::to_string(relayPort) + " " + server_->HostKey() + "\n");
  client_.Peer.Hostname = "127.0.0.1:" + std::to_string(relayPort);
  server_->Put("big.bin", Pattern(32 << 20));
  Progress progress;
  progress.onFirst = [&] { relay.Cut(); };
  ExpectError<EConnectionError>([&] { Download("big.bin", &progress); },
                                HasSubstr("bylo přerušeno"));
  EXPECT_FALSE(client_.Connection.Connected);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "got.bin"));
  EXPECT_EQ(client_.Size("big.bin"), 32u << 20);
}

TEST_F(Sftp, AServerThatFallsSilentEndsWithinTheIdleLimit) {
  client_.Limits.DefaultIdleMs = 1500;
  server_->Put("big.bin", Pattern(32 << 20));
  Progress progress;
  progress.onFirst = [&] { server_->FreezeSessions(true); };
  const auto start = std::chrono::steady_clock::now();
  ExpectError<ETCPIPTimeout>([&] { Download("big.bin", &progress); },
                             AllOf(HasSubstr("neodpověděl včas"), HasSubstr("IdleSeconds")));
  const auto took = std::chrono::steady_clock::now() - start;
  server_->FreezeSessions(false);
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_FALSE(client_.Connection.Connected);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "got.bin"));
}

TEST_F(Sftp, APeerThatNeverGreetsEndsWithinTheIdleLimit) {
  // The kernel completes the connection; nobody ever answers it.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  client_.Peer.Hostname = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  client_.Limits.DefaultIdleMs = 1000;
  const auto start = std::chrono::steady_clock::now();
  ExpectError<ETCPIPTimeout>([&] { client_.Login(); }, HasSubstr("navázání spojení SSH"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(silent);
}

}  // namespace
