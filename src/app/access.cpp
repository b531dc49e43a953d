#include "app/access.h"

#include "app/program.h"
#include "net/ip_misc.h"
#include "net/ssh_host_key.h"
#include "net/tls_pins.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "util/file_names.h"
#include "util/text.h"

namespace {

std::string Slashes(const std::string& text) {
  return Replace(text, "\\", "/");
}

// A configured server address split as a URL; user and password written in it are dropped.
struct TServerParts {
  std::string Scheme;  // in small letters
  std::string Host;
  std::string Port;
  std::string Path;  // from the first "/" after the host on

  // The host with its port: dropping the port would make a server on another port unreachable.
  std::string HostAndPort() const { return Port.empty() ? Host : Host + ":" + Port; }
  // A scheme that asks for TLS is kept, and with it the port: the client needs both.
  std::string WithScheme() const { return Scheme + "://" + HostAndPort(); }
};

TServerParts SplitServer(const std::string& address) {
  TServerParts parts;
  std::string protocol, user, password;
  ParseURL(address, protocol, user, password, parts.Host, parts.Port, parts.Path);
  parts.Scheme = LowerCase(protocol);
  return parts;
}

// A key file named relative to the workspace (where server.ini lies) or else to the program
// folder, as a path the SSH library opens.
std::string SftpKeyFilePath(const std::string& name, const std::string& serverIni) {
  if (name.empty()) return {};
  if (IsAbsolutePath(name)) return NativePath(name);
  const std::string inWorkspace = ExtractFilePath(serverIni) + name;
  return NativePath(FileExists(inWorkspace) ? inWorkspace : ExpandToProgramFolder(name));
}

void ReadSftpAccount(TProgram& program, const TMyIniFIle& server, const std::string& serverIni) {
  TSoubor& s = program.Soubor;
  s.SftpKeyFile = SftpKeyFilePath(server.ReadString("Server", "SFTP_KeyFile", ""), serverIni);
  s.SftpKeyPassphrase = server.ReadString("Server", "SFTP_KeyPassphrase", "");
  s.SftpHostKeyPins = server.ReadString("Server", kSshHostKeyPinKey, "");
}

}  // namespace

std::string ReadWorkspacesRoot() {
  try {
    TMyRegistry reg;
    if (!reg.OpenKeyReadOnly(kShopAppRegistryKey)) return {};
    std::string root = ReadRegString(reg, "WorkspacesRoot", "");
    reg.CloseKey();
    return root;
  } catch (const std::exception&) {
    return {};  // an unreadable registry is a missing one
  }
}

std::string WorkspacesRootDir(const std::string& root) {
  return AddBackslash(root);
}

std::string ResolvePath(const TProgram& program, const std::string& path) {
  return ResolvePath(program.WorkspacePath, path);
}

std::string ConfiguredDefaultShopPassword() {
  return TMyIniFIle(ExpandToProgramFolder("Tranzo.ini")).ReadString("Shop", "DefaultPassword", "");
}

