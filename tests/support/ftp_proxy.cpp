#include "support/ftp_proxy.h"

#include "support/port_probe.h"

namespace testing_support {

FtpProxy::FtpProxy() {
  process_ = StartOnFreePort(
      "ftp-proxy",
      [this](int port) {
        const std::string conf = dir_ / "ftp-proxy.conf";
        WriteFileBytes(conf,
                       "ServerType standalone\n"
                       "Listen 127.0.0.1\n"
                       "Port " +
                           std::to_string(port) +
                           "\n"
                           "DestinationAddress 127.0.0.1\n"
                           "AllowMagicUser yes\n"
                           "TimeOut 60\n"
                           // Run as root, the proxy would open its active data connections
                           // from port 20, which the previous run's connection still holds in
                           // TIME_WAIT for a minute: a random port keeps runs apart. The range
                           // lies below the ephemeral ports (32768 and up), where every
                           // outgoing connection on the machine leaves its port in TIME_WAIT,
                           // and below the passive ports of the other fixtures (20000 and up):
                           // the proxy tries only the one port it drew, and a port taken
                           // there fails the data connection ("can't connect Cli-Data").
                           "ActiveMinDataPort 10000\n"
                           "ActiveMaxDataPort 19999\n"
                           "SockBindRand yes\n"
                           "LogDestination " +
                           (dir_ / "proxy.log") +
                           "\n"
                           "LogLevel INF\n"
                           "PidFile " +
                           (dir_ / "proxy.pid") + "\n");
        return std::vector<std::string>{"/usr/sbin/ftp-proxy", "-d", "-n", "-f", conf};
      },
      port_);
}

std::string FtpProxy::Log() const {
  return ReadFileOr(dir_.Path() / "proxy.log");
}

}  // namespace testing_support
