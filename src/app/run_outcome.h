#pragma once

#include <string>
#include <vector>

// How the program ended, as its exit status: what a scheduler starting the unattended run acts
// on. The values are documented in --help and the README; keep them stable.
enum class TRunOutcome {
  Success = 0,       // the run ended normally and no action group failed (or the editor closed)
  ScriptNotRun = 1,  // the script named on the command line is missing or cannot be loaded
  StartFailed = 2,   // start-up failed, or the editor was wanted without a display
  GroupFailed = 3,   // the run ended, but at least one action group failed (without groups:
                     // a transfer, link or dial command failed and was not tested), or its
                     // exchange log could not be written
  Stopped = 4,       // the run was stopped: by the user, by a connection that could not be
                     // restored, by a dial-up that failed or by a refused secure session
};

// What the interpreter knows when a run is over.
struct TRunEndState {
  bool AbortRequested = false;  // a stop was requested during the run
  bool NotStarted = false;      // the run ended before its first command
  bool HasGroups = false;
  bool OverallResult = true;  // every settled action group succeeded
  // Without groups: a transfer, link or dial command failed and the script did not test it.
  bool CommandFailed = false;
  std::vector<std::string> FailedGroups;  // descriptions of the groups that failed
  bool LogFileFailed = false;  // the exchange log file did not take every line
};

TRunOutcome RunOutcomeOf(const TRunEndState& state);

// The last line an unattended run prints: the outcome in words, with its exit status.
std::string RunOutcomeText(TRunOutcome outcome);
// The same, naming what failed when the run ended with status 3.
std::string RunOutcomeText(TRunOutcome outcome, const TRunEndState& state);
