#pragma once

#include "script/prikaz.h"

// Whether a run without action groups failed (why each command failed is its result's cause).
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
