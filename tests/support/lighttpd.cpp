#include "support/lighttpd.h"

#include <unistd.h>

#include "support/port_probe.h"

namespace testing_support {

namespace {

constexpr const char* kLighttpd = "/usr/sbin/lighttpd";
constexpr const char* kPhpCgi = "/usr/bin/php-cgi";

// Hosting runs its servers as a user of their own, never as root.
std::vector<std::string> AsServerUser(std::vector<std::string> argv) {
  if (geteuid() == 0)
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  return argv;
}

}  // namespace

bool LighttpdPhp::Available() {
  return access(kLighttpd, X_OK) == 0 && access(kPhpCgi, X_OK) == 0;
}

LighttpdPhp::LighttpdPhp() {
  std::filesystem::create_directories(Root());
  // The server's user must reach its folder, create its socket and write its log.
  using std::filesystem::perms;
  std::filesystem::permissions(dir_.Path(), perms::all);
  std::filesystem::permissions(Root(), perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
  // PHP runs as a FastCGI server of its own: lighttpd would start it in a session of its own,
  // out of reach of the kill that ends the fixture.
  const std::string socket = dir_ / "php.sock";
  php_ = std::make_unique<ChildProcess>(AsServerUser({kPhpCgi, "-b", socket}));
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
    if (php_->Wait(std::chrono::milliseconds(10)) != -1) break;
  }
  if (!std::filesystem::exists(socket)) throw std::runtime_error("php-cgi did not start");
  process_ = StartOnFreePort(
      "lighttpd",
      [this, &socket](int port) {
        const std::string conf = dir_ / "lighttpd.conf";
        WriteFileBytes(conf, "server.document-root = \"" + Root().string() +
                                 "\"\n"
                                 "server.bind = \"127.0.0.1\"\n"
                                 "server.port = " +
                                 std::to_string(port) +
                                 "\n"
                                 "server.errorlog = \"" +
                                 (dir_ / "error.log") +
                                 "\"\n"
                                 "server.modules = (\"mod_fastcgi\")\n"
                                 "fastcgi.server = (\".php\" => ((\"socket\" => \"" +
                                 socket + "\")))\n");
        return AsServerUser({kLighttpd, "-D", "-f", conf});
      },
      port_);
}

std::string LighttpdPhp::ErrorLog() const {
  return ReadFileOr(dir_.Path() / "error.log");
}

}  // namespace testing_support
