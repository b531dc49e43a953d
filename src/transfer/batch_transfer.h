#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/remote_client.h"
#include "script/command_table.h"
#include "script/transfer_outcome.h"
#include "transfer/batch_journal.h"
#include "transfer/batch_list.h"
#include "transfer/ftp_address.h"

class TTransferSession;

// One run of a batch upload or batch download by list. The list's lines are transferred one
// by one over the client's control connection, or with the Connections setting above 1 over as
// many connections at once, each taking the next line; each line has up to three attempts, and
// a batch upload also logs in again after a broken connection. At the end the done lines go to the
// done file and, on request, the list file keeps only the lines still to do.
//
// Nothing is lost: the done file is written before the list is rewritten, and both are
// replaced through a temporary file, so at any moment every line is in the list file or in the
// done file. Each line is also recorded as done the moment it completes (TBatchJournal), and a
// batch that died before its end is finished from that record when the next one starts.
class TBatchTransfer {
 public:
  TBatchTransfer(TTransferSession& session, bool upload) : session_(session), upload_(upload) {}

  // Whether the batch succeeded (an upload when every line was sent, a download when one was),
  // with the lines' outcomes and, for a failure, why: the lines that failed and what refused
  // them, or what kept the batch from its lines.
  TCommandResult Run(const std::string& listFile, const std::string& doneFile, bool rewriteList,
                     bool encrypt);

 private:
  enum class LineEnd { Next, StopBatch };
  // The line a connection takes after the one it runs, where that is known (it is then its
  // next line); false when it is not.
  using TLineAfter = std::function<bool(std::size_t& next)>;

  void RunOneByOne(bool encrypt);
  // The lines over up to connections connections at once (see batch_pool.h).
  void RunOverConnections(int connections, bool encrypt);
  TBatchLine FieldsOf(std::size_t i) const;
  // The file a line's target names, the same however the line writes it.
  std::string TargetKey(const TBatchLine& fields) const;
  // Line i after its "n. soubor" line, over the session s: the batch's own one, or one of the
  // connections of RunOverConnections (on a thread of its own).
  // The line's outcome goes to the batch's tally.
  LineEnd TransferLine(TTransferSession& s, std::size_t i, bool encrypt, const TLineAfter& after);
  LineEnd UploadLine(TTransferSession& s, int n, const TBatchLine& fields, bool encrypt,
                     TTransferOutcome& outcome);
  LineEnd DownloadLine(TTransferSession& s, int n, const TBatchLine& fields, bool encrypt,
                       TTransferOutcome& outcome, const TNextTransferQuery& next);
  // For a download line's transfer: the download of the line after, when that line goes to
  // the same server under the same login, and nothing is encrypted.
  TNextTransferQuery NextDownload(TTransferSession& s, const TBatchLine& fields, bool encrypt,
                                  const TLineAfter& after) const;
  // The batch's result from its lines' outcomes and its own failures.
  TCommandResult Result();
  // Counts one more attempt at a line; past the third it logs giveUp and answers false.
  bool NextAttempt(TTransferSession& s, int& attempt, const std::string& giveUp);
  // After a broken connection: true when logged in again (the line is tried once more);
  // stopBatch is set when the batch must end at once.
  bool Reconnect(TTransferSession& s, const std::string& message, bool& stopBatch,
                 std::string& why);
  bool AskToReconnect();
  bool Redial(TTransferSession& s);
  void ShowProgressText(TTransferSession& s, const std::string& text);
  void Finish(const std::string& listFile, const std::string& doneFile, bool rewriteList);
  // Marks line i done, first on the disk; false (with a log line) when it cannot be recorded.
  // localFile: the resolved name of the line's local file (an upload's source, a download's
  // target).
  bool RecordDone(TTransferSession& s, std::size_t i, const std::string& localFile, bool durable);
  // Finishes a batch over this list that ended without its end, as it would have ended.
  // False when that cannot be done; the batch must then not start.
  bool FinishInterruptedBatch(const std::string& list);
  std::vector<bool> LegacyDoneLines(const TBatchJournal::TState& state, const std::string& list,
                                    const std::vector<std::string>& lines);
  std::vector<bool> MatchDoneLines(const TBatchJournal::TState& state,
                                   const std::vector<std::string>& lines);
  // Writes the done file and the list as the end of a batch does; result: the batch's outcome.
  static void WriteOutcome(const std::string& list, const std::string& doneFile, bool rewriteList,
                           bool upload, bool result, const std::vector<std::string>& lines,
                           const std::vector<bool>& done);

  TTransferSession& session_;
  const bool upload_;
  std::string proxy_;  // the client's Proxy for the whole batch, as the log shows it
  std::vector<std::string> lines_;
  std::vector<bool> done_;    // by line: transferred
  long long batchCount_ = 0;  // lines of the list, for the progress texts
  bool result_ = false;       // the batch's outcome so far
  // The login attempt that last restored a connection.
  std::atomic<int> reconnectedAt_ = 0;
  bool parallel_ = false;    // the lines run over several connections
  int reconnectAnswer_ = 0;  // the user's answer for all of them: 1 reconnect, -1 not, 0 none yet
  std::mutex makeDirLock_;   // one connection at a time creates folders
  std::unique_ptr<TBatchJournal> journal_;  // while lines are being transferred
  std::mutex tallyLock_;                    // lines end on several connections at once
  TTransferTally tally_;                    // the lines' outcomes
  std::string batchCause_;                  // what failed the batch beside its lines
};
