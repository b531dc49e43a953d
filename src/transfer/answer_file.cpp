/*
 * Streams an answer into a temporary file beside its target and swaps it in at the end. Write
 * turns the line ends into CR LF in a buffer that Flush empties; a failed write is only remembered
 * there, and Commit reports it. An object destroyed before the rename succeeded deletes its
 * temporary file.
 */
#include "transfer/answer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kFlushBytes = 64 << 10;

}  // namespace

TAnswerFile::TAnswerFile(const std::string& target) : target_(target) {
  const std::string native = NativePath(target);
  const std::size_t slash = native.rfind('/');
  // "/d/a.htm" gives "/d/.~a.htmXXXXXX"; staying in the same folder lets the later rename replace
  // the target in one step.
  temp_ = native.substr(0, slash + 1) + ".~" + native.substr(slash + 1) + "XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    throw EFileError("Cannot create file " + target);
  }
  // mkostemp makes the file for its owner alone; an answer is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

TAnswerFile::~TAnswerFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void TAnswerFile::Write(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    // The flag outlives the call, so a CR ending one block and an LF starting the next make one
    // line end.
    if (c == '\n' && afterCR_) {
      afterCR_ = false;  // the second half of a CR LF
      continue;
    }
    afterCR_ = c == '\r';
    if (c == '\r' || c == '\n') {
      EndLine();
      continue;
    }
    out_ += c;
    inLine_ = true;
    if (current_.size() < kLastLineBytes) current_ += c;
  }
  if (out_.size() >= kFlushBytes) Flush();
}

void TAnswerFile::EndLine() {
  out_ += "\r\n";
  ++lines_;
  last_.swap(current_);
  current_.clear();
  inLine_ = false;
}

void TAnswerFile::Flush() {
  if (!failed_ && !WriteAll(fd_, out_.data(), out_.size())) failed_ = true;
  out_.clear();
}

void TAnswerFile::Commit() {
  if (inLine_) {
    out_ += "\r\n";
    ++lines_;
    last_.swap(current_);
    current_.clear();
    inLine_ = false;
  }
  Flush();
  if (failed_ || ::fsync(fd_) != 0) throw EFileError("Cannot write file " + target_);
  ::close(fd_);
  fd_ = -1;
  BackupFile(target_);  // the previous answer keeps its backup name
  if (::rename(temp_.c_str(), NativePath(target_).c_str()) != 0)
    throw EFileError("Cannot write file " + target_);
  // The empty name tells the destructor that nothing is left to unlink.
  temp_.clear();
}
