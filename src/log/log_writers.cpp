#include "log/log_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "log/date_time_text.h"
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
// folder, a deleted file, or a backup that moved the file away, opens the file anew.
struct DebugLogFile {
  std::string path;
  int fd = -1;

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
  }
  ~DebugLogFile() { Close(); }
};

// A log deleted while the program runs is started afresh, as when it was opened per line.
bool Unlinked(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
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

// Opens the debug log for appending, creating it with its "Created: " line when that fails,
// and writes the line.
void AppendDebugLine(const std::string& line) {
  const std::lock_guard<std::mutex> hold(DebugLogLock());
  std::string name = ExpandToProgramFolder(kDebugLogName);
  std::string path = NativePath(name);
  DebugLogFile& file = OpenDebugLog();
  std::string bytes;
  if (file.fd < 0 || file.path != path || Unlinked(file.fd)) {
    file.Close();
    int fd = OpenForWriting(path, O_APPEND);
    if (fd < 0) {
      fd = OpenForWriting(path, O_CREAT | O_TRUNC);
      if (fd < 0) throw EFileError("Cannot create file " + name);
      bytes = Utf8ToCp1250("Created: " + CurrentDateTimeText()) + "\r\n";
    }
    file.fd = fd;
    file.path = path;
  }
  bytes += Utf8ToCp1250(MaskSecrets(line)) + "\r\n";
  if (!WriteAll(file.fd, bytes.data(), bytes.size())) {
    file.Close();
    throw EFileError("Cannot write file " + name);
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
    BackupFile(name);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TraceLine(const std::string& text, int level) {
  AppendDebugLine(level == 2 || level == 3 ? "- " + text : text);
}
