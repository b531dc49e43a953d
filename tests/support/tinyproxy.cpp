#include "support/tinyproxy.h"

#include <stdexcept>
#include <thread>

#include "support/port_probe.h"

namespace testing_support {

TinyProxy::TinyProxy() {
  // FreePort can race with another test taking the same port; a few attempts cover that.
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = FreePort();
    std::string conf = dir_ / "tinyproxy.conf";
    WriteFileBytes(conf, "Port " + std::to_string(port_) +
                             "\n"
                             "Listen 127.0.0.1\n"
                             "Timeout 60\n"
                             "LogFile \"" +
                             (dir_ / "tinyproxy.log") +
                             "\"\n"
                             "LogLevel Info\n"
                             "MaxClients 20\n"
                             "Allow 127.0.0.1\n");
    auto child =
        std::make_unique<ChildProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf});
    for (int i = 0; i < 500; ++i) {
      if (AcceptsConnections(port_)) {
        process_ = std::move(child);
        break;
      }
      if (child->Wait(std::chrono::milliseconds(10)) != -1) break;  // ended: port taken
    }
  }
  if (!process_) throw std::runtime_error("tinyproxy did not start");
}

std::string TinyProxy::Log() const {
  try {
    return ReadFileBytes(dir_.Path() / "tinyproxy.log");
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace testing_support
