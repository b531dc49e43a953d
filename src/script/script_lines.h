#pragma once

#include <cstddef>
#include <string>

// Reads a text file a line at a time through one block of memory, so that a large script is
// never held whole. CR LF, LF and a lone CR each end a line, as Windows editors take them; a
// last line without an end is a line too. EFileError "Cannot open file %s" when the file cannot
// be opened, "Read error on file %s" when reading fails.
class TFileLines {
 public:
  // Reads at most maxBytes of the file: a file that grows past them while it is read ends
  // there, with PastLimit() set. A line longer than maxLineBytes ends the reading too, with
  // LineTooLong() set: one line is held whole, and more than once on its way to a command.
  TFileLines(const std::string& path, long long maxBytes, std::size_t maxLineBytes);
  ~TFileLines();
  TFileLines(const TFileLines&) = delete;
  TFileLines& operator=(const TFileLines&) = delete;

  // The next line without its end into line; false at the end of the file.
  bool Next(std::string& line);
  bool PastLimit() const { return pastLimit_; }
  bool LineTooLong() const { return lineTooLong_; }
  // The number of the line Next gave last, from 1.
  long long LineNumber() const { return lineNumber_; }

 private:
  // Another block into the buffer; false at the end of the file (or of the limit).
  bool Fill();

  std::string path_;
  int fd_ = -1;
  long long left_;
  std::size_t maxLine_;
  long long lineNumber_ = 0;
  bool pastLimit_ = false;
  bool lineTooLong_ = false;
  bool ended_ = false;
  std::string block_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};
