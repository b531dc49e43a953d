#pragma once

#include <string>

// One run at a time in a program folder: its logs and settings are written by whole runs, and
// two runs writing them at once would lose one run's lines. The lock is an advisory lock on a
// file in the folder, released by the kernel when the process ends however it ends, so a crash
// leaves nothing stuck.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Takes the lock of folder, waiting at most waitSeconds for another holder to let go. False
  // when the wait ran out or the lock file cannot be opened (error() says which).
  bool Acquire(const std::string& folder, double waitSeconds);
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// The name of the lock file in a program folder.
inline constexpr const char* kFolderLockName = "Tranzo.lock";
// How long a run waits for the run before it in the same program folder, unless
// $TRANZO_LOCK_SECONDS says otherwise.
inline constexpr double kFolderLockWaitSeconds = 3600;
double FolderLockWaitSeconds();
