#include "log/my_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log_rotation.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/cp1250.h"
#include "util/secret_mask.h"

TMyLog::~TMyLog() {
  CloseLogFile();
}

int TMyLog::Add(const std::string& shown) {
  // Commands, list lines and messages name addresses as the script wrote them, passwords and all.
  const std::string line = MaskSecrets(shown);
  items_.push_back(line);
  keptBytes_ += line.size();
  if (items_.size() > kKeptLines + kKeptLines / 4 || keptBytes_ > kKeptBytes) DropOldestLines();
  if (SaveToFile) WriteToFile(line);
  if (Lines != nullptr) Lines->Add(line);
  return static_cast<int>(added_++);
}

void TMyLog::Clear() {
  fileError_.clear();
  items_.clear();
  keptBytes_ = 0;
  added_ = 0;
}

// Drops a quarter of the limits at a time, so that a line costs no copy of the whole list.
void TMyLog::DropOldestLines() {
  std::size_t drop = items_.size() > kKeptLines ? items_.size() - kKeptLines : 0;
  std::size_t bytes = keptBytes_;
  for (std::size_t i = 0; i < drop; ++i) bytes -= items_[i].size();
  // Stops before the newest line, which stays even when it alone exceeds the limit.
  while (drop + 1 < items_.size() && bytes > kKeptBytes - kKeptBytes / 4)
    bytes -= items_[drop++].size();
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(drop));
  keptBytes_ = bytes;
}

void TMyLog::WriteToFile(const std::string& line) {
  try {
    if (file_ == nullptr) {
      std::string name = ExpandToProgramFolder(FileName);
      SetLogAside(name, KeptLogs());
      const int fd = OpenForWriting(NativePath(name), O_CREAT | O_TRUNC);
      if (fd < 0) return NoteFileError("Cannot create file " + name + ": " + std::strerror(errno));
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) {
        ::close(fd);
        return NoteFileError("Cannot create file " + name);
      }
      if (Lines != nullptr) Lines->Clear();
    }
    std::string bytes = Utf8ToCp1250(line);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0)
      NoteFileError("Cannot write file " + ExpandToProgramFolder(FileName) + ": " +
                    std::strerror(errno));
  } catch (const std::exception& e) {
    // The log must never stop a run; the line is still in memory and on screen.
    NoteFileError(e.what());
  }
}

void TMyLog::NoteFileError(const std::string& cause) {
  if (fileError_.empty()) fileError_ = cause;
}

void TMyLog::CloseLogFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}
