#pragma once

#include <chrono>
#include <string>
#include <vector>

// What one command of a run did, for the run summary.
struct TCommandRecord {
  std::string Name;
  std::string Kind;  // as the exchange log names the kind
  bool Result = false;
  long long Bytes = 0;  // file bytes sent or received
  double Seconds = 0;
  std::string Error;  // the exchange log's last line of a failed command, as text
};

// The run as a monitor sees it afterwards. Filled while the program runs.
struct TRunRecord {
  std::chrono::system_clock::time_point Start = std::chrono::system_clock::now();
  std::vector<TCommandRecord> Commands;
};

// Counts the bytes of one command's transfers from the progress reports, which give the bytes
// done so far for the file they name.
class TByteCount {
 public:
  void Progress(const std::string& fileName, long long bytesSoFar);
  long long Total() const { return done_ + current_; }
  void Reset() { *this = TByteCount(); }

 private:
  std::string file_;
  long long done_ = 0;
  long long current_ = 0;
};
