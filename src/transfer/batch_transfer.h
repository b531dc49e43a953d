#pragma once

#include <string>
#include <vector>

class TTransferSession;
struct TBatchLine;

// One run of a batch upload or batch download by list. The list's lines are transferred one
// by one over the client's single control connection, each with up to three attempts; a batch
// upload also logs in again after a broken connection. At the end the done lines go to the
// done file and, on request, the list file keeps only the lines still to do.
//
// Nothing is lost: the done file is written before the list is rewritten, and both are
// replaced through a temporary file, so at any moment every line is in the list file (or its
// backup) or in the done file.
class TBatchTransfer {
 public:
  TBatchTransfer(TTransferSession& session, bool upload) : session_(session), upload_(upload) {}

  void Run(const std::string& listFile, const std::string& doneFile, bool rewriteList,
           bool encrypt);

 private:
  enum class LineEnd { Next, StopBatch };

  // Line n after its opening log lines (see Run).
  LineEnd UploadLine(int n, const TBatchLine& fields, bool encrypt);
  LineEnd DownloadLine(int n, const TBatchLine& fields, bool encrypt);
  // Counts one more attempt at a line; past the third it logs giveUp and answers false.
  bool NextAttempt(int& attempt, const std::string& giveUp);
  // After a broken connection: true when logged in again (the line is tried once more);
  // stopBatch is set when the batch must end at once.
  bool Reconnect(const std::string& message, bool& stopBatch);
  void Finish(const std::string& listFile, const std::string& doneFile, bool rewriteList);

  TTransferSession& session_;
  const bool upload_;
  std::string proxy_;  // the client's Proxy for the whole batch, as the log shows it
  std::vector<std::string> lines_;
  std::vector<bool> done_;  // by line: transferred
  int reconnectedAt_ = 0;   // the login attempt that last restored the connection
};
