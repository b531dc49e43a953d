#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ftp_peer.h"
#include "support/process.h"

namespace testing_support {

// An FTP server of tests/fixtures other than pyftpdlib's plain one, on a free port of
// 127.0.0.1, serving a fresh folder to "tranzo"; stopped when this goes away:
//  - "strict_ftp.py": pyftpdlib with the habits of stricter servers turned on by options
//    ("--refuse-early", "426"; "--discard-ahead"; ...), writing what it received to a log;
//  - "twisted_ftp.py": Twisted's FTP server.
class FixtureFtpServer : public FtpPeer {
 public:
  explicit FixtureFtpServer(const std::string& fixture,
                            const std::vector<std::string>& options = {});
  int Port() const override { return port_; }
  const std::string& User() const override { return user_; }
  const std::string& Password() const override { return password_; }
  const std::filesystem::path& Root() const override { return root_; }
  std::string Name() const override { return name_; }
  // strict_ftp.py's log: "CMD <line>" for each command, "AHEAD <line>" for one that came before
  // the reply to the one before it, "DISCARD", "BREAK".
  std::vector<std::string> LogLines() const;
  // The log's lines of that kind, without the kind.
  std::vector<std::string> Logged(const std::string& kind) const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path log_;
  std::string name_;
  std::string user_ = "tranzo";
  std::string password_ = "tajne heslo";
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
