/*
 * Cuts a file into lines through one fixed 64 KiB buffer. Next scans the unread bytes between at_
 * and filled_ and calls Fill when they are used up. Fill reads from the descriptor the constructor
 * opened and counts left_ down; once ended_ is set it reads no more.
 */
#include "script/script_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

TFileLines::TFileLines(const std::string& path, long long maxBytes, std::size_t maxLineBytes)
    : path_(path), left_(maxBytes), maxLine_(maxLineBytes), block_(kBlockBytes, '\0') {
  fd_ = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw EFileError("Cannot open file " + path);
  }
}

TFileLines::~TFileLines() {
  ::close(fd_);
}

bool TFileLines::Fill() {
  if (ended_) return false;
  if (left_ <= 0) {
    // One byte more tells a file that is exactly at the limit from one past it.
    char probe;
    ssize_t n;
    while ((n = ::read(fd_, &probe, 1)) < 0 && errno == EINTR) {
    }
    pastLimit_ = n > 0;
    ended_ = true;
    return false;
  }
  const std::size_t want =
      static_cast<std::size_t>(std::min<long long>(left_, static_cast<long long>(block_.size())));
  for (;;) {
    const ssize_t n = ::read(fd_, block_.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFileError("Read error on file " + path_);
    if (n == 0) {
      ended_ = true;
      return false;
    }
    left_ -= n;
    at_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return true;
  }
}

bool TFileLines::Next(std::string& line) {
  line.clear();
  if (lineTooLong_) return false;
  bool any = false;
  for (;;) {
    // With any set, the file ended inside a line that has no end, which still counts; after a
    // final line end no empty line follows.
    if (at_ == filled_ && !Fill()) return any;
    if (!any) ++lineNumber_;
    any = true;
    const char* begin = block_.data() + at_;
    const char* end = block_.data() + filled_;
    const char* p = begin;
    while (p != end && *p != '\r' && *p != '\n') ++p;
    // Checked before appending, so line never outgrows maxLine_; exactly maxLine_ bytes still
    // pass. lineNumber_ already counts the refused line.
    if (line.size() + static_cast<std::size_t>(p - begin) > maxLine_) {
      lineTooLong_ = true;
      line.clear();
      return false;
    }
    line.append(begin, p);
    at_ = static_cast<std::size_t>(p - block_.data());
    if (p == end) continue;
    // Copied because Fill below may overwrite the block p points into.
    const char c = *p;
    ++at_;
    // A CR LF pair may lie across two blocks.
    if (c == '\r' && (at_ < filled_ || Fill()) && block_[at_] == '\n') ++at_;
    return true;
  }
}
