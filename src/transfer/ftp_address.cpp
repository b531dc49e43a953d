#include "transfer/ftp_address.h"

#include "net/ip_misc.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

std::string HostOf(const std::string& server) {
  std::string protocol, user, password, host, port, path;
  ParseURL(server, protocol, user, password, host, port, path);
  return host;
}

bool AsksForTls(const std::string& protocol) {
  return SameText(protocol, "ftps") || SameText(protocol, "ftpes");
}

// Schemes an address of the shop's server keeps in front of its host, so that the client knows
// how to reach it.
bool KeepsScheme(const std::string& protocol) {
  return AsksForTls(protocol) || SameText(protocol, "sftp");
}

std::string SchemeOf(const std::string& server) {
  const std::size_t sep = server.find("://");
  return sep == std::string::npos ? std::string() : LowerCase(server.substr(0, sep));
}

}  // namespace

TFtpAddress FtpAddressOf(const std::string& remoteName, const TFtpSite& site, TRemoteNameUse use) {
  std::string name = remoteName;
  if ((use == TRemoteNameUse::Download || use == TRemoteNameUse::Upload) && !name.empty() &&
      name[0] == '/')
    name.erase(0, 1);

  std::string protocol, user, password, host, port, path;
  ParseURL(name, protocol, user, password, host, port, path);

  TFtpAddress address;
  bool ownServer = true;
  if (host.empty() || protocol.empty()) {
    address.Host = site.Server;
    address.Path = AddSlash(site.RemotePath) + name;
  } else {
    // A port written in an ftp URL is where that server listens; a port of any other protocol
    // (a web server's, say) means nothing to FTP. The schemes that ask for TLS are kept.
    const bool tls = AsksForTls(protocol);
    const bool keepScheme = KeepsScheme(protocol);
    address.Host = host;
    if (!port.empty() && (SameText(protocol, "ftp") || keepScheme)) address.Host += ":" + port;
    if (keepScheme) address.Host = LowerCase(protocol) + "://" + address.Host;
    address.UserName = user;
    address.Password = password;
    address.Path = path;
    ownServer = SameText(host, HostOf(site.Server));
    // The shop's server protected by TLS is never logged in to in the clear, whatever the
    // URL's scheme says.
    if (ownServer && !tls && AsksForTls(SchemeOf(site.Server)))
      address.Host = SchemeOf(site.Server) + "://" + address.Host;
    // Nor is a shop reached over SFTP: its account is an SSH one.
    if (ownServer && !keepScheme && SchemeOf(site.Server) == "sftp") address.Host = site.Server;
  }
  if (ownServer) {
    if (address.UserName.empty()) address.UserName = site.UserName;
    if (address.Password.empty()) address.Password = site.Password;
  }

  // A relative path is made absolute, except a plain name under an empty shop folder: the
  // client stands in "/" after logging in, so it resolves from there anyway.
  if (use == TRemoteNameUse::Download && !address.Path.empty() && address.Path[0] != '/' &&
      address.Path != name)
    address.Path = "/" + address.Path;
  return address;
}

bool TakeSftpScheme(std::string& server) {
  if (SchemeOf(server) != "sftp") return false;
  server.erase(0, 7);
  // A path or a user written after the host is not part of the server's address.
  if (const std::size_t at = server.rfind('@', server.find('/')); at != std::string::npos)
    server.erase(0, at + 1);
  if (const std::size_t slash = server.find('/'); slash != std::string::npos) server.erase(slash);
  return true;
}

std::string FtpProxyString(const std::string& proxy, bool useProxy, const std::string& ftpPort) {
  // Only the proxy's host counts: a scheme or the HTTP port written with it would otherwise
  // end up in front of the FTP proxy port.
  std::string text = proxy;
  std::string host = HostOf(proxy);
  if (!host.empty()) text = host;
  if (useProxy && !text.empty()) return text + ":" + ftpPort;
  return "";
}
