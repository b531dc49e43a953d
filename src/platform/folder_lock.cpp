/*
 * Holds an exclusive flock on a file in the folder, polling until a deadline. The descriptor in
 * fd_ carries the lock, so it stays open after Acquire succeeds, until the destructor closes it.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

TFolderLock::~TFolderLock() {
  if (fd_ >= 0) close(fd_);
}

bool TFolderLock::Acquire(const std::string& folder, double waitSeconds) {
  const std::string file = folder + "/" + kFolderLockName;
  fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = "Cannot open " + file + ": " + std::strerror(errno);
    return false;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = "Cannot lock " + file + ": " + std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Empty text marks a wait that ran out; the other failures leave a message.
      error_.clear();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

double FolderLockWaitSeconds() {
  const char* text = std::getenv("TRANZO_LOCK_SECONDS");
  if (!text || !*text) return kFolderLockWaitSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // "5x" stops at the x and gives the default; "0" passes and means a single try.
  return end && *end == '\0' && seconds >= 0 ? seconds : kFolderLockWaitSeconds;
}