void NactiVlastnostiPristupu(TProgram& program) {
  program.Trace("Function NactiVlastnostiPristupu");
  program.Trace("WorkspacePath = " + program.WorkspacePath);
  const std::string serverIni =
      AddBackslash(ResolvePath(program, program.WorkspacePath)) + "server.ini";
  const std::string shopIni = ResolvePath(program, "kvelto2.ini");
  if (!FileExists(serverIni)) {
    if (program.AutoRunActive)
      throw EConnectionParamsNotFound("Nenalezen soubor s parametry připojení k síti: " +
                                      serverIni);
    return;
  }

  TSoubor& s = program.Soubor;
  // Each file is read once for all its keys: a read per key would look at the file anew.
  const TMyIniFIle server = TMyIniFIle::Snapshot(serverIni);
  s.Server = Slashes(server.ReadString("Server", "WWW_Server", ""));
  program.Ui.SetServerLabel(s.Server);
  const std::string ftpServer = server.ReadString("Server", "FTP_Server", "");
  const bool ftpDerived = ftpServer.empty();
  s.FTPServer = ftpDerived ? s.Server : Slashes(ftpServer);

  // The paths come from this file alone, never from an earlier script or shop.
  s.RemotePath.clear();
  s.FTPRemotePath.clear();
  const TServerParts web = SplitServer(s.Server);
  const bool webTls = web.Scheme == "https";
  if (!web.Path.empty()) {
    s.Server = webTls ? web.WithScheme() : web.HostAndPort();
    s.RemotePath = web.Path;
  } else if (webTls) {
    s.Server = web.WithScheme();
  }
  // A web server's port and scheme mean nothing to the FTP server derived from it.
  const TServerParts ftp = SplitServer(s.FTPServer);
  // A scheme naming how the server is reached (TLS, or SFTP) stays with its port.
  const bool ftpTls =
      !ftpDerived && (ftp.Scheme == "ftps" || ftp.Scheme == "ftpes" || ftp.Scheme == "sftp");
  if (!ftp.Path.empty()) {
    s.FTPServer = ftpDerived ? ftp.Host : ftpTls ? ftp.WithScheme() : ftp.HostAndPort();
    s.FTPRemotePath = ftp.Path;
  } else if (ftpDerived && (!ftp.Port.empty() || !ftp.Scheme.empty())) {
    s.FTPServer = ftp.Host;
  } else if (ftpTls) {
    s.FTPServer = ftp.WithScheme();
  }
  if (s.FTPRemotePath.empty())
    s.FTPRemotePath = Slashes(server.ReadString("Server", "FTP_Path", ""));
  if (s.FTPRemotePath.empty()) s.FTPRemotePath = s.RemotePath;
  if (!s.FTPRemotePath.empty() && s.FTPRemotePath.back() != '/') s.FTPRemotePath += '/';
  if (s.RemotePath.empty()) {
    s.RemotePath = Slashes(server.ReadString("Server", "WWW_Path", ""));
    if (s.RemotePath == "-") s.RemotePath = s.FTPRemotePath;
  }
  s.UserName = server.ReadString("Server", "FTP_UserName", "");
  s.Password = server.ReadString("Server", "FTP_Password", "");
  s.Encrypting = server.ReadBool("Server", "FTP_Encrypting", false);
  s.ShopPassword = server.ReadString("Server", "KveltoPassword", ConfiguredDefaultShopPassword());
  s.TlsPins = server.ReadString("Server", kTlsPinKey, "");
  ReadSftpAccount(program, server, serverIni);

  const TMyIniFIle shop = TMyIniFIle::Snapshot(shopIni);
  shop.ReadVersion("Global", "Client_Version", s.ClientVersion, TVersion{2, 0, 0, ""});
  s.DialUpPassword = shop.ReadString("Net", "DialUp_Password", "");
  s.Proxy = shop.ReadString("Net", "Proxy_Address", "");
  s.UseProxy = shop.ReadBool("Net", "Proxy_Enabled", false);
  s.Passive = shop.ReadBool("Net", "Proxy_Passive", false);
  s.HTTPPort = shop.ReadString("Net", "Proxy_HTTP_Port", "");
  s.FTPPort = shop.ReadString("Net", "Proxy_FTP_Port", "");
  s.DialUpUserName = shop.ReadString("Net", "DialUp_UserName", "");
  s.DialUpEnabled = shop.ReadBool("Net", "DialUp_Enabled", true);
  s.AutoDial = shop.ReadBool("Net", "AutoDial", true);
  s.DialUpName = shop.ReadString("Net", "DialUp_Name", "");

  s.AccessLoaded = true;
  program.Trace("FTP_Server = " + s.FTPServer);
  program.Trace("FTP_Path = " + s.FTPRemotePath);
}
