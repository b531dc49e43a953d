#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/memory_stream.h"
#include "net/remote_client.h"
#include "net/tcpip.h"

enum t_ftp_mode : std::uint8_t { tftp_download = 0, tftp_upload = 1, tftp_getdir = 2 };

class T_FTP;
using TDataTransferProc = std::function<void(T_FTP& Sender, t_ftp_mode mode, int bytes)>;
using TFTPActionCompleteProc = std::function<void(T_FTP& Sender, t_ftp_mode mode)>;
using TNotifyEvent = std::function<void(T_FTP& Sender)>;

// What the scheme of an FTP server address asks for: "ftpes://" TLS after AUTH TLS on the
// ordinary connection, "ftps://" TLS from the first byte (port 990), "ftp://" or none plain.
enum class TFtpSecurity { None, Explicit, Implicit };
// Removes the scheme from address and tells what it asks for; an address without one is plain.
TFtpSecurity TakeFtpScheme(std::string& address);

inline constexpr const char* kDefaultFtpPassword = "tranzo@localhost";

// The name or password the client logs in with: "anonymous" stands for an empty one.
inline std::string FtpLoginName(const std::string& value) {
  return value.empty() ? "anonymous" : value;
}

// FTP client. Its operations are requests: Download and Upload take the remote path, the
// stream the data come from or go to and an optional progress observer, and return the
// result or raise; the file travels in image mode over a passive or an active data
// connection. The inherited connection is the control connection; the data connection is
// DataSocket. The published URI, Mode, Stream and events remain for Action, which runs one
// request on them and reports it through OnActionComplete once it has returned.
class T_FTP : public T_TcpIp, public TRemoteClient {
 public:
  T_FTP();
  ~T_FTP() override;

  // Published.
  std::uint16_t Port = 21;
  std::string Username = "ftp";
  std::string Password = kDefaultFtpPassword;
  std::string Proxy;  // "host:port" (any form ParseURL takes); no port: a direct connection
  std::string URI;    // remote path of the file
  bool Passive = true;
  t_ftp_mode Mode = tftp_download;
  bool Async = false;  // blocks move on socket notifications delivered by the pump
  TDataTransferProc OnDataReceived;
  TDataTransferProc OnDataSent;
  TFTPActionCompleteProc OnActionComplete;
  TNotifyEvent OnBeforeSend;

  // Public state.
  int ReplyCode = 0;
  std::string ReplyText;  // first line of the last reply from its fifth character on
  int& ControlSocket = Socket;
  int DataSocket = -1;
  std::uint16_t DataPort = 0;
  t_ftp_mode CurrentMode = tftp_download;
  long long Size = 0;
  bool Busy = false;
  bool ForcedAbort = false;
  std::vector<std::string> Listing;
  TMemoryStream ListingStream;

  // Logs out first when the name differs (exact comparison).
  void SetHostname(const std::string& name);

  void Action() override;
  void Login() override;
  void Logout() override;
  void SendCommand(const std::string& line) override;
  void WndProc(TMessage& message) override;

  // Makes sure the control connection is there and answers: one that does not answer NOOP is
  // closed and the client logs in afresh.
  void CheckConnectionOrLogin() override;
  // RETR remotePath into sink (normally a stream receiving into its target's pending file;
  // committing it is the caller's business). An empty path transfers nothing.
  // More data than SIZE announced, or without an answer to SIZE more than
  // Limits.DownloadBytes or maxBytes, fail the download with ELimitExceeded; the bounds
  // count the whole file, bytes held from before included. With resumable, what the sink
  // holds of an unchanged file (same SIZE and MDTM) is continued with REST; a continued file
  // that does not end at the announced size fails.
  TFtpTransferResult Download(const std::string& remotePath, TMemoryStream& sink,
                              TFtpProgress* progress = nullptr, long long maxBytes = kNoBound,
                              TFtpResumable* resumable = nullptr) override;
  // STOR the whole of source (from its start) as remotePath. ContinueBroken follows an
  // attempt that broke off mid-file: where the server announces REST STREAM in FEAT and holds
  // a shorter file under the name (SIZE), the rest is sent after REST. With StoredSize the
  // upload ends with CheckStoredSize; where commands go grouped its SIZE goes with the end of
  // the data.
  TFtpTransferResult Upload(TMemoryStream& source, const std::string& remotePath,
                            TFtpProgress* progress = nullptr,
                            TUploadStart start = TUploadStart::FromStart,
                            TUploadCheck check = TUploadCheck::None) override;
  // After an upload: a server that answers SIZE for remotePath with another size than the
  // file's has not stored it whole (EProtocolError); one that does not answer is believed.
  void CheckStoredSize(const std::string& remotePath, long long size) override;
  void GetDir(const std::string& path);
  void Delete(const std::string& name) override;
  void ChangeDir(const std::string& path);
  void MakeDir(const std::string& path);
  // Creates every missing folder of path ("a/b/", "\a\b", "/a/b"), then returns to "/".
  void MakeDirPath(const std::string& path) override;
  void Noop() override;
  bool IsConnected() const override { return Connected; }
  // SIZE; EProtocolError when the reply names no size.
  long long RemoteSize(const std::string& remotePath) override;
  bool RefusedAsMissing() const override { return ReplyCode == 550 || ReplyCode == 553; }
  std::string LastReplyText() const override { return ReplyText; }
  void Abort();
  // False when the connection no longer answers (a running transfer is aborted first).
  bool CheckConnection();
  // Reads one reply (all its lines) into ReplyCode and ReplyText; EProtocolError from 400 on.
  void ReadReply();
  // Sends one command line and reads its reply.
  void Command(const std::string& line);

