#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run_outcome.h"

class TProgram;
class UiHost;

// Caption of the program's error boxes.
inline constexpr const char* kErrorCaption = "Výměna dat";

// What the main window's creation does without the window: reads the command line, finds the
// workspace, reads the program settings. An error is shown in an error box and ends start-up
// early (the program then stays in editor mode); the result is false in that case.
bool StartUp(TProgram& program, const std::vector<std::string>& args);

// The unattended run: loads ScriptFileName and presses the run button. False when the script
// is missing or cannot be loaded (nothing runs then).
bool VykonejPriStartu(TProgram& program);

// VykonejPriStartu and how it ended, as the exit status of the unattended run.
TRunOutcome UnattendedOutcome(TProgram& program);

// The main window was shown for the first time.
void MainWindowShown(TProgram& program);

// At every shutdown: saves the settings when the user wants that. Errors reach the caller.
void ShutDown(TProgram& program);

// The program entry's text for an error that escaped stage 0..3 of the start.
std::string StartStageErrorText(int stage, const std::string& message);

// How the program is put together around the core.
struct TProgramEntry {
  // Attaches the run, the logs and the windows to the new program before start-up. What it
  // returns owns them: it is released after shutdown and before the program itself.
  std::function<std::shared_ptr<void>(TProgram&)> Wire;
  // Runs the editor until its window closes and returns the exit code; unset when no window
  // can be shown.
  std::function<int(TProgram&)> RunEditor;
  // Prints the last line of a run nobody watches: its outcome (RunOutcomeText).
  std::function<void(const std::string&)> ReportOutcome;
  // A line for whoever started the program, before anything else is shown (that the run waits
  // for another one); unset: standard error.
  std::function<void(const std::string&)> Notice;
};

// The whole program: start-up, then the unattended run or the editor, then shutdown; or, with
// --check, the check of the shop's set-up. Returns the process exit code, a TRunOutcome (0 also
// after a closed editor).
//
// An unattended run holds the program folder's lock from its start to its end, waiting for the
// run before it; the editor opens at once and takes the lock for each run of its script.
int RunProgramEntry(UiHost& ui, const std::vector<std::string>& args, const TProgramEntry& entry);
