#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/ftp_control.h"
#include "net/ftp_data.h"
#include "net/ftp_send_ahead.h"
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

// Where and how an FTP client logs in.
struct TFtpAccount {
  std::uint16_t Port = 21;
  std::string Username = "ftp";
  std::string Password = kDefaultFtpPassword;
  std::string Proxy;  // "host:port" (any form ParseURL takes); no port: a direct connection
  bool Passive = true;
};

// The request that Action (or GetDir) runs.
struct TFtpRequest {
  std::string URI;  // remote path of the file
  t_ftp_mode Mode = tftp_download;
  bool Async = false;  // blocks move on socket notifications delivered by the pump
};

// What Action reports while and after it runs.
struct TFtpActionEvents {
  TDataTransferProc OnDataReceived;
  TDataTransferProc OnDataSent;
  TFTPActionCompleteProc OnActionComplete;
  TNotifyEvent OnBeforeSend;
};

// What the server's last answers told.
struct TFtpLastAnswer {
  int ReplyCode = 0;
  std::string ReplyText;  // first line of the last reply from its fifth character on
  long long Size = 0;     // what the last SIZE told (0: nothing)
  std::vector<std::string> Listing;
  TMemoryStream ListingStream;
};

// The transfer in progress, if any.
struct TFtpTransferState {
  int DataSocket = -1;
  std::uint16_t DataPort = 0;
  t_ftp_mode CurrentMode = tftp_download;
  bool Busy = false;
  bool ForcedAbort = false;
};

// The FTP session: login (directly or through an FTP proxy), the protection of the control
// connection, what the server is known to support, the single commands, and the transfers,
// each served by an object of its own (TFtpDownload, TFtpUpload) over a data connection of its
// own (TFtpDataConnection) and the control channel (TFtpControl) that knows which replies it
// still owes. Download and Upload (written beside their transfer objects, in ftp_download.cpp
// and ftp_upload.cpp) take the remote path, the stream the data come from or go
// to and an optional progress observer, and return the result or raise. Request, Stream
// and ActionEvents remain for Action and GetDir (ftp_action.cpp), which run one request on
// them and report it through OnActionComplete once it has returned.
class T_FTP : public T_TcpIp, public TRemoteClient {
 public:
  T_FTP();
  ~T_FTP() override;

  // Where and how to log in, set before Login.
  TFtpAccount Account;
  // The request Action and GetDir run.
  TFtpRequest Request;
  // How Action reports its request.
  TFtpActionEvents ActionEvents;
  // The servers that take no commands sent ahead, kept in Limits.SendAheadFile; one memory
  // for the connections of a run (a further connection takes this one's).
  std::shared_ptr<TSendAheadMemory> SendAheadMemory();
  void ShareSendAheadMemory(const T_FTP& other) { sendAhead_ = other.sendAhead_; }

  // Public state.
  TFtpLastAnswer Last;
  TFtpTransferState Transfer;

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
  // Limits.DownloadBytes or maxBytes, fail the download with ELimitExceeded; fewer than SIZE
  // (or the transfer's 150 reply) announced fail it whatever the final reply says. The bounds
  // count the whole file, bytes held from before included. With resumable, what the sink
  // holds of an unchanged file (same SIZE and MDTM) is continued with REST. Where commands
  // are sent ahead, next's first commands go once the data have ended, before the final reply
  // (with its RETR for a Fresh one).
  TFtpTransferResult Download(const std::string& remotePath, TMemoryStream& sink,
                              TFtpProgress* progress = nullptr, long long maxBytes = kNoBound,
                              TFtpResumable* resumable = nullptr,
                              const TNextTransferQuery& next = {}) override;
  // STOR the whole of source (from its start) as remotePath. ContinueBroken follows an
  // attempt that broke off mid-file: where the server announces REST STREAM in FEAT and holds
  // a shorter file under the name (SIZE), the rest is sent after REST. With StoredSize the
  // upload ends with the check of CheckStoredSize; where commands are sent ahead its SIZE
  // goes with the end of the data. Unlike a download, an upload lets nothing of the next
  // transfer go before its final reply: until the server has taken the end of the data the
  // transfer still runs there, and some servers answer commands meanwhile (ProFTPD refuses a
  // PASV then, "450 ... data transfer in progress", ahead of the transfer's reply) or act on
  // them (pyftpdlib's PASV closes the data connection being received).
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
  bool IsConnected() const override { return Connection.Connected; }
  // SIZE; EProtocolError when the reply names no size.
  long long RemoteSize(const std::string& remotePath) override;
  bool RefusedAsMissing() const override { return Last.ReplyCode == 550 || Last.ReplyCode == 553; }
  std::string LastReplyText() const override { return Last.ReplyText; }
  void Abort();
  // False when the connection no longer answers (a running transfer is aborted first).
  bool CheckConnection();
  // Reads one reply (all its lines) into ReplyCode and ReplyText; EProtocolError from 400 on.
  // It is the reply owed to the last command sent.
  void ReadReply();
  // Sends one command line and reads its reply.
  void Command(const std::string& line);

