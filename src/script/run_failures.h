#pragma once

#include <deque>
#include <string>

#include "log/my_log.h"
#include "script/prikaz.h"

// Whether a run without action groups failed, and why each failure happened.
//
// A failed transfer, link or dial command fails the run, unless the next command executed is a
// condition (or loop) on the last result: a script that tests the failure has handled it and
// chooses its own way on (the run then ends with status 0 as before). A secure session that
// could not be agreed and was given up for plain transfers fails the run as well.
class TRunFailures {
 public:
  void Reset();
  void BeforeCommand(const TPrikaz& next);
  void AfterCommand(const TPrikaz& done, bool result);
  void CountFailure() { counted_ = true; }
  bool RunFailed() const { return counted_ || pending_; }

  // Kinds whose failure counts: the ones that move data or make a connection.
  static bool Counts(int kind);
  // A condition or loop that tests the last result.
  static bool TestsResult(const TPrikaz& command);

 private:
  bool pending_ = false;  // the last command failed; the next one decides
  bool counted_ = false;
};

// The exchange-log lines one command writes, taken for the cause of its failure when its code
// hands on none of its own, while they still go where they went. The log stays as it is; at most
// kCauseLines of the latest lines are kept.
class TCommandLogCapture : public TLogLines {
 public:
  static constexpr size_t kCauseLines = 12;
  static constexpr size_t kCauseLineBytes = 1000;

  explicit TCommandLogCapture(TMyLog& log);
  ~TCommandLogCapture() override;
  TCommandLogCapture(const TCommandLogCapture&) = delete;
  TCommandLogCapture& operator=(const TCommandLogCapture&) = delete;

  void Add(const std::string& line) override;
  void Clear() override;
  // A cause that did not go to the log (an error the command raised).
  void Note(const std::string& text);

  // What went wrong, as plain text: the last lines that say so ("Neúspěšně", "Chyba", ...),
  // else the last line written.
  std::string Cause() const;

 private:
  TMyLog& log_;
  TLogLines* forward_;
  std::deque<std::string> causes_;
  std::string last_;
};
