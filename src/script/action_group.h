#pragma once

#include <string>
#include <vector>

// Outcome of an action group's panel in the progress window.
enum TActionState { as_None, as_Executing, as_Success, as_fail, as_Skipped };

// A group of commands shown as one panel of the progress window. The script reader creates
// them; the run's group bookkeeping moves Success, Finished and AllSkipped.
struct TActionGroup {
  std::string Description;
  int FirstCommand = 0;            // index of the first command after the group's line
  std::vector<std::string> Names;  // commands that settle the group, trimmed, in file order
  bool Success = false;
  bool Finished = false;
  bool AllSkipped = true;
};

using TActionGroupList = std::vector<TActionGroup>;
