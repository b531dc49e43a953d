#include "platform/pending_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/file_names.h"

namespace {

// A large file is handed to the disk while it grows, a few megabytes at a time, so that the
// final fsync does not wait for all of it at once and the cache does not fill with dirty pages.
constexpr std::size_t kWriteBackStep = std::size_t{8} << 20;

constexpr const char* kStampAttribute = "user.tranzo.continues";

// The leftover of a killed or keeping writer, opened and locked; emptied and unstamped unless
// it is to be continued. -1 while another writer has it, when the name is not a plain file of
// ours (a link is never followed), or when there is none and create is false.
int TakeOverLeftover(const std::string& temp, bool create, bool keepContents) {
  const int fd =
      ::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  struct stat held {
  }, named{};
  // The lock is taken only when the name still names the file locked: a writer that was
  // committing meanwhile has renamed it to its target, which must not be emptied.
  bool ours = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
              S_ISREG(held.st_mode) && ::lstat(temp.c_str(), &named) == 0 &&
              named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  if (ours && !keepContents) {
    ours = ::ftruncate(fd, 0) == 0;
    ::fremovexattr(fd, kStampAttribute);
  }
  if (ours && ::lseek(fd, 0, SEEK_END) >= 0) return fd;
  ::close(fd);
  return -1;
}

std::string PendingName(const std::string& target) {
  const std::string native = NativePath(target);
  const std::size_t slash = native.rfind('/');
  return native.substr(0, slash + 1) + ".~" + native.substr(slash + 1) + "~";
}

}  // namespace

TPendingFile::TPendingFile(const std::string& target, TLeftover leftover, TOpening opening)
    : target_(target), temp_(PendingName(target)), deferred_(opening == TOpening::AtFirstByte) {
  if (!deferred_) Open(leftover);
}

void TPendingFile::Open(TLeftover leftover) {
  fd_ = TakeOverLeftover(temp_, true, leftover == TLeftover::Continuing);
  if (fd_ >= 0) {
    size_ = flushedTo_ = static_cast<std::size_t>(::lseek(fd_, 0, SEEK_CUR));
    return;
  }
  temp_ += "XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) throw EFileError("Cannot create file " + target_);
  ::flock(fd_, LOCK_EX);  // a name nobody else has: nothing can hold it
}

void TPendingFile::OpenDeferred() {
  if (!deferred_) return;
  ForceDirectories(ExtractFilePath(target_));
  Open(TLeftover::Empty);
  deferred_ = false;
  SetStamp(deferredStamp_);
}

std::unique_ptr<TPendingFile> TPendingFile::OpenLeftover(const std::string& target) {
  if (::access(PendingName(target).c_str(), F_OK) != 0) return nullptr;
  auto file = std::make_unique<TPendingFile>(target, TLeftover::Continuing);
  // Another writer holds the leftover: this one got a fresh name, with nothing to continue.
  if (file->temp_ != PendingName(target)) return nullptr;
  return file;
}

std::string TPendingFile::Stamp() const {
  if (deferred_) return deferredStamp_;
  std::string stamp(kStampBytes, '\0');
  const ssize_t n = ::fgetxattr(fd_, kStampAttribute, stamp.data(), stamp.size());
  stamp.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return stamp;
}

void TPendingFile::SetStamp(const std::string& stamp) {
  if (deferred_) {
    deferredStamp_ = stamp.size() > kStampBytes ? std::string() : stamp;
    return;
  }
  if (stamp.empty() || stamp.size() > kStampBytes ||
      ::fsetxattr(fd_, kStampAttribute, stamp.data(), stamp.size(), 0) != 0)
    ::fremovexattr(fd_, kStampAttribute);
}

void TPendingFile::Keep() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

TPendingFile::~TPendingFile() {
  Remove();
}

void TPendingFile::Remove() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
}

void TPendingFile::Append(const void* data, std::size_t size) {
  if (size == 0) return;
  OpenDeferred();
  if (!WriteAll(fd_, data, size))
    throw EFileError("Cannot write file " + target_ + ": " + std::strerror(errno));
  size_ += size;
  if (size_ - flushedTo_ >= kWriteBackStep) {
    ::sync_file_range(fd_, static_cast<off_t>(flushedTo_), static_cast<off_t>(size_ - flushedTo_),
                      SYNC_FILE_RANGE_WRITE);
    flushedTo_ = size_;
  }
}

void TPendingFile::Truncate() {
  if (deferred_) return;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    throw EFileError("Cannot write file " + target_ + ": " + std::strerror(errno));
  size_ = 0;
  flushedTo_ = 0;
}

void TPendingFile::CommitAs(const std::string& name) {
  OpenDeferred();
  const std::string nativeName = NativePath(name);
  struct stat st;
  mode_t mode;
  if (::stat(nativeName.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  mode &= AllowedMode;
  // The complete file is nobody's beginning any more.
  if (fd_ >= 0) ::fremovexattr(fd_, kStampAttribute);
  const bool ok = fd_ >= 0 && ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0;
  if (!ok || ::rename(temp_.c_str(), nativeName.c_str()) != 0) {
    Remove();
    throw EFileError("Cannot write file " + name);
  }
  ::close(fd_);
  fd_ = -1;
}
