// The parts of util/files.h that touch the disk. They sit here, beside NativePath, because every
// name passes through it on the way to the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

// A rename that, like the Windows one, refuses to replace an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: check first (a race here only costs the fallback copy).
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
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
  const std::string path = NativePath(name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

void ForceDirectories(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  if (p.empty()) throw EFileError("Unable to create directory");
  const std::string native = NativePath(p);
  std::error_code ec;
  std::filesystem::create_directories(native, ec);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EFileError("Unable to create directory " + path);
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
