#include "support/fixture_ftp.h"

#include <sstream>

namespace testing_support {

FixtureFtpServer::FixtureFtpServer(const std::string& fixture,
                                   const std::vector<std::string>& options)
    : root_(dir_.Path() / "root"), log_(dir_.Path() / "commands.log"), name_(fixture) {
  std::filesystem::create_directories(root_);
  std::vector<std::string> argv{kPython,  FixturePath(fixture), "--user",
                                user_,    "--password",         password_,
                                "--root", root_.string()};
  if (fixture == "strict_ftp.py") argv.insert(argv.end(), {"--log", log_.string()});
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<ChildProcess>(argv);
  port_ = process_->WaitForPort();
}

std::vector<std::string> FixtureFtpServer::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileOr(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FixtureFtpServer::Logged(const std::string& kind) const {
  std::vector<std::string> lines;
  for (const auto& line : LogLines())
    if (line.rfind(kind + " ", 0) == 0) lines.push_back(line.substr(kind.size() + 1));
  return lines;
}

}  // namespace testing_support