  // Whether commands go to this server ahead of the replies to those before them: in passive
  // mode over IPv4 without an FTP proxy (which answers PASV itself, ahead of the replies it
  // still relays), unless [FTP] SendAhead is off or the server is known to mishandle them.
  bool SendsAhead();
  // The server's address as the memory of SendAheadMemory knows it.
  std::string ServerKey() const;

 protected:
  void AcceptWaitPass() override;

 private:
  friend class TFtpDataConnection;
  friend class TFtpDownload;
  friend class TFtpUpload;
  friend class TFtpRunning;

  // However a request ends, it leaves no abort flag behind for the commands after it.
  class TRequestScope {
   public:
    explicit TRequestScope(T_FTP& ftp) : ftp_(ftp) {
      ftp_.Konec = false;
      ftp_.Transfer.ForcedAbort = false;
    }
    ~TRequestScope() {
      ftp_.Transfer.ForcedAbort = false;
      ftp_.Konec = false;
    }
    TRequestScope(const TRequestScope&) = delete;
    TRequestScope& operator=(const TRequestScope&) = delete;

   private:
    T_FTP& ftp_;
  };

  // Protected data connections move synchronously: a block must not be read by a notification
  // in the middle of the handshake.
  bool AsyncData() const { return Request.Async && !login_.dataTls; }
  bool WaitEnds() const override { return Konec || Transfer.ForcedAbort; }
  // The reply becomes the last one (ReplyCode, ReplyText); from 400 on it is raised.
  TFtpReply Take(TFtpReply reply);
  TFtpReply Refuse(TFtpReply reply);
  void CloseAll();
  void AskForTls(const std::string& host);
  void CheckNotBusy() const;
  void LoginIfNeeded();
  void SingleCommand(const std::string& line);
  void MakeFolderAndEnter(const std::string& component);
  bool ContinuesUploads();
  bool AskForSize(const std::string& remotePath);
  // Async: the final reply of a transfer whose blocks move on notifications; they keep
  // arriving while read (inside its waits) runs. Afterwards the data socket is left to the
  // caller.
  void AwaitNotified(const std::function<void()>& read);
  void finish_getDir(TFtpDataConnection& data, TFtpBlocks& blocks);

  TFtpControl control_;
  std::shared_ptr<TSendAheadMemory> sendAhead_;
  // The transfer running now (for the notifications of Async and the wait for an active data
  // connection); none between calls.
  TFtpRunning* running_ = nullptr;
  enum class TAnswer { Unknown, Yes, No };
  // What a login settled.
  struct TLoginFacts {
    TAnswer restStream = TAnswer::Unknown;  // uploads continue (REST STREAM); asked once
    bool dataTls = false;                   // data connections are protected (PROT P)
    std::string tlsHost;  // the server's name the certificates are checked against
  };
  TLoginFacts login_;
  bool inChunk_ = false;  // a block is being read or sent
};
