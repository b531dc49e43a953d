#pragma once

#include "platform/user_interface.h"
#include "script/action_group.h"
#include "script/prikaz.h"
#include "script/soubor.h"

// The run's bookkeeping of action groups: which group is current, when a group is settled and
// with what outcome. The outcomes feed the conditions of kinds 3 and 4 (GroupResult,
// OverallResult, the current group's Success) and the panels of the progress window. The
// panels are touched only when the script has groups (HasGroups); the flags move regardless.
class TGroupBook {
 public:
  TGroupBook(TActionGroupList& groups, int& currentGroup, const TSoubor& soubor, UiHost& ui)
      : groups_(groups), currentGroup_(currentGroup), soubor_(soubor), ui_(ui) {}

  bool GroupResult = true;    // the last settled group succeeded
  bool OverallResult = true;  // every settled group succeeded

  int CurrentGroup() const { return currentGroup_; }

  // Start of a run: both results true again.
  void ResetResults();
  // Settles the group being left and makes New current (-1: none).
  void ActivateGroup(int newGroup);
  // Makes current the group that command `index` belongs to. Only looks forward from the
  // current group, so a loop jumping back keeps its group; commands before the first group
  // belong to none.
  void ActivateGroupOfCommand(int index);
  // Every command of a run is reported once: executed (its result, skipped false) or passed
  // over (false, true). Applies to the current group when the script has groups.
  void ReportCommandDone(bool success, bool skipped, const TPrikaz& command, int index);
  // The bookkeeping of one reported command against the current group.
  void CommandDone(bool success, bool skipped, const TPrikaz& command);
  // Condition kind 4: every settled group and the current one have succeeded so far.
  bool CurrentGroupSucceeded() const;

 private:
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(groups_.size()); }
  void SetPanel(int index, TActionState state);

  TActionGroupList& groups_;
  int& currentGroup_;
  const TSoubor& soubor_;
  UiHost& ui_;
};
