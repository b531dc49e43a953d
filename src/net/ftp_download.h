#pragma once

#include <optional>
#include <string>

#include "net/ftp_data.h"
#include "net/remote_client.h"

class T_FTP;
class TMemoryStream;

// One download of one file: what the server tells of it first (SIZE, and MDTM for one that may
// continue), the bound of what it may bring, the continuation of what the sink holds (REST),
// the data, the final reply, and whether what came is the whole file. Its result is returned;
// nothing of it stays on the session.
class TFtpDownload {
 public:
  TFtpDownload(T_FTP& ftp, const std::string& remotePath, TMemoryStream& sink,
               TFtpProgress* progress, long long maxBytes, TFtpResumable* resumable);
  // next: the transfer after this one, whose first commands go while this one's final reply
  // is awaited where the server takes commands sent ahead.
  TFtpTransferResult Run(const TNextTransferQuery& next);
  // Ends a group sent ahead with its RETR for a download that does not come (see
  // TFtpControl::OnDropTransfer).
  static void DropAhead(T_FTP& ftp, const TFtpControl::TAhead& group);

 private:
  // What the server told of the file before its data.
  struct TFacts {
    bool Sized = false;
    long long Size = 0;
    std::string Modified;  // "" when MDTM told nothing
  };

  TFtpTransferResult RunOnce(bool ahead, const TNextTransferQuery& next);
  // PASV, SIZE and MDTM in one write, PASV first, so that its reply starts a segment (a
  // firewall's FTP helper reads it only there); the data connection opens on it at once.
  // sent: those commands when the transfer before this one sent them already.
  TFacts AskAhead(TFtpDataConnection& data, const std::optional<TFtpControl::TAhead>& sent);
  // Takes the RETR out of sent where it went with the questions (see AheadCommandsOf).
  std::optional<TFtpControl::TTicket> TakeRetr(TFtpDataConnection& data,
                                               std::optional<TFtpControl::TAhead>& sent) const;
  TFacts AskOneByOne(TFtpDataConnection& data);
  static TFacts FactsOf(const TFtpReply& size, const TFtpReply* modified);
  void Bound(const TFacts& facts);
  long long HeldOf(const TFacts& facts);
  void AskToContinue();
  void Receive(TFtpDataConnection& data, TFtpControl::TTicket retr, const TNextTransferQuery& next);
  void Finished(const TFtpReply& reply);
  void CheckWhole(const TFacts& facts, long long announced) const;

  T_FTP& ftp_;
  const std::string& path_;
  TFtpBlocks blocks_;
  long long maxBytes_;
  TFtpResumable* resumable_;
};
