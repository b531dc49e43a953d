#include "log/log_writers.h"

#include <fcntl.h>
#include <unistd.h>

#include "log/date_time_text.h"
#include "log/my_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/cp1250.h"

namespace {

const std::string kDashes(59, '-');

// Opens the debug log for appending, creating it with its "Created: " line when that fails;
// writes the line and closes the file again, so nothing is lost if the process dies.
void AppendDebugLine(const std::string& line) {
  std::string name = ExpandToProgramFolder(kDebugLogName);
  std::string path = NativePath(name);
  int fd = OpenForWriting(path, O_APPEND);
  std::string bytes;
  if (fd < 0) {
    fd = OpenForWriting(path, O_CREAT | O_TRUNC);
    if (fd < 0) throw EFileError("Cannot create file " + name);
    bytes = Utf8ToCp1250("Created: " + CurrentDateTimeText()) + "\r\n";
  }
  bytes += Utf8ToCp1250(line) + "\r\n";
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (!ok) throw EFileError("Cannot write file " + name);
}

}  // namespace

void LogLine(TMyLog& log, const std::string& text) {
  log.Add(text + "<br>");
}

void LogCommandHeader(TMyLog& log, const std::string& description, int kind,
                      const std::string& kindLogName, const std::string& source,
                      const std::string& target) {
  log.Add("<p>" + kDashes + "<br>");
  log.Add(CurrentDateTimeText() + ": Vykonávám příkaz <font color=\"#ff0000\">" + description +
          "</font><br>");
  if (kind >= 0) log.Add(kindLogName + ", Zdroj: " + source + ", Cil: " + target + "<br>");
  log.Add(kDashes + "</p>");
}

void DebugLog(const std::string& text) {
  AppendDebugLine(text);
}

bool BackupDebugLog() {
  try {
    std::string name = ExpandToProgramFolder(kDebugLogName);
    BackupFile(name);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TraceLine(const std::string& text, int level) {
  AppendDebugLine(level == 2 || level == 3 ? "- " + text : text);
}
