#pragma once

#include <memory>
#include <string>

#include "support/process.h"

namespace testing_support {

// Debian's ftp-proxy on a free port of 127.0.0.1, in the foreground with a configuration of
// its own in a temporary folder. It takes the target server from the login name
// ("USER user@host:port"), as an outgoing FTP proxy does; stopped when this goes away.
class FtpProxy {
 public:
  FtpProxy();
  int Port() const { return port_; }
  // The proxy's log: every session names the server it was sent to.
  std::string Log() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
