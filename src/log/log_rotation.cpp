/*
 * Moves a finished log to a name that carries its last write time, then deletes the oldest such
 * files so that a set number remains. SetLogAside drives this: it takes the time from the file,
 * tries DatedLogName with rising serials until MoveUnder finds a free name, and then prunes the
 * folder. The file names are the only record of age, so DatedLogName and DatedParts must agree on
 * the format.
 */
#include "log/log_rotation.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "util/file_names.h"
#include "util/text.h"

namespace {

// "2027-01-03T154500": sorts as the time it names.
constexpr std::size_t kStampLength = 17;
// Logs last written within one second beyond this many: the next one takes its single backup
// name instead.
constexpr int kMaxSerial = 999;

std::string Stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H%M%S", &local);
  return text;
}

struct TLogNameParts {
  std::string folder;  // native, with a trailing "/"
  std::string stem;    // "Tranzo.log"
  std::string ext;     // ".htm", or empty
};

// "/srv/Tranzo.log.htm" splits into "/srv/", "Tranzo.log" and ".htm". A path without a slash gets
// "./", so the folder can be opened and prefixed like any other.
TLogNameParts PartsOf(const std::string& nativePath) {
  const std::size_t slash = nativePath.rfind('/');
  TLogNameParts parts;
  parts.folder = slash == std::string::npos ? "./" : nativePath.substr(0, slash + 1);
  const std::string file = nativePath.substr(slash == std::string::npos ? 0 : slash + 1);
  parts.ext = ExtractFileExt(file);
  parts.stem = file.substr(0, file.size() - parts.ext.size());
  return parts;
}

// Empty text does not count as digits, so a serial of a bare "-" is refused.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stamp and serial of a dated log of these parts; false for any other file.
bool DatedParts(const TLogNameParts& parts, const std::string& file, std::string& stamp,
                int& serial) {
  const std::string head = parts.stem + ".";
  // The length test must come first: it keeps head and extension from overlapping and leaves
  // middle long enough for the fixed positions read below.
  if (file.size() < head.size() + kStampLength + parts.ext.size() ||
      file.compare(0, head.size(), head) != 0 ||
      file.compare(file.size() - parts.ext.size(), parts.ext.size(), parts.ext) != 0)
    return false;
  const std::string middle = file.substr(head.size(), file.size() - head.size() - parts.ext.size());
  stamp = middle.substr(0, kStampLength);
  const std::string_view s = stamp;
  if (!(AllDigits(s.substr(0, 4)) && s[4] == '-' && AllDigits(s.substr(5, 2)) && s[7] == '-' &&
        AllDigits(s.substr(8, 2)) && s[10] == 'T' && AllDigits(s.substr(11, 6))))
    return false;
  const std::string rest = middle.substr(kStampLength);
  if (rest.empty()) {
    serial = 0;
    return true;
  }
  // At most a dash and three digits, in step with kMaxSerial, so stoi cannot overflow: "-12" gives
  // 12, "-1000" is refused.
  if (rest[0] != '-' || rest.size() > 4 || !AllDigits(std::string_view(rest).substr(1)))
    return false;
  serial = std::stoi(rest.substr(1));
  return true;
}

struct TDatedLog {
  std::string stamp;
  int serial = 0;
  std::string file;
  // Serials compare as numbers: within one second "-10" is newer than "-2", which text order would
  // reverse.
  bool operator<(const TDatedLog& o) const {
    return stamp != o.stamp ? stamp < o.stamp : serial < o.serial;
  }
};

std::vector<TDatedLog> DatedLogs(const TLogNameParts& parts) {
  std::vector<TDatedLog> logs;
  DIR* dir = ::opendir(parts.folder.c_str());
  // A folder that cannot be opened gives an empty list, so nothing is removed.
  if (dir == nullptr) return logs;
  while (const dirent* e = ::readdir(dir)) {
    TDatedLog log;
    log.file = e->d_name;
    if (DatedParts(parts, log.file, log.stamp, log.serial)) logs.push_back(std::move(log));
  }
  ::closedir(dir);
  std::sort(logs.begin(), logs.end());
  return logs;
}

// Never over another log: a name taken is skipped.
bool MoveUnder(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS)
    throw EFileError("Cannot move file " + from + " to " + to + ": " + std::strerror(errno));
  // A file system without the no-replace rename.
  struct stat st;
  // lstat, so that a symbolic link whose target is gone still counts as a taken name.
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw EFileError("Cannot move file " + from + " to " + to + ": " + std::strerror(errno));
  return true;
}

void RemoveAllButNewest(const TLogNameParts& parts, int keep) {
  const std::vector<TDatedLog> logs = DatedLogs(parts);
  const std::size_t kept = static_cast<std::size_t>(keep);
  // The list runs oldest first: 7 logs with keep 5 lose indexes 0 and 1. Adding on the left avoids
  // the unsigned wrap of size minus kept when there are fewer logs than keep.
  for (std::size_t i = 0; i + kept < logs.size(); ++i)
    ::unlink((parts.folder + logs[i].file).c_str());
}

}  // namespace

int KeptLogs() {
  const TMyIniFIle ini = TMyIniFIle::Snapshot(ExpandToProgramFolder("Tranzo.ini"));
  const char* variable = std::getenv(kKeepVariable);
  // A key that is there but holds no number gives 0; the environment is not asked then.
  const int keep = ini.ValueExists(kLogsSection, kKeepKey)
                       ? ini.ReadInteger(kLogsSection, kKeepKey, 0)
                       : StrToIntDef(variable ? variable : "", 0);
  return std::max(keep, 0);
}

// "Tranzo.log.htm" with serial 2 becomes "Tranzo.log.2027-01-03T154500-2.htm"; serial 0 adds no
// suffix, and DatedParts reads that back as 0.
std::string DatedLogName(const std::string& name, std::time_t when, int serial) {
  std::string dated = ChangeFileExt(name, "") + "." + Stamp(when);
  if (serial > 0) dated += "-" + std::to_string(serial);
  return dated + ExtractFileExt(name);
}

void SetLogAside(const std::string& name, int keep) {
  if (keep <= 0) return BackupFile(name);
  const std::string path = NativePath(ExpandToProgramFolder(name));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  const TLogNameParts parts = PartsOf(path);
  const std::string plain = parts.folder + parts.stem + parts.ext;
  bool moved = false;
  // Only a taken name leads to the next serial; any other failure throws, before an older log is
  // removed.
  for (int serial = 0; !moved && serial <= kMaxSerial; ++serial)
    moved = MoveUnder(path, DatedLogName(plain, st.st_mtime, serial));
  if (!moved) BackupFile(name);
  // Runs after the move, so the log just set aside counts towards keep.
  RemoveAllButNewest(parts, keep);
}
