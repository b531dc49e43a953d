#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/process.h"

namespace testing_support {

// Debian's vsftpd on a free port of 127.0.0.1 with a configuration of its own: anonymous
// users (as the system's "ftp" user, shut in a fresh folder) read and write its folder "/pub";
// with a certificate it requires TLS for the login and
// the data (ssl_enable, require_ssl_reuse), explicit (AUTH TLS) or implicit. Its protocol log
// is the transcript of every command it received.
class TlsVsftpd {
 public:
  enum class Tls { Off, Explicit, Implicit };
  // certName: a certificate of TlsCerts ("server", "expired", ...).
  explicit TlsVsftpd(Tls tls = Tls::Explicit, const std::string& certName = "server");
  int Port() const { return port_; }
  // A file in "/pub" as the server sees it, and where it lies here.
  static std::string Remote(const std::string& name) { return "/pub/" + name; }
  std::string File(const std::string& name) const { return (root_ / "pub" / name).string(); }
  std::string Log() const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
