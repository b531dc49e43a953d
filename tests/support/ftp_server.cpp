/*
 * Runs the Python FTP fixture as a child process. Both constructors settle the account and host
 * first and then call Start, which puts them on the command line and waits for the child's port.
 */
#include "support/ftp_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

FtpServer::FtpServer(std::string user, std::string password, bool readOnly, std::string host)
    : user_(std::move(user)), password_(std::move(password)), host_(std::move(host)) {
  Start(readOnly ? std::vector<std::string>{"--read-only"} : std::vector<std::string>{});
}

FtpServer::FtpServer(const std::vector<std::string>& extra)
    : user_("tranzo"), password_("tajne heslo"), host_("127.0.0.1") {
  Start(extra);
}

void FtpServer::Start(const std::vector<std::string>& extra) {
  std::vector<std::string> argv{
      kPython,  FixturePath("ftp_server.py"), "--user", user_, "--password", password_,
      "--root", root_.Path().string(),        "--host", host_};
  // Further arguments follow the fixed ones.
  argv.insert(argv.end(), extra.begin(), extra.end());
  process_ = std::make_unique<ChildProcess>(argv);
  port_ = process_->WaitForPort();
}

bool HasIPv6Loopback() {
  const int s = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // The port is left at 0, so the kernel picks a free one and a busy port cannot be mistaken for
  // missing IPv6.
  const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace testing_support
