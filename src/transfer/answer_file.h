#pragma once

#include <cstddef>
#include <string>

// A page's answer saved to a file while it arrives, so that an answer of any size passes
// through a bounded amount of memory. The file gets the answer's lines with CR LF line ends
// (a line ends at CR LF, LF or CR; the last line gets one too), exactly the bytes the lines
// of the whole answer would give. It is written to a new temporary file beside the target
// and renamed into place only by Commit, so the target is never half written, and a link
// planted at its name is replaced, never followed.
class TAnswerFile {
 public:
  // target: the file's name as the scripts write it (Windows form, resolved). EFileError
  // "Cannot create file ..." when the temporary file cannot be made.
  explicit TAnswerFile(const std::string& target);
  ~TAnswerFile();
  TAnswerFile(const TAnswerFile&) = delete;
  TAnswerFile& operator=(const TAnswerFile&) = delete;

  // The longest part of the last line that is kept (LastLine).
  static constexpr std::size_t kLastLineBytes = 64 << 10;

  void Write(const char* data, std::size_t size);
  // Ends the last line, moves an existing target to its backup name and puts the file in
  // its place; EFileError when it cannot.
  void Commit();

  long long Lines() const { return lines_ + (inLine_ ? 1 : 0); }
  // The answer's last line (the text before its line end), at most kLastLineBytes of it.
  std::string LastLine() const { return inLine_ ? current_ : last_; }

 private:
  void EndLine();
  void Flush();

  std::string target_;
  std::string temp_;  // native name of the temporary file; empty once renamed
  int fd_ = -1;
  std::string out_;  // bytes waiting to be written
  bool afterCR_ = false;
  bool inLine_ = false;  // a line has begun and not ended
  long long lines_ = 0;
  std::string current_, last_;
  bool failed_ = false;
};
