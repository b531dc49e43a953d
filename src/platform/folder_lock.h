#pragma once

#include <functional>
#include <string>

// Who holds a program folder's lock: the process and when its run started, as the holder wrote
// them into the lock file. Empty when the file does not say (an older program, a holder that
// has only just taken it).
struct TLockHolder {
  long long Pid = 0;
  std::string Start;  // local time, "2027-01-03 18:40:12"
  bool Known() const { return Pid > 0; }
  // "proces 1234, spuštěný 2027-01-03 18:40:12", or "" when not known.
  std::string Text() const;
};

// One run at a time in a program folder: its logs and settings are written by whole runs, and
// two runs writing them at once would lose one run's lines. The lock is an advisory lock on a
// file in the folder, released by the kernel when the process ends however it ends, so a crash
// leaves nothing stuck. The holder writes its process and start into the file, so that a run
// that has to wait can say for whom.
//
// The file is never followed through a link: another user who can write the folder could
// otherwise make the program create or write a file of that user's choosing.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Called once when the lock is found taken, with its holder, before the wait begins.
  using TWaitNotice = std::function<void(const TLockHolder&)>;

  // Takes the lock of folder, waiting at most waitSeconds for another holder to let go. False
  // when the wait ran out (Error() empty, Holder() says who held it) or the lock file cannot
  // be used (Error() says why). Taking a lock already held is a no-op.
  bool Acquire(const std::string& folder, double waitSeconds, const TWaitNotice& notice = {});
  // Lets go; the next run may start.
  void Release();
  bool Held() const { return held_; }
  const std::string& Error() const { return error_; }
  const TLockHolder& Holder() const { return holder_; }

 private:
  bool Open(const std::string& file);
  void WriteHolder();
  TLockHolder ReadHolder() const;

  int fd_ = -1;
  bool held_ = false;
  std::string error_;
  TLockHolder holder_;
};

// The name of the lock file in a program folder.
inline constexpr const char* kFolderLockName = "Tranzo.lock";
// How long a run waits for the run before it in the same program folder, unless
// $TRANZO_LOCK_SECONDS says otherwise.
inline constexpr double kFolderLockWaitSeconds = 3600;
double FolderLockWaitSeconds();
// The holder's record is a few short lines; more is not read.
inline constexpr int kLockRecordLimit = 512;
