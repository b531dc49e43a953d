/*
 * Matches a command name against a group's Names; an empty list tracks nothing.
 */
#include "script/action_group.h"

#include "util/text.h"

bool TActionGroup::Tracks(const std::string& commandName) const {
  for (const auto& n : Names)
    if (SameText(n, commandName)) return true;
  return false;
}
