#include "support/ftp_server.h"

namespace testing_support {

FtpServer::FtpServer(std::string user, std::string password, bool readOnly)
    : user_(std::move(user)), password_(std::move(password)) {
  std::vector<std::string> argv{
      kPython,  FixturePath("ftp_server.py"), "--user", user_, "--password", password_,
      "--root", root_.Path().string()};
  if (readOnly) argv.push_back("--read-only");
  process_ = std::make_unique<ChildProcess>(argv);
  port_ = process_->WaitForPort();
}

}  // namespace testing_support
