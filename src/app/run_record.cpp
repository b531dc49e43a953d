/*
 * Adds up bytes across files: a at 300, then b at 50, totals 350.
 */
#include "app/run_record.h"

#include <algorithm>

void TByteCount::Progress(const std::string& fileName, long long bytesSoFar) {
  if (fileName != file_) {
    done_ += current_;
    file_ = fileName;
    current_ = 0;
  }
  current_ = std::max(current_, bytesSoFar);
}
