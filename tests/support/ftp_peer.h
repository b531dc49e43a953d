#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// An FTP server a test talks to: where it listens, the account it serves and the folder that
// account sees as "/". The transfer tests run the same scripts against every kind.
class FtpPeer {
 public:
  virtual ~FtpPeer() = default;
  virtual int Port() const = 0;
  virtual const std::string& User() const = 0;
  virtual const std::string& Password() const = 0;
  virtual const std::filesystem::path& Root() const = 0;
  // The server's name for test output ("pyftpdlib", "vsftpd", ...).
  virtual std::string Name() const = 0;
  // A file the server serves, written behind its back; its new folders belong to the account,
  // so that the server may add to them and delete from them as a shop's server would.
  virtual void Put(const std::string& name, const std::string& bytes) const;
  virtual void MakeFolder(const std::string& name) const;

  // "127.0.0.1:<port>", as Hostname takes it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
  std::string File(const std::string& name) const { return (Root() / name).string(); }
};

}  // namespace testing_support
