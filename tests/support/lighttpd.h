#pragma once

#include <memory>
#include <string>

#include "support/process.h"

namespace testing_support {

// Debian's lighttpd with PHP (php-cgi over FastCGI) on a free port of 127.0.0.1, serving the
// pages put into Root(); configuration, socket and error log in a temporary folder. Run as
// "nobody" when the tests run as root, as a shop's hosting runs it. Stopped when this goes away.
class LighttpdPhp {
 public:
  // False when lighttpd or php-cgi is not installed (the test then skips).
  static bool Available();
  LighttpdPhp();
  int Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path Root() const { return dir_.Path() / "www"; }
  std::string ErrorLog() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> php_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
