#pragma once

#include <functional>
#include <string>
#include <utility>

#include "log/my_log.h"

namespace testing_support {

// Sees every exchange-log line as it is written, as the editor's log tab does; tests act on
// chosen lines (a stop request, a file appearing on the server, a line dropped).
class LogWatch : public TLogLines {
 public:
  explicit LogWatch(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
  void Add(const std::string& line) override { onLine_(line); }
  void Clear() override {}

 private:
  std::function<void(const std::string&)> onLine_;
};

}  // namespace testing_support
