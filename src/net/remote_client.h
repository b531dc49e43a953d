#pragma once

#include <functional>
#include <optional>
#include <string>

class TMemoryStream;

// What one transfer tells its caller while it runs. The client keeps no figures of its own: a
// caller that wants them counts here, so that two transfers never share a count.
class TFtpProgress {
 public:
  virtual ~TFtpProgress() = default;
  // The data connection is open and the first block is about to move: size is what the server
  // announced for a download (0: unknown) or the size of the file being sent.
  virtual void TransferStarting(long long size) { (void)size; }
  // A block crossed the data connection; the last, empty read or send reports 0 or -1.
  virtual void BlockMoved(int bytes) { (void)bytes; }
};

// A download that may continue what an earlier attempt at the same remote file left in its
// sink (see TDownloadFile). Before the data come the client describes the file as the server
// has it now; the sink answers with how much of that file it already holds.
class TFtpResumable {
 public:
  virtual ~TFtpResumable() = default;
  // stamp: the server, the path, the size and the modification time of the remote file, ""
  // when the server does not tell them all. The bytes of that file held at the sink's end
  // (less than size), or 0 with the sink emptied and marked as receiving that file.
  virtual long long HeldOf(const std::string& stamp, long long size) = 0;
  // The server will not continue: the sink is emptied and receives the file from its start.
  virtual void DropHeld() = 0;
};

// How a transfer ended when it did not raise: the bytes that crossed and the server's final
// reply (none over SFTP, where the status of each request is the answer). A continued
// transfer started at ContinuedFrom.
struct TFtpTransferResult {
  long long Bytes = 0;
  long long ContinuedFrom = 0;
  int ReplyCode = 0;
  std::string ReplyText;
};

// The transfer that follows on the same connection, known before the one running now ends: its
// first commands may then be on their way while this one's final reply is awaited.
struct TNextTransfer {
  bool Upload = false;
  std::string RemotePath;
  bool Resumable = false;  // a download that may continue what its target holds
  // Nothing of the download's target is held from an earlier attempt: no REST can be needed,
  // and RETR may go with the questions.
  bool Fresh = false;
};
// Asked once, when the data of the running transfer have moved: the next transfer on this
// connection, on the same server under the same login, or nothing.
using TNextTransferQuery = std::function<std::optional<TNextTransfer>()>;

// The server of the shop's files as the transfer commands and batches use it, whatever the
// protocol (T_FTP, TSftpClient). Every operation logs in when not connected. A refusal of the
// server is EProtocolError with the server's code or status; a lost connection
// EConnectionError; a limit ETCPIPTimeout or ELimitExceeded.
class TRemoteClient {
 public:
  static constexpr long long kNoBound = -1;
  enum class TUploadStart { FromStart, ContinueBroken };
  // StoredSize: the upload ends with CheckStoredSize, a mismatch failing it.
  enum class TUploadCheck { None, StoredSize };

  virtual ~TRemoteClient() = default;

  virtual void Login() = 0;
  virtual void Logout() = 0;
  virtual bool IsConnected() const = 0;
  // Makes sure the connection is there and answers; one that does not is closed and the
  // client logs in afresh.
  virtual void CheckConnectionOrLogin() = 0;
  // One round trip that proves the connection still answers.
  virtual void Noop() = 0;

  // The remote file into sink (normally a stream receiving into its target's pending file;
  // committing it is the caller's business). Never more than the server announced, nor,
  // without an announcement, than Limits.DownloadBytes or maxBytes (ELimitExceeded); the
  // bounds count the whole file. With resumable, what the sink holds of the unchanged remote
  // file is continued. next: the transfer after this one (see TNextTransferQuery).
  virtual TFtpTransferResult Download(const std::string& remotePath, TMemoryStream& sink,
                                      TFtpProgress* progress = nullptr,
                                      long long maxBytes = kNoBound,
                                      TFtpResumable* resumable = nullptr,
                                      const TNextTransferQuery& next = {}) = 0;
  // The whole of source as remotePath; after a transfer that broke off mid-file
  // (ContinueBroken) a shorter file the server kept under the name may be continued.
  virtual TFtpTransferResult Upload(TMemoryStream& source, const std::string& remotePath,
                                    TFtpProgress* progress = nullptr,
                                    TUploadStart start = TUploadStart::FromStart,
                                    TUploadCheck check = TUploadCheck::None) = 0;
  // After an upload: a server that tells another size of remotePath than size has not stored
  // it whole (EProtocolError); one that tells none is believed.
  virtual void CheckStoredSize(const std::string& remotePath, long long size) = 0;
  virtual void Delete(const std::string& remotePath) = 0;
  // Creates every missing folder of path ("a/b/", "\a\b", "/a/b").
  virtual void MakeDirPath(const std::string& path) = 0;
  // The remote file's size; EProtocolError when the server gives none.
  virtual long long RemoteSize(const std::string& remotePath) = 0;

  // The last refusal said that the file or folder is not there (FTP 550, and 553 with which
  // vsftpd and pure-ftpd refuse a file in a missing folder; SFTP NO_SUCH_FILE or
  // NO_SUCH_PATH): an upload's target folder may then be created.
  virtual bool RefusedAsMissing() const = 0;
  // The server's last answer as the log shows it after a command ("" when it gave no text).
  virtual std::string LastReplyText() const = 0;
};
