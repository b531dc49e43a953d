#pragma once

#include <memory>
#include <string>

#include "support/process.h"

namespace testing_support {

// Debian's tinyproxy on a free port of 127.0.0.1, with a configuration and log of its own in a
// temporary folder; stopped when this goes away. The constructor returns once the proxy accepts
// connections.
class TinyProxy {
 public:
  TinyProxy();
  int Port() const { return port_; }
  // The proxy's own log: every request it forwarded appears there with its target.
  std::string Log() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
