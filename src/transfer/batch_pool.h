#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "transfer/ftp_address.h"
#include "transfer/transfer_session.h"

class TBatchPool;

// One extra connection of a batch: a session of its own over its own client, run on a thread
// of its own. Its events are its own until the main thread takes them: the progress of its file
// as it comes (the main thread shows what all connections have in flight), the rest (log lines,
// status texts, the bytes its files moved) when the line ends, so that each line's block of the
// log stays together; the status line keeps only its last text. Whatever needs the main thread
// (the user interface, the batch's record, dial-up) is handed over through OnMain, and the
// connection waits until it is done.
class TBatchConnection : public TTransferSession, private THostKeyTrust, private TRunEventSink {
 public:
  TBatchConnection(TTransferSession& main, std::unique_ptr<T_FTP> ftp, TBatchPool& pool);
  ~TBatchConnection() override;

  bool StopRequested() override;
  void OnMain(const std::function<void()>& work) override;
  // A pause between two logins: slices of sleep that a stop ends, no pumping.
  void Pause(long long seconds) override;

  // What the line kept so far, emptied: its log lines in the order told, then its last status
  // text, then the bytes its files moved, all in one.
  std::vector<TRunEvent> TakeBlock();
  bool Sent() const { return sent_; }

 private:
  bool TrustHostKey(const std::string& question) override;
  void Publish(const TRunEvent& event) override;
  TRunAnswer Ask(const TRunQuestion& question) override;
  // On the main thread, while the connection waits: publishes the log lines kept so far.
  void HandOverLines();

  TTransferSession& main_;
  std::unique_ptr<T_FTP> own_;
  TBatchPool& pool_;
  std::vector<TRunEvent> block_;  // log lines
  std::string status_;
  long long moved_ = 0;
  bool sent_ = false;  // the last line's outcome as its progress report said
};

// The lines of a batch over up to N connections, each taking the next line of the list. The
// main thread stays in Run: it pumps the messages, does what the connections hand over, and
// writes each line's log block when the line ends.
class TBatchPool {
 public:
  // Reserves the line the connection takes after the one it runs (the same one when asked
  // again), so that its first commands can go ahead; false when none can be reserved now.
  using TReserve = std::function<bool(std::size_t& next)>;
  struct TLines {
    std::size_t Count = 0;
    // Runs line i over the session (its log block included); false ends the batch.
    std::function<bool(TTransferSession& s, std::size_t i, const TReserve& after)> Transfer;
    // The line's server, for the login of an extra connection.
    std::function<TFtpAddress(std::size_t i)> Address;
    // Two lines with the same key (their target) never run at once: the later one waits.
    std::function<std::string(std::size_t i)> Key;
    // The line's file, for the progress display.
    std::function<std::string(std::size_t i)> Name;
  };

  TBatchPool(TTransferSession& main, TLines lines);
  ~TBatchPool();

  // Runs the lines over up to connections connections; returns the first line not handed out
  // (Count when every line was), so that a stop can be logged for it.
  std::size_t Run(int connections, long long batchCount);

  // For TBatchConnection.
  bool Stopping() const;
  void RunOnMain(const std::function<void()>& work);
  void BytesMoved(TBatchConnection& c, const TRunProgress& progress);

 private:
  struct TWorker;
  struct TRequest {
    const std::function<void()>* Work;
    std::exception_ptr Error;
    bool Done = false;
  };

  void Work(TWorker& worker, bool first);
  // The next line for a connection, in list order (the one it reserved first); false when none
  // is left or the batch stops.
  bool TakeLine(TWorker& worker, std::size_t& i);
  bool Reserve(TWorker& worker, std::size_t& i);
  // The line TakeLine would hand out next, without taking it; false when there is none.
  bool NextLine(std::size_t& i) const;
  void LineEnded(TWorker& worker, std::size_t i, bool goOn);
  bool LoginExtra(TBatchConnection& c, std::size_t i);
  void WaitForFirstLogin();
  void FirstLoginDone();
  void Serve(long long batchCount);
  // Publishes what the line's connection kept, on the main thread.
  void WriteBlock(TWorker& worker);
  void ShowBytes();

  TTransferSession& main_;
  const TLines lines_;

  mutable std::mutex lock_;
  std::condition_variable changed_;    // a line ended, a request came, a connection left
  std::size_t next_ = 0;               // the next line never handed out
  std::size_t firstUnrun_ = SIZE_MAX;  // a reserved line given back unrun
  std::set<std::string> running_;      // keys of the lines in flight
  std::vector<TRequest*> requests_;
  std::vector<std::unique_ptr<TWorker>> workers_;
  int alive_ = 0;
  bool firstLogin_ = false;         // the first connection has tried to log in
  std::atomic<bool> stop_ = false;  // the user stopped the run
  bool noMore_ = false;             // a line ended the batch
  long long finished_ = 0;
  // Progress of the files in flight, by connection.
  struct TBytes {
    TProgressKind Kind = TProgressKind::Upload;
    long long Value = 0;
    long long Total = 0;
    std::string Name;
  };
  std::vector<TBytes> bytes_;
  bool bytesChanged_ = false;
};
