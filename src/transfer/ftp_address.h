#pragma once

#include <string>

// Where a remote name of a transfer command goes: the shop's FTP server and folder, or the
// server of a full ftp URL.

// The shop's FTP account as the script's settings give it.
struct TFtpSite {
  std::string Server;      // FTPServer: host, or host:port
  std::string RemotePath;  // FTPRemotePath: the shop's folder on the server
  std::string UserName;
  std::string Password;
};

// The commands differ in how they treat a plain remote name.
enum class TRemoteNameUse {
  Download,  // one leading "/" removed, an absolute path made from a relative one
  Upload,    // one leading "/" removed
  Delete,    // taken as written
  Batch,     // taken as written
};

struct TFtpAddress {
  std::string Host;  // what the FTP client's Hostname receives: host, or host:port
  std::string UserName;
  std::string Password;
  std::string Path;  // what the FTP client's URI receives
};

// A plain name (no protocol or no host) lies under the shop's FTP folder on its server; a full
// URL names its own server, folder and optionally user and password. Missing credentials are
// the shop's, but only on the shop's own server: they are never handed to another host.
TFtpAddress FtpAddressOf(const std::string& remoteName, const TFtpSite& site, TRemoteNameUse use);

// The OpenSSH known_hosts file in the program folder that vouches for SFTP servers' keys.
inline constexpr const char* kKnownHostsFileName = "known_hosts";

// Removes "sftp://" (any letter case) from a server address and tells whether it was there:
// such a server is reached over SFTP, every other one over FTP.
bool TakeSftpScheme(std::string& server);

// The FTP client's Proxy value: the proxy's host with the FTP proxy port, or empty for a
// direct connection.
std::string FtpProxyString(const std::string& proxy, bool useProxy, const std::string& ftpPort);
