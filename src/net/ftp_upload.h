#pragma once

#include <optional>
#include <string>

#include "net/ftp_data.h"
#include "net/remote_client.h"

class T_FTP;
class TMemoryStream;

// One upload of one file: the data connection and STOR (sent together where the server takes
// commands sent ahead), the continuation of a broken upload (REST), the data, the final reply
// (which may come late), and where asked for the size the server then tells of the file. Its
// result is returned; nothing of it stays on the session.
class TFtpUpload {
 public:
  TFtpUpload(T_FTP& ftp, TMemoryStream& source, const std::string& remotePath,
             TFtpProgress* progress);

  struct TOutcome {
    TFtpTransferResult Result;
    // SIZE's reply when it went with the end of the data and came after the transfer's reply.
    std::optional<TFtpReply> ToldSize;
  };
  // from: where a continued upload may start (0: the whole file). sizeAtEnd: SIZE goes with
  // the end of the data where commands are sent ahead.
  TOutcome Run(long long from, bool sizeAtEnd);

 private:
  TOutcome RunOnce(long long from, bool ahead, bool sizeAtEnd);
  // PASV and STOR in one write; the reply to STOR comes once the data connection is there.
  TFtpControl::TTicket StoreAhead(TFtpDataConnection& data);
  TFtpControl::TTicket StoreOneByOne(TFtpDataConnection& data, long long from);
  // The reply owed to a command sent ahead of a failure, within the late reply's time.
  std::optional<TFtpReply> Owed(TFtpControl::TTicket ticket);
  bool AskToContinue(long long from);
  void SendFile(TFtpDataConnection& data, TFtpControl::TTicket stor, bool sizeAtEnd,
                TOutcome& outcome);
  void Finish(TFtpDataConnection& data, TFtpControl::TTicket stor, bool wait, bool sizeAtEnd,
              TOutcome& outcome);
  TFtpReply AwaitLate(TFtpControl::TTicket ticket);
  void AwaitTransferAndSize(TFtpControl::TTicket stor, TFtpControl::TTicket size,
                            TOutcome& outcome);

  T_FTP& ftp_;
  const std::string& path_;
  TFtpBlocks blocks_;
};
