#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ftp_peer.h"
#include "support/process.h"

namespace testing_support {

// A real FTP server (pyftpdlib, tests/fixtures/ftp_server.py) on a free port of 127.0.0.1 (or
// of host, such as the IPv6 loopback "::1"), serving a fresh temporary folder to one user;
// stopped when this goes away.
class FtpServer : public FtpPeer {
 public:
  explicit FtpServer(std::string user = "tranzo", std::string password = "tajne heslo",
                     bool readOnly = false, std::string host = "127.0.0.1");
  // Further arguments of ftp_server.py ("--passive-ports", "LO-HI"; "--no-rest").
  explicit FtpServer(const std::vector<std::string>& extra);
  int Port() const override { return port_; }
  const std::string& User() const override { return user_; }
  const std::string& Password() const override { return password_; }
  const std::filesystem::path& Root() const override { return root_.Path(); }
  std::string Name() const override { return "pyftpdlib"; }

 private:
  TempDir root_;
  std::string user_;
  std::string password_;
  std::string host_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;

  void Start(const std::vector<std::string>& extra);
};

// Whether this machine can listen on the IPv6 loopback address ::1.
bool HasIPv6Loopback();

}  // namespace testing_support
