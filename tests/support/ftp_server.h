#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/process.h"

namespace testing_support {

// A real FTP server (pyftpdlib, tests/fixtures/ftp_server.py) on a free port of 127.0.0.1,
// serving a fresh temporary folder to one user; stopped when this goes away.
class FtpServer {
 public:
  explicit FtpServer(std::string user = "tranzo", std::string password = "tajne heslo",
                     bool readOnly = false, std::string host = "127.0.0.1");
  int Port() const { return port_; }
  // "127.0.0.1:<port>" (or "[::1]:<port>" on the IPv6 loopback), as Hostname takes it.
  std::string Address() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
  }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // The folder the user sees as "/".
  const std::filesystem::path& Root() const { return root_.Path(); }
  std::string File(const std::string& name) const { return root_ / name; }

 private:
  TempDir root_;
  std::string user_;
  std::string password_;
  std::string host_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Whether this machine can listen on the IPv6 loopback address ::1.
bool HasIPv6Loopback();

}  // namespace testing_support
