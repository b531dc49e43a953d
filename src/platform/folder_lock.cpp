#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

constexpr auto kRetryStep = std::chrono::milliseconds(100);
// A holder that has just taken the lock writes its record a moment later; a waiter looks this
// long for it before it says that it does not know whom it waits for.
constexpr auto kHolderRecordWait = std::chrono::milliseconds(1000);

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The value of "name=value" in the record, "" when missing.
std::string Field(const std::string& record, const std::string& name) {
  const std::string head = name + "=";
  for (std::size_t at = 0; at < record.size();) {
    const std::size_t end = record.find('\n', at);
    const std::string line =
        record.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.compare(0, head.size(), head) == 0) return line.substr(head.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace

std::string TLockHolder::Text() const {
  if (!Known()) return {};
  std::string text = "proces " + std::to_string(Pid);
  if (!Start.empty()) text += ", spuštěný " + Start;
  return text;
}

TFolderLock::~TFolderLock() {
  Release();
  if (fd_ >= 0) close(fd_);
}

bool TFolderLock::Open(const std::string& file) {
  if (fd_ >= 0) {
    // The editor keeps the file open between its runs; one removed or replaced meanwhile is
    // not the lock the next run takes, so it is opened afresh.
    struct stat open {
    }, named{};
    if (fstat(fd_, &open) == 0 && lstat(file.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
      return true;
    close(fd_);
    fd_ = -1;
  }
  // O_NOFOLLOW: a link planted under the lock's name, dangling or not, is refused, and nothing
  // is created where it points.
  fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    error_ = errno == ELOOP
                 ? "Zámek " + file + " je symbolický odkaz; program ho nepoužije. Odkaz odstraňte."
                 : "Zámek " + file + " nelze otevřít: " + std::strerror(errno);
    return false;
  }
  // The holder's record is written into the file: it must be this folder's own file, not one
  // reached by a hard link or a device.
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    error_ = "Zámek " + file + " není obyčejný soubor; program ho nepoužije. Odstraňte ho.";
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool TFolderLock::Acquire(const std::string& folder, double waitSeconds,
                          const TWaitNotice& notice) {
  if (held_) return true;
  error_.clear();
  holder_ = {};
  const std::string file = folder + "/" + kFolderLockName;
  if (!Open(file)) return false;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(waitSeconds);
  bool noticed = false;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = "Zámek " + file + " nelze zamknout: " + std::strerror(errno);
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!holder_.Known()) holder_ = ReadHolder();
    if (!noticed && notice && now < deadline &&
        (holder_.Known() || now - start >= kHolderRecordWait)) {
      noticed = true;
      notice(holder_);
    }
    if (now >= deadline) return false;
    std::this_thread::sleep_for(kRetryStep);
  }
  held_ = true;
  WriteHolder();
  return true;
}

void TFolderLock::Release() {
  if (!held_) return;
  // The record goes with the hold: a free lock names nobody.
  if (ftruncate(fd_, 0) != 0) {
    // A stale record is harmless: it is read only while the lock is held.
  }
  flock(fd_, LOCK_UN);
  held_ = false;
}

void TFolderLock::WriteHolder() {
  const std::string record = "pid=" + std::to_string(static_cast<long long>(getpid())) +
                             "\nstart=" + LocalTimeNow() + "\n";
  // A record that cannot be written (a full disk) leaves the waiters without a name; the lock
  // itself holds all the same.
  if (ftruncate(fd_, 0) != 0 ||
      pwrite(fd_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
    return;
  }
}

TLockHolder TFolderLock::ReadHolder() const {
  char buffer[kLockRecordLimit];
  const ssize_t n = pread(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return {};
  const std::string record(buffer, static_cast<std::size_t>(n));
  TLockHolder holder;
  const std::string pid = Field(record, "pid");
  char* end = nullptr;
  const long long value = std::strtoll(pid.c_str(), &end, 10);
  if (pid.empty() || *end != '\0' || value <= 0) return {};
  holder.Pid = value;
  // Printed as it stands: no control characters of whoever wrote the file reach a terminal.
  for (const char c : Field(record, "start").substr(0, 64))
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) holder.Start += c;
  return holder;
}

double FolderLockWaitSeconds() {
  const char* text = std::getenv("TRANZO_LOCK_SECONDS");
  if (!text || !*text) return kFolderLockWaitSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // "5x" stops at the x and gives the default; "0" passes and means a single try.
  return end && *end == '\0' && seconds >= 0 ? seconds : kFolderLockWaitSeconds;
}
