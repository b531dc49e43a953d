/*
 * Points a session at the server an address names and gives the transfers their access to the run
 * around them. ApplyAddress picks the FTP or SFTP client, loads the login into it and aims guard_,
 * through which Client() reaches it; before the first call guard_ leads to ftp_ with no record to
 * consult. The SFTP client takes its limits and events from ftp_, so ftp_ has to be set up first.
 * Where Run, DialUp or Settings is null, the helpers fall back to fixed answers.
 */
#include "transfer/transfer_session.h"

#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/workspace_path.h"
#include "util/html_sanitizer.h"

TFtpSite TTransferSession::Site() const {
  return {soubor_.FTPServer, soubor_.FTPRemotePath, soubor_.UserName, soubor_.Password};
}

std::string TTransferSession::ProxyString() const {
  return FtpProxyString(soubor_.Proxy, soubor_.UseProxy, soubor_.FTPPort);
}

std::string TTransferSession::Resolve(const std::string& name) const {
  return ResolvePath(WorkspacePath ? *WorkspacePath : std::string(), name);
}

TTransferSession::~TTransferSession() = default;

void TTransferSession::ApplyAddress(const TFtpAddress& address) {
  std::string server = address.Host;
  // The scheme test works on a copy that it may change; what it leaves in server is the host for
  // SFTP, while the FTP client below gets address.Host as written.
  if (TakeSftpScheme(server)) {
    ApplySftpAddress(server, address);
    AimGuard(address);
    return;
  }
  client_ = &ftp_;
  // The comparison needs the old credentials, so it comes before they are overwritten. Both sides
  // go through FtpLoginName, so two spellings it maps to the same login keep the connection.
  if (ftp_.Connection.Connected &&
      (FtpLoginName(ftp_.Account.Username) != FtpLoginName(address.UserName) ||
       FtpLoginName(ftp_.Account.Password) != FtpLoginName(address.Password)))
    ftp_.Logout();
  ftp_.SetHostname(address.Host);
  ftp_.Peer.TlsPins = soubor_.TlsPins;
  ftp_.Account.Username = address.UserName;
  ftp_.Account.Password = address.Password;
  AimGuard(address);
}

// Runs after client_ is set, because the guard is given the client it points to at that moment.
void TTransferSession::AimGuard(const TFtpAddress& address) {
  std::string server = address.Host;
  if (TakeSftpScheme(server)) {
    guard_.Aim(*client_, TLoginRefusals::Identity("sftp", server, 22, address.UserName),
               LoginRefusals);
    return;
  }
  TFtpSecurity security = TFtpSecurity::None;
  try {
    security = TakeFtpScheme(server);
  } catch (const ETcpIpError&) {
    // The client refuses such an address before it connects: nothing to guard.
  }
  // Implicit TLS with the port left at 21 is recorded under 990, while a port such as 2121 is
  // kept. A port written in the address itself takes precedence over this default in Identity.
  const std::uint16_t port =
      security == TFtpSecurity::Implicit && ftp_.Account.Port == 21 ? 990 : ftp_.Account.Port;
  guard_.Aim(*client_,
             TLoginRefusals::Identity("ftp", server, port, FtpLoginName(address.UserName)),
             LoginRefusals);
}

void TTransferSession::ApplySftpAddress(const std::string& server, const TFtpAddress& address) {
  // Created once and reused by later SFTP addresses, so an open connection can serve several
  // files.
  if (!sftp_) sftp_ = std::make_unique<TSftpClient>();
  TSftpClient& sftp = *sftp_;
  // Copied at every address, so changes made to ftp_ since the last one reach the SFTP client too.
  sftp.Events.Pump = ftp_.Events.Pump;
  sftp.Events.OnTrace = ftp_.Events.OnTrace;
  sftp.Events.OnLoggedIn = ftp_.Events.OnLoggedIn;
  sftp.Events.OnSecured = ftp_.Events.OnSecured;
  sftp.Limits = ftp_.Limits;
  TSftpLogin login;
  login.Username = address.UserName;
  login.Password = address.Password;
  login.KeyFile = soubor_.SftpKeyFile;
  login.KeyPassphrase = soubor_.SftpKeyPassphrase;
  login.KnownHostsFile = NativePath(ExpandToProgramFolder(kKnownHostsFileName));
  login.HostKeyPins = soubor_.SftpHostKeyPins;
  // A different host or key file also ends the connection here, not only a different user or
  // password. The test has to precede the assignments below, which replace the values it compares.
  if (sftp.Connection.Connected &&
      (sftp.Peer.Hostname != server || sftp.Credentials.Username != login.Username ||
       sftp.Credentials.Password != login.Password || sftp.Credentials.KeyFile != login.KeyFile))
    sftp.Logout();
  sftp.Peer.Hostname = server;
  sftp.Credentials = std::move(login);
  // Cleared first, so a handler from an earlier address does not remain once HostKeyTrust is gone.
  sftp.OnUnknownHostKey = nullptr;
  if (HostKeyTrust)
    sftp.OnUnknownHostKey = [this](const ESshHostKeyRefused& refusal) {
      return AskToTrust(refusal);
    };
  client_ = &sftp;
}