 protected:
  void AcceptWaitPass() override;

 private:
  // Protected data connections move synchronously: a block must not be read by a notification
  // in the middle of the handshake.
  bool AsyncData() const { return Async && !dataTls_; }
  class TTransferScope;
  class TEventRelay;

  // A reply read ahead of the step that uses it.
  struct TReply {
    int code = 0;
    std::string text;
  };

  void CloseAll();
  bool GroupsCommands() const;
  std::vector<TReply> CommandGroup(const std::vector<std::string>& lines);
  void SendGroup(const std::vector<std::string>& lines);
  TReply ReadGroupedReply();
  void RunDownload(const std::string& remotePath, long long maxBytes, TFtpResumable* resumable);
  bool AskAboutFile(const std::string& remotePath, bool resumable);
  bool AskForSize(const std::string& remotePath);
  bool TakeSize(const TReply& reply);
  std::string AskForModified(const std::string& remotePath);
  long long HeldOf(const std::string& remotePath, TFtpResumable& resumable);
  void AskToContinue(TFtpResumable& resumable);
  static void DropHeldQuietly(TFtpResumable& resumable);
  void CheckContinuedWhole() const;
  long long Received() const { return resumedAt_ + moved_; }
  void BoundDownload(bool sizeKnown, long long maxBytes);
  void CheckDownloadBound(int received) const;
  void RunUpload(const std::string& remotePath, long long from);
  void StoreGrouped(const std::string& remotePath);
  void WaitForFinalReplyAndSize(const std::string& remotePath);
  TReply AwaitLateReply();
  bool TakeToldSize(const std::string& remotePath, bool& sized);
  long long StoredPart(const std::string& remotePath);
  bool ContinuesUploads();
  bool AskToContinueUpload(long long from);
  void Store(const std::string& remotePath);

  void Moved(int bytes);
  bool WaitEnds() const override { return Konec || ForcedAbort; }
  void MakeFolderAndEnter(const std::string& component);
  void AskForTls(const std::string& host);
  void SecureDataConnection();
  void ReadWholeReply();
  void ReceiveFile();
  void GivingUpOnALostPeer(const std::function<void()>& dataPhase);
  void GiveUpConnection();
  void CheckNotBusy() const;
  void LoginIfNeeded();
  void SingleCommand(const std::string& line);
  void OpenDataConnection();
  void OpenPassiveDataConnection();
  void TakePassiveReply();
  void OpenActiveDataConnection();
  void AcceptDataConnection();
  bool ReadChunk();
  bool SendChunk(int& n);
  int SendFileBlock(int fd);
  bool TakeAcceptedConnection();
  void finish_download();
  void finish_upload(bool wait);
  void finish_getDir();
  void WaitForFinalReply();
  void ReadFinalReplyNotified();
  void RegisterDataSocket();

  // The request being served: its stream, its observer and what crossed so far.
  TMemoryStream* data_ = nullptr;
  TFtpProgress* progress_ = nullptr;
  long long moved_ = 0;
  long long resumedAt_ = 0;  // where a continued transfer started
  std::string replyLines_;   // every line of the last reply
  // The reply to a PASV sent together with the commands before it, until the data connection
  // is opened on it.
  std::optional<TReply> passiveReply_;
  std::string modified_;  // what MDTM told of the file being downloaded ("" when it did not)
  // An upload whose SIZE goes with the end of its data (the path; "" for none), and SIZE's
  // reply when the server gave it after the upload was complete, until the next command.
  std::string sizeAtEnd_;
  struct TToldSize {
    std::string path;
    TReply reply;
  };
  std::optional<TToldSize> toldSize_;
  // Whether the server continues uploads (REST STREAM), asked once per login.
  enum class TAnswer { Unknown, Yes, No };
  TAnswer restStream_ = TAnswer::Unknown;
  // What the running download may bring (kNoBound: anything), and why, for the error.
  long long bound_ = kNoBound;
  std::string boundReason_;
  std::vector<char> fileBlock_;  // a block of a file sent from disk
  bool inChunk_ = false;         // a block is being read or sent
  bool dataEnded_ = false;       // the data connection gave its last, empty read
  bool dataTls_ = false;         // data connections are protected (PROT P)
  std::string tlsHost_;          // the server's name the certificates are checked against
};
