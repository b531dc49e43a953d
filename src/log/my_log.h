#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Where the exchange log shows itself (the editor's "Log" tab). Not owned by the log.
class TLogLines {
 public:
  virtual ~TLogLines() = default;
  virtual void Add(const std::string& line) = 0;
  virtual void Clear() = 0;
};

// The exchange log of a run: HTML lines kept in memory and, with SaveToFile, written to the log
// file as they come. Memory keeps only the newest lines (at most kKeptLines, together at most
// kKeptBytes, and always the newest line): a long loop or a batch of a million lines must not
// grow without end; the file keeps every line. The file is opened by the first line of a run
// (the previous run's file moves to its backup name) and closed by CloseLogFile at the end of
// the run. Every line is flushed at once, so the file is complete even if the process dies; no
// line break is added. Failures of the file never reach the caller: the line stays in memory
// and the next line tries again; FileError keeps the first failure's cause, so that the run's
// end can say it.
class TMyLog {
 public:
  static constexpr std::size_t kKeptLines = 20000;
  static constexpr std::size_t kKeptBytes = 8 << 20;

  TMyLog() = default;
  ~TMyLog();
  TMyLog(const TMyLog&) = delete;
  TMyLog& operator=(const TMyLog&) = delete;

  bool SaveToFile = false;
  std::string FileName = "Tranzo.log.htm";  // relative names are under the program folder
  TLogLines* Lines = nullptr;               // the visible copy, or none

  // The number of lines added since the last Clear, less one.
  int Add(const std::string& line);
  // Empties the list only; the visible copy and the file stay as they are.
  void Clear();
  void CloseLogFile();

  bool Opened() const { return file_ != nullptr; }
  // Why the log file did not take every line since the last Clear; empty when it did.
  const std::string& FileError() const { return fileError_; }
  // The lines kept in memory, oldest first.
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const { return items_[index]; }
  const std::vector<std::string>& Items() const { return items_; }

 private:
  void WriteToFile(const std::string& line);
  void DropOldestLines();
  void NoteFileError(const std::string& cause);

  std::vector<std::string> items_;
  std::size_t keptBytes_ = 0;
  std::string fileError_;
  long long added_ = 0;
  std::FILE* file_ = nullptr;
};
