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
    // (a web server's, say) means nothing to FTP.
    address.Host = host;
    if (!port.empty() && SameText(protocol, "ftp")) address.Host += ":" + port;
    address.UserName = user;
    address.Password = password;
    address.Path = path;
    ownServer = SameText(host, HostOf(site.Server));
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

std::string FtpProxyString(const std::string& proxy, bool useProxy, const std::string& ftpPort) {
  // Only the proxy's host counts: a scheme or the HTTP port written with it would otherwise
  // end up in front of the FTP proxy port.
  std::string text = proxy;
  std::string host = HostOf(proxy);
  if (!host.empty()) text = host;
  if (useProxy && !text.empty()) return text + ":" + ftpPort;
  return "";
}
