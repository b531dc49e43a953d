// The parts of util/files.h that touch the disk. They sit here, beside NativePath, because every
// name passes through it on the way to the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pending_file.h"
#include "util/text.h"

namespace {

constexpr std::size_t kCopyBlock = 8192;

// A name under a folder of this system as the file system takes it: every "\" a "/", and a
// "/" doubled where a folder ending in one was joined to a name is one.
std::string SystemForm(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool StatOf(const std::string& name, struct stat& st) {
  return ::stat(NativePath(name).c_str(), &st) == 0;
}

// Closes a descriptor on every way out.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

constexpr const char* kOtherUsersLink =
    "a link on the way belongs to another user and leads into a folder not of that user's";

// Links met on the way to a folder, at most (as the kernel allows), and steps in all, so that
// a folder removed as fast as it is made cannot keep the walk going.
constexpr int kMaxLinks = 40;
constexpr int kMaxSteps = 1 << 16;
constexpr std::size_t kLinkTextBytes = 4096;

// The parts of a path, last first: the order they are taken from the back.
void PushParts(std::vector<std::string>& todo, const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "/") {
    if (c != '/') {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// A step that checks, once the parts of a link are all taken, that the folder reached is the
// link owner's. It cannot be mistaken for a name: no name holds a NUL.
std::string OwnerCheck(uid_t owner) {
  return std::string(1, '\0') + std::to_string(owner);
}

int Fail(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

// The folder and the name of a file in it, native.
struct TInFolder {
  std::string Folder;
  std::string Name;
};

TInFolder SplitNative(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return {".", native};
  return {slash == 0 ? "/" : native.substr(0, slash), native.substr(slash + 1)};
}

// A rename that, like the Windows one, refuses to replace an existing file; in folders reached
// as OpenFolderSafely reaches them.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  const TInFolder source = SplitNative(from), target = SplitNative(to);
  Fd sourceFolder(OpenFolderSafely(source.Folder));
  Fd targetFolder(OpenFolderSafely(target.Folder));
  if (sourceFolder.fd < 0 || targetFolder.fd < 0) return false;
  if (::renameat2(sourceFolder.fd, source.Name.c_str(), targetFolder.fd, target.Name.c_str(),
                  RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: check first (a race here only costs the fallback copy).
  struct stat st;
  if (::fstatat(targetFolder.fd, target.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  return ::renameat(sourceFolder.fd, source.Name.c_str(), targetFolder.fd, target.Name.c_str()) ==
         0;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int OpenFolderSafely(const std::string& folder, bool create) {
  int fd = ::open(!folder.empty() && folder.front() == '/' ? "/" : ".",
                  O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> todo;
  PushParts(todo, folder);
  int links = 0, steps = 0;
  while (fd >= 0 && !todo.empty()) {
    if (++steps > kMaxSteps) return Fail(fd, ELOOP);
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part.front() == '\0') {
      struct stat reached {};
      if (::fstat(fd, &reached) != 0) return Fail(fd, errno);
      if (std::to_string(reached.st_uid) != part.substr(1)) return Fail(fd, kOtherUsersLinkError);
      continue;
    }
    struct stat st {};
    if (::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !create) return Fail(fd, errno);
      if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) return Fail(fd, errno);
      todo.push_back(part);  // looked at again: what is there now
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return Fail(fd, ELOOP);
      char text[kLinkTextBytes];
      const ssize_t n = ::readlinkat(fd, part.c_str(), text, sizeof text);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return Fail(fd, ELOOP);
      // A link of this user's or the superuser's is theirs to point anywhere; another user's
      // leads only into a folder of that user's, which that user may write anyway.
      if (st.st_uid != 0 && st.st_uid != ::geteuid()) todo.push_back(OwnerCheck(st.st_uid));
      const std::string target(text, static_cast<std::size_t>(n));
      PushParts(todo, target);
      if (target.front() == '/') {
        ::close(fd);
        fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
      continue;
    }
    const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return Fail(fd, errno);
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::string ExpandToProgramFolder(const std::string& name) {
  // A name under a folder of this system ("/srv/shop/x.txt", the program folder, a workspace)
  // is shown to the user as the file system sees it, not with the script's "\" joined in.
  if (!name.empty() && name.front() == '/') return SystemForm(name);
  // The other absolute forms stay as written: a drive is mapped only on the way to the disk.
  if (IsAbsolutePath(name)) return name;
  return SystemForm(ProgramFolder() + "/" + name);
}

bool FileExists(const std::string& name) {
  struct stat st;
  return StatOf(name, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
  struct stat st;
  return StatOf(name, st) && S_ISDIR(st.st_mode);
}

long long FileSizeOf(const std::string& name) {
  struct stat st;
  if (!StatOf(name, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool HasAttr(const std::string& name, unsigned attr) {
  const std::string native = NativePath(name);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return false;
  unsigned have = 0;
  // Read-only follows the owner's write bit (what "attrib +r" means here); the superuser's
  // ability to write anyway does not change it.
  if ((st.st_mode & S_IWUSR) == 0) have |= faReadOnly;
  const std::string base = ExtractFileName(native);
  if (!base.empty() && base[0] == '.') have |= faHidden;
  if (S_ISDIR(st.st_mode))
    have |= faDirectory;
  else
    have |= faArchive;
  return (have & attr) == attr;
}

bool DeleteFile(const std::string& name) {
  const TInFolder file = SplitNative(NativePath(name));
  Fd folder(OpenFolderSafely(file.Folder));
  struct stat st;
  if (folder.fd < 0 || ::fstatat(folder.fd, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(st.st_mode))
    return false;
  return ::unlinkat(folder.fd, file.Name.c_str(), 0) == 0;
}

void ForceDirectories(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  if (p.empty()) throw EFileError("Unable to create directory");
  Fd folder(OpenFolderSafely(NativePath(p), true));
  if (folder.fd >= 0) return;
  throw EFileError("Unable to create directory " + path + ": " +
                   (errno == kOtherUsersLinkError ? kOtherUsersLink : std::strerror(errno)));
}

std::string ReadFileBytes(const std::string& name) {
  Fd in(::open(NativePath(name).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || S_ISDIR(st.st_mode))
    throw EFileError("Cannot open file " + name);
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileError("Read error on file " + name);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

void WriteFileAtomic(const std::string& name, std::string_view bytes) {
  TPendingFile file(name);
  file.Append(bytes.data(), bytes.size());
  file.Commit();
}

bool FileCopy(const std::string& source, const std::string& dest) {
  std::string to = ExpandToProgramFolder(dest);
  if (DirectoryExists(to)) to = AddBackslash(to) + ExtractFileName(source);
  Fd in(::open(NativePath(ExpandToProgramFolder(source)).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat inStat;
  if (in.fd < 0 || ::fstat(in.fd, &inStat) != 0 || S_ISDIR(inStat.st_mode)) return false;

  // Windows refuses to create a file the source holds open, and one it may not write; a copy
  // onto itself fails the same way.
  const std::string target = NativePath(to);
  struct stat outStat;
  if (::lstat(target.c_str(), &outStat) == 0 &&
      ((outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino) ||
       (S_ISREG(outStat.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)))
    throw EFileError("Cannot create file " + to);
  // The copy replaces what has the name, a link planted there included, and never writes
  // through it; it is no more readable than its source.
  TPendingFile out(to);
  out.AllowedMode = inStat.st_mode & 0777;
  char buf[kCopyBlock];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileError("Read error on file " + source);
    }
    if (n == 0) break;
    out.Append(buf, static_cast<std::size_t>(n));
  }
  out.Commit();
  return true;
}

void FileMove(const std::string& source, const std::string& dest) {
  const std::string to = ExpandToProgramFolder(dest);
  const std::string from = ExpandToProgramFolder(source);
  if (RenameNoReplace(NativePath(from), NativePath(to))) return;
  if (HasAttr(from, faReadOnly)) throw EFCantMove("Cannot move file " + source);
  // Deleting a source that could not be copied would lose it.
  if (!FileCopy(from, to)) throw EFCantMove("Cannot move file " + source);
  DeleteFile(from);
}

void BackupFile(const std::string& name) {
  const std::string file = ExpandToProgramFolder(name);
  const std::string backup = ExpandToProgramFolder(BackupFileName(name));
  if (!FileExists(file)) return;
  // Whatever is at the backup name goes, a link (dangling or not) as itself: the move must
  // not end up writing through one.
  DeleteFile(backup);
  FileMove(file, backup);
}

unsigned PermissionBitsOf(const std::string& name) {
  struct stat st;
  return StatOf(name, st) ? st.st_mode & 0777 : 0777;
}

int OpenForWriting(const std::string& nativePath, int flags) {
  int fd;
  do {
    fd = ::open(nativePath.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
