#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/remote_client.h"
#include "net/sftp_packet.h"
#include "net/ssh_host_key.h"
#include "net/tcpip.h"

class TPendingFile;

// What a transfer reports as its blocks go: the bytes of the last block and of the whole
// transfer so far (a resumed transfer counts from where it resumed).
class TSftpProgress {
 public:
  virtual ~TSftpProgress() = default;
  // The size of the whole file is known and the first block is about to move.
  virtual void Starting(std::uint64_t size) { (void)size; }
  virtual void Moved(std::uint64_t block, std::uint64_t total) = 0;
};

// Who logs in and how the server is recognised.
struct TSftpLogin {
  std::string Username;
  std::string Password;        // password (or keyboard-interactive) login; empty: not tried
  std::string KeyFile;         // a private key file (native path); empty: none
  std::string KeyPassphrase;   // the key's passphrase when it has one
  bool UseAgent = true;        // an SSH agent, when SSH_AUTH_SOCK names one
  std::string KnownHostsFile;  // OpenSSH known_hosts (native path); empty or missing: none
  std::string HostKeyPins;     // fingerprints, as kSshHostKeyPinKey holds them
};

// The SFTP client: one SSH connection (libssh, in non-blocking mode, so that every wait is the
// component's own polled, abortable wait: Konec, the pump, Limits) with one channel on which
// the client speaks SFTP version 3 itself. Reads and writes keep many requests in flight,
// which is what makes SFTP fast, near or far; the bytes in flight are bounded.
// Operations log in when not connected. Remote paths are as the server takes them: relative
// ones from the folder the login starts in. A refusal of the server is EProtocolError
// ("SFTP", status, Czech message with the status); a lost connection EConnectionError (the
// client is then disconnected and logs in anew on the next operation); a limit ETCPIPTimeout
// or ELimitExceeded.
class TSftpClient : public T_TcpIp, public TRemoteClient {
 public:
  TSftpClient();
  ~TSftpClient() override;

  TSftpLogin Credentials;
  // Asked when nobody vouched for the key of a server met for the first time (never for a
  // changed key), with the refusal that names its fingerprint: true trusts the key, which is
  // then stored in Credentials.KnownHostsFile. Unset: the key is refused.
  std::function<bool(const ESshHostKeyRefused& refusal)> OnUnknownHostKey;

  // Connects to Hostname (port ConnectPort, 22 unless written), checks the server's key,
  // logs in and opens the SFTP channel. ESshHostKeyRefused for a key nobody vouched for.
  void Login() override;
  void Logout() override;
  bool IsConnected() const override { return Connection.Connected; }
  void CheckConnectionOrLogin() override { EnsureLoggedIn(); }
  void Noop() override;
  // The key the server presented at the last login (also when it was refused).
  const std::optional<TSshHostKey>& PresentedHostKey() const { return presented_; }

  // Appends the remote file to sink from the byte offset from on (from = sink.Size() resumes a
  // kept partial file); never more than the size the server announced. Returns the bytes
  // received.
  std::uint64_t Download(const std::string& remotePath, TPendingFile& sink,
                         TSftpProgress* progress = nullptr, std::uint64_t from = 0);
  // Sends the local file (native path) from the byte offset from on; from = 0 replaces the
  // remote file, otherwise it is continued at that offset. Returns the bytes sent.
  std::uint64_t Upload(const std::string& localPath, const std::string& remotePath,
                       TSftpProgress* progress = nullptr, std::uint64_t from = 0);
  // The transfer commands' requests: the whole file, received into or sent from the stream.
  // A download continues what resumable holds of the unchanged remote file (same size and
  // modification time); an upload after a broken one continues a shorter remote file.
  TFtpTransferResult Download(const std::string& remotePath, TMemoryStream& sink,
                              TFtpProgress* progress = nullptr, long long maxBytes = kNoBound,
                              TFtpResumable* resumable = nullptr,
                              const TNextTransferQuery& next = {}) override;
  TFtpTransferResult Upload(TMemoryStream& source, const std::string& remotePath,
                            TFtpProgress* progress = nullptr,
                            TUploadStart start = TUploadStart::FromStart,
                            TUploadCheck check = TUploadCheck::None) override;
  void CheckStoredSize(const std::string& remotePath, long long size) override;
  void Delete(const std::string& remotePath) override;
  void MakeDir(const std::string& remotePath);
  // Every missing folder of the path, as T_FTP::MakeDirPath does.
  void MakeDirPath(const std::string& remotePath) override;
  // The remote file's size; EProtocolError with the status when there is none.
  std::uint64_t Size(const std::string& remotePath);
  // False only when the server says there is no such file or folder.
  bool Exists(const std::string& remotePath);
  long long RemoteSize(const std::string& remotePath) override {
    return static_cast<long long>(Size(remotePath));
  }
  bool RefusedAsMissing() const override;
  // The server answers each request with a status only: there is no text to show.
  std::string LastReplyText() const override { return {}; }

