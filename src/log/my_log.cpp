#include "log/my_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/cp1250.h"

TMyLog::~TMyLog() {
  CloseLogFile();
}

int TMyLog::Add(const std::string& line) {
  items_.push_back(line);
  if (SaveToFile) WriteToFile(line);
  if (Lines != nullptr) Lines->Add(line);
  return Count() - 1;
}

void TMyLog::WriteToFile(const std::string& line) {
  try {
    if (file_ == nullptr) {
      std::string name = ExpandToProgramFolder(FileName);
      BackupFile(name);
      const int fd = OpenForWriting(NativePath(name), O_CREAT | O_TRUNC);
      if (fd < 0) return;
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) {
        ::close(fd);
        return;
      }
      if (Lines != nullptr) Lines->Clear();
    }
    std::string bytes = Utf8ToCp1250(line);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
  } catch (...) {
    // The log must never stop a run; the line is still in memory and on screen.
  }
}

void TMyLog::CloseLogFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}
