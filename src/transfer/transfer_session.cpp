#include "transfer/transfer_session.h"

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
  if (Observer) Observer->Progress(kind, value, total, fileName, sent);
}

bool TTransferSession::AutoContinue() const {
  return Settings ? Settings->AutoContinue() : true;
}

int TTransferSession::ConnectionTimeout() const {
  return Settings ? Settings->ConnectionTimeout() : 600;
}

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
  if (!DialUp || !DialUp->Available()) return true;
  return DialUp->ConnectDialUp(profile, attempts);
}

bool TTransferSession::Encrypting(bool encrypt) const {
  return encrypt && context_.SecureTransfer() && Crypto != nullptr;
}
