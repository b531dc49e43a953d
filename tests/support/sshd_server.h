#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

// Why sshd cannot run here (not root, not installed): a test meeting it is skipped with this
// text, never passed.
class SshdUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// OpenSSH's sshd on a free port of 127.0.0.1 (tests/fixtures/sshd_server.sh): its own host key
// and configuration, one account jailed in a fresh folder and speaking SFTP only, starting in
// its folder "/shop" (Root() here). Stopped and its folders removed when this goes away.
class SshdServer {
 public:
  SshdServer();
  ~SshdServer();

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // The account's folder on this machine; remote relative paths start there.
  const std::filesystem::path& Root() const { return root_; }
  // "ssh-ed25519 AAAA..." of the host key, and its fingerprint as ssh-keygen -l shows it
  // ("SHA256:...").
  const std::string& HostKey() const { return hostKey_; }
  std::string HostKeyFingerprint() const;
  // Lets the public key (an id.pub file) log in.
  void Authorize(const std::filesystem::path& publicKey) const;
  // A file the account owns, written behind the server's back.
  void Put(const std::string& name, const std::string& bytes) const;
  // Stops (SIGSTOP) or resumes every process serving a connection: the server goes silent.
  void FreezeSessions(bool frozen) const;
  std::string Log() const;

 private:
  std::vector<int> SessionProcesses() const;

  TempDir state_;
  std::filesystem::path jail_;
  std::filesystem::path root_;
  std::string user_ = "tranzosftp";
  std::string password_;
  std::string hostKey_;
  int port_ = 0;
  int pid_ = -1;
  std::unique_ptr<ChildProcess> process_;
};

// tests/fixtures/tcp_relay.py in front of a server: clients connect to Port(), and Cut() breaks
// every connection it carries with a reset, returning once it has.
class CuttingRelay {
 public:
  explicit CuttingRelay(int targetPort);
  int Port() const { return port_; }
  void Cut();

 private:
  ChildProcess process_;
  int port_;
  int pid_;
};

// A running server, or null with the reason in why: the test is then skipped with it.
std::unique_ptr<SshdServer> StartSshd(std::string& why);

// The process whose command line holds text (a fixture started by a test), or -1.
int ProcessWithCommandLine(const std::string& text);

// An ed25519 key pair made with ssh-keygen in dir: dir/name and dir/name.pub.
std::filesystem::path MakeSshKey(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& passphrase = "");

}  // namespace testing_support
