/*
 * Starts a tinyproxy for a test with a configuration written for the port being tried. Each
 * attempt of StartOnFreePort overwrites the same file in dir_, and Log reads the log file named
 * there.
 */
#include "support/tinyproxy.h"

#include "support/port_probe.h"

namespace testing_support {

TinyProxy::TinyProxy() {
  process_ = StartOnFreePort(
      "tinyproxy",
      [this](int port) {
        const std::string conf = dir_ / "tinyproxy.conf";
        WriteFileBytes(conf, "Port " + std::to_string(port) +
                                 "\n"
                                 "Listen 127.0.0.1\n"
                                 "Timeout 60\n"
                                 "LogFile \"" +
                                 (dir_ / "tinyproxy.log") +
                                 "\"\n"
                                 "LogLevel Info\n"
                                 "MaxClients 20\n"
                                 "Allow 127.0.0.1\n");
        // -d keeps tinyproxy in the foreground; a process that went to the background would look
        // ended to StartOnFreePort.
        return std::vector<std::string>{"tinyproxy", "-d", "-c", conf};
      },
      port_);
}

std::string TinyProxy::Log() const {
  return ReadFileOr(dir_.Path() / "tinyproxy.log");
}

}  // namespace testing_support
