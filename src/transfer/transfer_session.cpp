#include "transfer/transfer_session.h"

#include "log/log_writers.h"
#include "log/my_log.h"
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

void TTransferSession::ApplyAddress(const TFtpAddress& address) {
  if (ftp_.Connected && (FtpLoginName(ftp_.Username) != FtpLoginName(address.UserName) ||
                         FtpLoginName(ftp_.Password) != FtpLoginName(address.Password)))
    ftp_.Logout();
  ftp_.SetHostname(address.Host);
  ftp_.TlsPins = soubor_.TlsPins;
  ftp_.Username = address.UserName;
  ftp_.Password = address.Password;
}

void TTransferSession::LogServer(const std::string& host, const std::string& proxy) {
  LogLine("Server: " + host);
  LogLine("Proxy : " + proxy);
}

void TTransferSession::ShowCryptoError(bool encrypting, const std::string& file, int code) {
  context_.Ui().MessageBox(
      std::string(encrypting ? "Chyba při šifrování souboru " : "Chyba při dešifrování souboru ") +
          file + ".\r\nChybové hlášení: " + Crypto->CryptoErrorText(code),
      kRunMessageCaption, UiHost::Buttons::Ok, UiHost::Icon::Error);
}

void TTransferSession::Status(const std::string& text) {
  context_.Ui().SetStatusText(text);
}

void TTransferSession::LogLine(const std::string& text) {
  context_.LogLine(text);
}

void TTransferSession::LogAdd(const std::string& text) {
  context_.Log().Add(EscapeHtml(text));
}

void TTransferSession::Progress(TProgressKind kind, long long value, long long total,
                                const std::string& fileName, bool sent) {
  if (Services.OnProgress) Services.OnProgress(kind, value, total, fileName, sent);
}

bool TTransferSession::AutoContinue() const {
  return Services.AutoContinue ? Services.AutoContinue() : true;
}

int TTransferSession::ConnectionTimeout() const {
  return Services.ConnectionTimeout ? Services.ConnectionTimeout() : 600;
}

int TTransferSession::Connections() const {
  return Services.Connections ? Services.Connections() : 1;
}

bool TTransferSession::StopRequested() {
  return context_.AbortRequested();
}

std::unique_ptr<T_FTP> TTransferSession::NewConnection() const {
  auto ftp = std::make_unique<T_FTP>();
  ftp->Limits = ftp_.Limits;
  ftp->Port = ftp_.Port;
  ftp->CekatNaSocket = ftp_.CekatNaSocket;
  ftp->Passive = ftp_.Passive;
  ftp->Proxy = ftp_.Proxy;
  ftp->TlsPins = soubor_.TlsPins;
  if (ftp_.OnTrace)
    ftp->OnTrace = [](const std::string& text, int level) { TraceLine(text, level); };
  return ftp;
}

bool TTransferSession::Encrypting(bool encrypt) const {
  return encrypt && context_.SecureTransfer() && Crypto != nullptr;
}
