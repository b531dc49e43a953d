#include "support/ftp_proxy.h"

#include <stdexcept>

#include "support/port_probe.h"

namespace testing_support {

FtpProxy::FtpProxy() {
  // The free port may be taken by someone else before the proxy binds it: try again then.
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = FreePort();
    const std::string conf = dir_ / "ftp-proxy.conf";
    WriteFileBytes(conf,
                   "ServerType standalone\n"
                   "Listen 127.0.0.1\n"
                   "Port " +
                       std::to_string(port_) +
                       "\n"
                       "DestinationAddress 127.0.0.1\n"
                       "AllowMagicUser yes\n"
                       "TimeOut 60\n"
                       "LogDestination " +
                       (dir_ / "proxy.log") +
                       "\n"
                       "LogLevel INF\n"
                       "PidFile " +
                       (dir_ / "proxy.pid") + "\n");
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/ftp-proxy", "-d", "-n", "-f", conf});
    for (int i = 0; i < 500; ++i) {
      if (AcceptsConnections(port_)) {
        process_ = std::move(child);
        break;
      }
      if (child->Wait(std::chrono::milliseconds(10)) != -1) break;
    }
  }
  if (!process_) throw std::runtime_error("ftp-proxy did not start");
}

std::string FtpProxy::Log() const {
  try {
    return ReadFileBytes(dir_.Path() / "proxy.log");
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace testing_support
