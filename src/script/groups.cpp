/*
 * Keeps the current group's running outcome from command reports and folds it into GroupResult and
 * OverallResult only when a different group is activated. A group must therefore be current before
 * its commands are reported, and a closing ActivateGroup(-1) is what settles the last one.
 */
#include "script/groups.h"

#include "util/text.h"

namespace {

UiHost::PanelState ToPanelState(TActionState state) {
  switch (state) {
    case as_None:
      return UiHost::PanelState::None;
    case as_Executing:
      return UiHost::PanelState::Executing;
    case as_Success:
      return UiHost::PanelState::Success;
    case as_fail:
      return UiHost::PanelState::Fail;
    case as_Skipped:
      return UiHost::PanelState::Skipped;
  }
  return UiHost::PanelState::None;
}

}  // namespace

void TGroupBook::SetPanel(int index, TActionState state) {
  if (soubor_.HasGroups) ui_.SetPanelState(index, ToPanelState(state));
}

void TGroupBook::ResetResults() {
  GroupResult = true;
  OverallResult = true;
}

void TGroupBook::ActivateGroup(int newGroup) {
  const int old = currentGroup_;
  if (newGroup == old) return;
  if (Valid(old)) {
    const TActionGroup& g = groups_[old];
    if (g.Finished) {
      GroupResult = g.Success;
      // A later successful group cannot turn this true again; ResetResults does.
      OverallResult = OverallResult && GroupResult;
    } else {
      // Left before its last tracked command: not a failure of the run.
      SetPanel(old, g.Success ? as_Skipped : as_fail);
    }
  }
  // Groups jumped over show as skipped; with newGroup -1 the loop does nothing.
  for (int i = old + 1; i < newGroup; ++i) SetPanel(i, as_Skipped);
  if (Valid(newGroup)) {
    groups_[newGroup].Success = true;
    groups_[newGroup].Finished = false;
  }
  currentGroup_ = newGroup;
  if (soubor_.HasGroups) ui_.SetCurrentGroup(newGroup);
}

void TGroupBook::ActivateGroupOfCommand(int index) {
  const int count = static_cast<int>(groups_.size());
  // Relies on FirstCommand rising from group to group. With groups starting at 2 and 5 and none
  // current, command 3 stops at the second and activates the first, while command 1 yields -1 and
  // stays outside.
  for (int i = currentGroup_ + 1; i < count; ++i) {
    if (groups_[i].FirstCommand == index) {
      ActivateGroup(i);
      return;
    }
    if (groups_[i].FirstCommand > index) {
      ActivateGroup(i - 1);
      return;
    }
  }
  // Every later group starts before the command; already in the last group, nothing changes.
  if (currentGroup_ + 1 < count) ActivateGroup(count - 1);
}

void TGroupBook::ReportCommandDone(bool success, bool skipped, const TPrikaz& command, int index) {
  (void)index;
  if (soubor_.HasGroups) CommandDone(success, skipped, command);
}

void TGroupBook::CommandDone(bool success, bool skipped, const TPrikaz& command) {
  if (!Valid(currentGroup_)) return;
  TActionGroup& g = groups_[currentGroup_];
  int match = -1;
  for (int k = 0; k < static_cast<int>(g.Names.size()); ++k) {
    if (SameText(g.Names[k], command.Name)) {
      match = k;
      break;
    }
  }
  // A command the group does not name leaves its state alone.
  if (match < 0) return;
  const bool isLast = match == static_cast<int>(g.Names.size()) - 1;
  if (!skipped) {
    g.AllSkipped = false;
    g.Success = g.Success && success;
    // A failure settles the group at once, and later successes cannot undo it until the group is
    // activated anew.
    if (isLast || !g.Success) {
      g.Finished = true;
      SetPanel(currentGroup_, g.Success ? as_Success : as_fail);
    }
  }
  if (isLast && g.AllSkipped) SetPanel(currentGroup_, as_Skipped);
}

bool TGroupBook::CurrentGroupSucceeded() const {
  // Success is a running value, so this can be true before the group has finished; with no current
  // group it is false.
  return OverallResult && Valid(currentGroup_) && groups_[currentGroup_].Success;
}
