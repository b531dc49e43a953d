#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ftp_peer.h"
#include "support/process.h"

namespace testing_support {

// The FTP servers that shops' hosting runs, beside pyftpdlib.
enum class FtpDaemonKind { Vsftpd, Proftpd, PureFtpd };

std::string DaemonName(FtpDaemonKind kind);

// Why a daemon cannot run on this machine (not installed, not started as root, no way to make
// its account): a test meeting it is skipped with this text, never passed.
class FtpDaemonUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// TLS as proftpd's mod_tls serves it with the tests' certificate (support/tls_certs.h): explicit
// (AUTH TLS) or implicit, required for the login and the data, with its default demand that
// every data connection resumes the control connection's TLS session.
enum class FtpDaemonTls { Off, Explicit, Implicit };

// What a test may add to a daemon's own configuration (a TLS set-up, for example).
struct FtpDaemonOptions {
  // vsftpd and proftpd: lines appended to the configuration file; pure-ftpd: extra arguments.
  std::vector<std::string> Extra;
  // proftpd only; "TLSv1.2", "TLSv1.3" or both, as its TLSProtocol takes them.
  FtpDaemonTls Tls = FtpDaemonTls::Off;
  std::string TlsProtocols = "TLSv1.2 TLSv1.3";
};

// A real FTP daemon in the foreground on a free port of 127.0.0.1, with a configuration file
// of its own in a temporary folder and one account whose "/" is a fresh folder; stopped when
// this goes away. The account is the system user "tranzoftp" (created when missing; vsftpd
// logs in only real users), which proftpd and pure-ftpd serve as the virtual user "tranzo".
// Throws FtpDaemonUnavailable when the daemon cannot run here.
class FtpDaemon : public FtpPeer {
 public:
  explicit FtpDaemon(FtpDaemonKind kind, FtpDaemonOptions options = {});
  ~FtpDaemon() override;

  int Port() const override { return port_; }
  const std::string& User() const override { return user_; }
  const std::string& Password() const override { return password_; }
  const std::filesystem::path& Root() const override { return root_; }
  std::string Name() const override { return DaemonName(kind_); }
  void Put(const std::string& name, const std::string& bytes) const override;
  void MakeFolder(const std::string& name) const override;
  // The daemon's own log (and its TLS log), for a failure's message.
  std::string Log() const;

 private:
  std::vector<std::string> Configure(int port, const FtpDaemonOptions& options);
  std::vector<std::string> ConfigureVsftpd(int port, const FtpDaemonOptions& options);
  std::vector<std::string> ConfigureProftpd(int port, const FtpDaemonOptions& options);
  std::vector<std::string> ProftpdTls(const FtpDaemonOptions& options) const;
  std::vector<std::string> ConfigurePureFtpd(int port, const FtpDaemonOptions& options);
  // Hands what a test created under the root to the account.
  void GiveToAccount(const std::filesystem::path& path) const;

  FtpDaemonKind kind_;
  TempDir dir_;
  std::filesystem::path root_;
  std::string user_;
  std::string password_;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