 private:
  struct TSession;
  struct TSource;
  struct TWait;
  // The remote file from the byte offset from on, block by block to write; at most what the
  // server announced, or without an announcement Limits.DownloadBytes, and at most maxBytes.
  std::uint64_t Receive(const std::string& remotePath,
                        const std::function<void(const char*, std::size_t)>& write,
                        TSftpProgress* progress, std::uint64_t from, long long maxBytes,
                        TFtpResumable* resumable = nullptr);
  // A partial download's bytes let go when the disk does not take them.
  static void DropHeldQuietly(TFtpResumable& resumable);
  // What identifies the remote file a partial download belongs to; "" when the server does
  // not tell its size and modification time.
  std::string FileStamp(const std::string& remotePath, bool described, std::uint64_t size,
                        unsigned long mtime) const;
  std::uint64_t Send(TSource& source, const std::string& remotePath, TSftpProgress* progress,
                     std::uint64_t from);
  // Bytes in flight at most: less under a speed limit, so that the line is not flooded ahead.
  std::size_t InFlightBudget() const;

  // Runs a libssh call until it no longer answers again, waiting on the socket in between.
  template <class Step>
  int Await(Step step, int again, const char* what);
  // One step of a wait: a stop, the socket for a moment, the pump, the limits.
  void Pause(TWait& wait);
  void EnsureLoggedIn();
  void Handshake();
  std::string SecuredDescription() const;
  void CheckHostKey();
  void Authenticate();
  void AuthenticateWithAgent(int methods, bool& done);
  void AuthenticateWithKey(bool& done);
  void AuthenticateWithPassword(int methods, bool& done);
  void OpenSftp();
  // The channel: requests queued, bytes moved both ways as far as nothing has to wait, whole
  // replies taken off what came.
  std::uint32_t NextId() { return nextId_++; }
  void Queue(const TSftpRequest& request);
  void Queue(std::string bytes);
  bool Shuttle();
  // limits: the reply answers limits@openssh.com.
  TSftpReply AwaitReply(const char* what, bool limits = false);
  // Sends a request and waits for the reply that answers it.
  TSftpReply Call(const TSftpRequest& request, std::uint32_t id, const char* what);
  // A status other than OK as the operation's failure; any other reply as a malformed one.
  void ExpectOk(const TSftpReply& reply, const std::string& doing);
  // A reply that is not the one the request asks for: its failure, or a malformed reply.
  [[noreturn]] void RaiseUnexpected(const TSftpReply& reply, const std::string& doing);
  std::string Open(const std::string& path, std::uint32_t flags, const std::string& doing);
  void Close(const std::string& handle, const std::string& doing);
  // The server's refusal (status) of the operation doing ("Soubor x nelze stáhnout").
  [[noreturn]] void RaiseStatus(std::uint32_t status, const std::string& doing);
  [[noreturn]] void RaiseSessionError(const std::string& doing);
  bool ConnectionLost() const;
  // False when the server says there is no such file or folder; attrs: what it told.
  bool Stat(const std::string& remotePath, TSftpAttrs* attrs, const std::string& doing);
  void ReportProgress(TSftpProgress* progress, std::uint64_t block, std::uint64_t total);
  void Drop();

  std::unique_ptr<TSession> ssh_;
  std::optional<TSshHostKey> presented_;
  std::string server_;        // as known_hosts names it ("host" or "[host]:port")
  int lastStatus_ = 0;        // the status of the last refused request (0: none)
  std::uint32_t nextId_ = 1;  // of the next request
  // What one read or write request moves, as large as the server takes.
  std::uint32_t readBlock_ = 0;
  std::uint32_t writeBlock_ = 0;
};
