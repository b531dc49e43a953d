#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How one transfer of a file ended (a download, an upload, a remote delete, a batch line), as
// the command that made it hands it on: the summary and standard error say why a command
// failed from these, never from what the exchange log shows. Plain values, so that the
// interpreter can carry them without knowing the network.
enum class TTransferEnd {
  Done,            // the file moved (or was deleted)
  Refused,         // the server refused it with a reply (FTP) or a status (SFTP)
  Missing,         // the server refused it as not there (550, NO_SUCH_FILE, ...)
  ConnectionLost,  // the connection broke or could not be made
  LimitPassed,     // a time or size limit ran out
  LocalFile,       // the local file could not be read, written, encrypted or decrypted
  Stopped,         // the user asked the run to stop
};

struct TTransferOutcome {
  TTransferEnd End = TTransferEnd::Done;
  long long Bytes = 0;          // what crossed in the attempt that ended it
  long long ContinuedFrom = 0;  // where a continued transfer started
  // A refusal: the protocol ("FTP", "SFTP"), the server's code or status, and the refusal as
  // it came ("550 Permission denied."). Any other failure: Text is the error as plain text.
  std::string Protocol;
  int ReplyCode = 0;
  std::string Text;
  std::string File;    // the file it was about, as the script names it
  long long Line = 0;  // a batch's line, from 1; 0 for a single transfer

  bool Done() const { return End == TTransferEnd::Done; }
  // Why it failed, as plain text: the file, then the refusal or the error as it came.
  std::string Cause() const;
};

// The transfers a command is made of: every one counted, the failed ones kept to say why. A
// batch of a million lines keeps no more than kKeptFailures of them.
struct TTransferTally {
  static constexpr std::size_t kKeptFailures = 12;

  long long Done = 0;
  long long Failed = 0;
  long long Bytes = 0;
  std::vector<TTransferOutcome> Failures;  // the first kKeptFailures, in the order they ended

  void Add(TTransferOutcome outcome);
  // The kept failures in the order of their lines (over several connections lines end in
  // any order).
  void SortByLine();
  // The failures as one plain text ("" when none failed); the ones not kept are counted.
  std::string Cause() const;
};

const char* TransferEndName(TTransferEnd end);