// The refusal and the operator's answer both go to the log. The returned answer decides whether
// the client accepts the key.
bool TTransferSession::AskToTrust(const ESshHostKeyRefused& refusal) {
  LogLine(refusal.Message());
  const TSshHostKey& key = refusal.Key;
  const bool trusted = HostKeyTrust->TrustHostKey(
      "Server " + key.Host + " předložil klíč SSH, který zatím nikdo neověřil.\r\n\r\n" +
      "Otisk SHA-256 klíče " + key.Type + ":\r\n" + key.FingerprintTexts() + "\r\n\r\n" +
      "Ověřte otisk u správce serveru. Důvěřujete tomuto klíči? Bude uložen do souboru " +
      kKnownHostsFileName + " a příště přijat bez ptaní.");
  LogLine(trusted ? std::string("Obsluha klíči důvěřuje; byl uložen do souboru ") +
                        kKnownHostsFileName + "."
                  : std::string("Obsluha klíči nedůvěřuje."));
  return trusted;
}

void TTransferSession::AbortClients() {
  ftp_.Konec = true;
  if (sftp_) sftp_->Konec = true;
}

void TTransferSession::LogoutClients() {
  for (T_TcpIp* client : {static_cast<T_TcpIp*>(&ftp_), static_cast<T_TcpIp*>(sftp_.get())}) {
    if (!client) continue;
    // Each client has its own try block, so a connection error while one logs out does not keep
    // the other from doing so.
    try {
      client->Logout();
    } catch (const ETcpIpError& e) {
      DebugLog("Logout: " + e.Message());
    }
  }
}

void TTransferSession::LogServer(const std::string& host, const std::string& proxy) {
  LogLine("Server: " + host);
  LogLine("Proxy : " + proxy);
}

// Crypto must be attached, since its text for the code is fetched without a check.
std::string TTransferSession::ShowCryptoError(bool encrypting, const std::string& file, int code) {
  const std::string head =
      std::string(encrypting ? "Chyba při šifrování souboru " : "Chyba při dešifrování souboru ") +
      file + ".";
  const std::string reason = "Chybové hlášení: " + Crypto->CryptoErrorText(code);
  context_.Ui().MessageBox(head + "\r\n" + reason, kRunMessageCaption, UiHost::Buttons::Ok,
                           UiHost::Icon::Error);
  return head + " " + reason;
}

void TTransferSession::Publish(const TRunEvent& event) {
  if (RunEvents)
    RunEvents->Publish(event);
  else
    WriteToRun(context_, event);
}

bool TTransferSession::AutoContinue() const {
  return Settings ? Settings->AutoContinue() : true;
}

int TTransferSession::ConnectionTimeout() const {
  return Settings ? Settings->ConnectionTimeout() : 600;
}

// Without a run control this returns at once, so a caller's wait between attempts becomes no wait.
void TTransferSession::Pause(long long seconds) {
  if (Run) Run->Pause(seconds);
}

void TTransferSession::RequestStop(bool value) {
  if (Run) Run->RequestStop(value);
}

bool TTransferSession::DialUpConnected() {
  return DialUp && DialUp->IsDialUpConnected();
}

bool TTransferSession::Redial(std::string& profile, int attempts) {
  // True here means "go on", not that a line was dialled.
  if (!DialUp || !DialUp->Available()) return true;
  return DialUp->ConnectDialUp(profile, attempts);
}

int TTransferSession::Connections() const {
  return Settings ? Settings->Connections() : 1;
}

bool TTransferSession::StopRequested() {
  return context_.AbortRequested();
}

// Host, user and password are not copied, so the caller has to set them before logging in.
std::unique_ptr<T_FTP> TTransferSession::NewConnection() const {
  auto ftp = std::make_unique<T_FTP>();
  ftp->Limits = ftp_.Limits;
  ftp->Account.Port = ftp_.Account.Port;
  ftp->Reading.CekatNaSocket = ftp_.Reading.CekatNaSocket;
  ftp->Account.Passive = ftp_.Account.Passive;
  ftp->Account.Proxy = ftp_.Account.Proxy;
  ftp->Peer.TlsPins = soubor_.TlsPins;
  ftp_.SendAheadMemory();
  ftp->ShareSendAheadMemory(ftp_);
  if (ftp_.Events.OnTrace)
    ftp->Events.OnTrace = [](const std::string& text, int level) { TraceLine(text, level); };
  return ftp;
}

// All three must hold: the command asks for encryption, the run is secure and a component is
// attached. Otherwise the file travels as it is.
bool TTransferSession::Encrypting(bool encrypt) const {
  return encrypt && context_.SecureTransfer() && Crypto != nullptr;
}
