#pragma once

#include <memory>
#include <string>

#include "secure/crypto_component.h"
#include "transfer/ftp_transfers.h"

class TLinkCommand;
class TMyLog;

// The secure session of a run: agrees a session key with the shop's web server before the
// first command and drops it at the end, and encrypts and decrypts the files the transfers
// move under it. The crypto component is created on the first handshake and kept.
class TSecureSession : public TTransferCrypto, public TRunSecurity {
 public:
  TSecureSession(TLinkCommand& link, TFtpTransfers& transfers, TMyLog& log);

  std::unique_ptr<TCryptoComponent> CryptoComponent;
  // Where the handshake tells its log lines (the run's stream). None: straight into the log.
  TRunEventSink* RunEvents = nullptr;

  // Never raises for a failure of the exchange (code and message say what failed); a component
  // that cannot be created raises EComponentError.
  bool OpenSecureSession(int& code, std::string& message) override;
  bool CloseSecureSession() override;
  bool GetServerPublicKey();

  // TTransferCrypto: 106 without a component.
  int EncryptFile(const std::string& source, const std::string& target,
                  const std::string& remoteName) override;
  int DecryptFile(const std::string& source, const std::string& target,
                  const std::string& remoteName) override;
  std::string CryptoErrorText(int code) override;
  std::string LastRefusal() const override { return refusal_; }

  // The check text the server must echo after "OK ": the local date and time, " - " and a
  // random number, at most 50 characters of the wire's code page.
  static std::string MakeCheckText();

 private:
  void CreateComponent();
  int Make(int operation, std::string text1, std::string text2, std::string text3, int number = 0);
  // Keeps what the server refused the transfer with; true when it was done.
  bool Moved(const TTransferOutcome& outcome);
  // Steps after the public key: make the key, send it, have it accepted.
  int Handshake(std::string& message);
  int CryptFile(int operation, const std::string& source, const std::string& target,
                const std::string& remoteName);
  void LogLine(const std::string& text);
  // Through RunEvents where the run has a stream; into the log otherwise.
  void Tell(const TRunEvent& event);

  TLinkCommand& link_;
  TFtpTransfers& transfers_;
  TMyLog& log_;
  std::string refusal_;  // of the last handshake's failed transfer
};
