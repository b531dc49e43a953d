#include "log/log_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "log/date_time_text.h"
#include "log/log_rotation.h"
#include "log/my_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/cp1250.h"
#include "util/html_sanitizer.h"
#include "util/secret_mask.h"

namespace {

const std::string kDashes(59, '-');

// The debug log stays open between lines: a transfer traces every block it sends, and opening
// and closing the file for each line cost more than the send. Each line is written at once, so
// a process that dies loses nothing. The descriptor belongs to one path; a different program
// folder, a deleted file, or one renamed away (a backup, log rotation) opens the file anew.
// Whether the file is still the one under the log's name is looked at no more often than the
// check interval (two system calls each time); the program folder's environment on every line.
struct DebugLogFile {
  std::string path;
  std::string folderKey;  // the environment the program folder was found from
  int fd = -1;
  std::chrono::steady_clock::time_point nextCheck;

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
  }
  ~DebugLogFile() { Close(); }
};

std::atomic<long long> checkIntervalMs{kDebugLogCheckMs};

// What ProgramFolder() is found from, without a system call: a test (or an embedding program)
// that points TRANZO_HOME elsewhere gets its log there from the next line on.
std::string ProgramFolderKey() {
  std::string key;
  for (const char* name : {"TRANZO_HOME", "XDG_DATA_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    key += value ? value : "";
    key += '\0';
  }
  return key;
}

// The open file is still the one the log's name leads to: not deleted, not renamed away.
bool StillUnderItsName(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && open.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

DebugLogFile& OpenDebugLog() {
  static DebugLogFile file;
  return file;
}

// The connections of a batch trace from threads of their own: one line at a time, whole.
std::mutex& DebugLogLock() {
  static std::mutex lock;
  return lock;
}

// The file the next line goes to is open in file; bytes gets the "Created: " line when the file
// had to be created.
void ReachDebugLog(DebugLogFile& file, std::string& bytes) {
  const auto now = std::chrono::steady_clock::now();
  std::string key = ProgramFolderKey();
  if (file.fd >= 0 && now < file.nextCheck && key == file.folderKey) return;
  const std::string name = ExpandToProgramFolder(kDebugLogName);
  const std::string path = NativePath(name);
  const auto next = now + std::chrono::milliseconds(checkIntervalMs.load());
  if (file.fd >= 0 && file.path == path && StillUnderItsName(file.fd, path)) {
    file.nextCheck = next;
    file.folderKey = std::move(key);
    return;
  }
  file.Close();
  int fd = OpenForWriting(path, O_APPEND);
  if (fd < 0) {
    fd = OpenForWriting(path, O_CREAT | O_TRUNC);
    if (fd < 0) throw EFileError("Cannot create file " + name);
    bytes = Utf8ToCp1250("Created: " + CurrentDateTimeText()) + "\r\n";
  }
  file.fd = fd;
  file.path = path;
  file.folderKey = std::move(key);
  file.nextCheck = next;
}

// Writes the line to the debug log, opening (or creating) it when needed.
void AppendDebugLine(const std::string& line) {
  const std::lock_guard<std::mutex> hold(DebugLogLock());
  DebugLogFile& file = OpenDebugLog();
  std::string bytes;
  ReachDebugLog(file, bytes);
  bytes += Utf8ToCp1250(MaskSecrets(line)) + "\r\n";
  if (!WriteAll(file.fd, bytes.data(), bytes.size())) {
    const std::string path = file.path;
    file.Close();
    throw EFileError("Cannot write file " + path);
  }
}

}  // namespace

// Log texts carry what peers said (replies, file names, error texts): in an HTML log they are
// text, never markup.
void LogLine(TMyLog& log, const std::string& text) {
  log.Add(EscapeHtml(text) + "<br>");
}

void LogCommandHeader(TMyLog& log, const std::string& description, int kind,
                      const std::string& kindLogName, const std::string& source,
                      const std::string& target) {
  log.Add("<p>" + kDashes + "<br>");
  log.Add(CurrentDateTimeText() + ": Vykonávám příkaz <font color=\"#ff0000\">" +
          EscapeHtml(description) + "</font><br>");
  if (kind >= 0)
    log.Add(kindLogName + ", Zdroj: " + EscapeHtml(source) + ", Cil: " + EscapeHtml(target) +
            "<br>");
  log.Add(kDashes + "</p>");
}

void DebugLog(const std::string& text) {
  AppendDebugLine(text);
}

bool BackupDebugLog() {
  try {
    std::string name = ExpandToProgramFolder(kDebugLogName);
    const std::lock_guard<std::mutex> hold(DebugLogLock());
    OpenDebugLog().Close();
    SetLogAside(name, KeptLogs());
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void SetDebugLogCheckInterval(std::chrono::milliseconds interval) {
  const std::lock_guard<std::mutex> hold(DebugLogLock());
  checkIntervalMs = interval.count();
  OpenDebugLog().nextCheck = {};  // the next line looks, whatever the old interval said
}

void TraceLine(const std::string& text, int level) {
  AppendDebugLine(level == 2 || level == 3 ? "- " + text : text);
}
