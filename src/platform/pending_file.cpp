#include "platform/pending_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/file_names.h"

namespace {

// A large file is handed to the disk while it grows, a few megabytes at a time, so that the
// final fsync does not wait for all of it at once and the cache does not fill with dirty pages.
constexpr std::size_t kWriteBackStep = std::size_t{8} << 20;

constexpr const char* kStampAttribute = "user.tranzo.continues";

// Names tried for a temporary file of its own when another writer holds the usual one.
constexpr int kFreshNameTries = 100;

// The leftover of a killed or keeping writer, opened and locked; emptied and unstamped unless
// it is to be continued. -1 while another writer has it, when the name is not a plain file of
// ours (a link is never followed), or when there is none and create is false.
int TakeOverLeftover(int folder, const std::string& temp, bool create, bool keepContents) {
  const int fd = ::openat(folder, temp.c_str(),
                          O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  struct stat held {
  }, named{};
  // The lock is taken only when the name still names the file locked: a writer that was
  // committing meanwhile has renamed it to its target, which must not be emptied.
  bool ours = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
              S_ISREG(held.st_mode) &&
              ::fstatat(folder, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
              named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  if (ours && !keepContents) {
    ours = ::ftruncate(fd, 0) == 0;
    ::fremovexattr(fd, kStampAttribute);
  }
  if (ours && ::lseek(fd, 0, SEEK_END) >= 0) return fd;
  ::close(fd);
  return -1;
}

// A file under a name nobody else has: base with six random characters more.
int CreateFresh(int folder, std::string& name) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string base = name;
  for (int i = 0; i < kFreshNameTries; ++i) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name = base;
    for (unsigned char r : random) name += kChars[r % (sizeof kChars - 1)];
    const int fd =
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

struct TPlace {
  std::string Folder;  // native, "." for the current folder
  std::string Name;
};

std::string PendingName(const std::string& name) {
  return ".~" + name + "~";
}

TPlace PlaceOf(const std::string& target) {
  const std::string native = NativePath(target);
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return {".", native};
  return {slash == 0 ? "/" : native.substr(0, slash), native.substr(slash + 1)};
}

// The folder itself, so that every later step acts in the folder first found, whatever is
// renamed or linked in its place meanwhile; reached without another user's links (files.h).
int OpenFolder(const std::string& folder) {
  return OpenFolderSafely(folder);
}

// The user's umask, read without changing it: another thread may be creating a file meanwhile.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// What a file replacing the one named name in folder may allow: the permission bits of the
// plain file that is there (never its set-user-ID, set-group-ID or sticky bit, and never what a
// link points to), else those of a new file.
mode_t ReplacingMode(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 0777;
  return 0666 & ~CurrentUmask();
}

}  // namespace

TPendingFile::TPendingFile(const std::string& target, TLeftover leftover, TOpening opening)
    : target_(target), deferred_(opening == TOpening::AtFirstByte) {
  const TPlace place = PlaceOf(target);
  folderPath_ = place.Folder;
  temp_ = PendingName(place.Name);
  if (!deferred_) Open(leftover);
}

void TPendingFile::Open(TLeftover leftover) {
  if (folder_ < 0) folder_ = OpenFolder(folderPath_);
  if (folder_ < 0) throw EFileError("Cannot create file " + target_);
  fd_ = TakeOverLeftover(folder_, temp_, true, leftover == TLeftover::Continuing);
  if (fd_ >= 0) {
    size_ = flushedTo_ = static_cast<std::size_t>(::lseek(fd_, 0, SEEK_CUR));
    return;
  }
  fd_ = CreateFresh(folder_, temp_);
  if (fd_ < 0) {
    // Thrown from the constructor, the destructor does not run: the folder is let go here.
    ::close(folder_);
    folder_ = -1;
    throw EFileError("Cannot create file " + target_);
  }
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
  const TPlace place = PlaceOf(target);
  const std::string leftover = place.Folder + "/" + PendingName(place.Name);
  struct stat st {};
  if (::lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto file = std::make_unique<TPendingFile>(target, TLeftover::Continuing);
  // Another writer holds the leftover: this one got a fresh name, with nothing to continue.
  if (file->temp_ != PendingName(place.Name)) return nullptr;
  return file;
}

bool TPendingFile::HasLeftover(const std::string& target) {
  const TPlace place = PlaceOf(target);
  struct stat st {};
  return ::lstat((place.Folder + "/" + PendingName(place.Name)).c_str(), &st) == 0;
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
  if (folder_ >= 0) ::close(folder_);
}

void TPendingFile::Remove() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlinkat(folder_, temp_.c_str(), 0);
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

void TPendingFile::Reserve(std::size_t bytes) {
  OpenDeferred();
  // Keeping the size: the file holds only what was appended, and appends go into the room.
  int result;
  do {
    result = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  } while (result != 0 && errno == EINTR);
  // A file system that cannot reserve room says so; it is written as it comes instead.
  if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    throw EFileError("Cannot write file " + target_ + ": " + std::strerror(errno));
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
  const TPlace place = PlaceOf(name);
  const int folder = place.Folder == folderPath_ ? folder_ : OpenFolder(place.Folder);
  const mode_t mode = folder >= 0 ? ReplacingMode(folder, place.Name) & AllowedMode : 0;
  // The complete file is nobody's beginning any more.
  if (fd_ >= 0) ::fremovexattr(fd_, kStampAttribute);
  // The rename replaces whatever has the name, a link included, and follows nothing.
  const bool ok = folder >= 0 && fd_ >= 0 && ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0 &&
                  ::renameat(folder_, temp_.c_str(), folder, place.Name.c_str()) == 0;
  if (folder >= 0 && folder != folder_) ::close(folder);
  if (!ok) {
    Remove();
    throw EFileError("Cannot write file " + name);
  }
  ::close(fd_);
  fd_ = -1;
}
