/*
 * Turns the end state of a run into its exit status and the closing sentence for it. RunOutcomeOf
 * picks the status by rank: a stop outweighs failed commands, and those outweigh a log that could
 * not be written.
 */
#include "app/run_outcome.h"

TRunOutcome RunOutcomeOf(const TRunEndState& state) {
  // A run cut short says so even when the groups it reached succeeded: files it never got to
  // were not moved.
  if (state.AbortRequested || state.NotStarted) return TRunOutcome::Stopped;
  // With groups only their overall result counts, so CommandFailed is ignored there.
  if (state.HasGroups ? !state.OverallResult : state.CommandFailed) return TRunOutcome::GroupFailed;
  if (state.LogFileFailed) return TRunOutcome::GroupFailed;
  return TRunOutcome::Success;
}

std::string RunOutcomeText(TRunOutcome outcome) {
  // Stays empty for a value outside the enum, which then prints only its number.
  const char* text = "";
  switch (outcome) {
    case TRunOutcome::Success:
      text = "Výměna dat skončila úspěšně.";
      break;
    case TRunOutcome::ScriptNotRun:
      text = "Výměna dat neproběhla: příkazový soubor nelze spustit.";
      break;
    case TRunOutcome::StartFailed:
      text = "Výměna dat neproběhla: chyba při spouštění.";
      break;
    case TRunOutcome::GroupFailed:
      text = "Výměna dat skončila, některá skupina akcí selhala.";
      break;
    case TRunOutcome::Stopped:
      text = "Výměna dat byla přerušena.";
      break;
  }
  return std::string(text) + " (stav " + std::to_string(static_cast<int>(outcome)) + ")";
}

std::string RunOutcomeText(TRunOutcome outcome, const TRunEndState& state) {
  if (outcome != TRunOutcome::GroupFailed) return RunOutcomeText(outcome);
  // Must stay the same test as in RunOutcomeOf: the log is blamed only when the commands
  // themselves succeeded.
  const bool commandsFailed = state.HasGroups ? !state.OverallResult : state.CommandFailed;
  std::string text;
  if (!commandsFailed && state.LogFileFailed) {
    // Everything was moved; only the exchange log lacks lines.
    text = "Výměna dat skončila, protokol výměny dat nelze zapsat.";
  } else if (!state.HasGroups) {
    text = "Výměna dat skončila, některý příkaz selhal.";
  } else if (state.FailedGroups.empty()) {
    // The overall result is bad but no group is named, so the general sentence has to do.
    return RunOutcomeText(outcome);
  } else {
    text = state.FailedGroups.size() == 1 ? "Výměna dat skončila, selhala skupina akcí: "
                                          : "Výměna dat skončila, selhaly skupiny akcí: ";
    // Groups A and B give: selhaly skupiny akcí: "A", "B". (stav 3)
    for (size_t i = 0; i < state.FailedGroups.size(); ++i)
      text += (i ? ", \"" : "\"") + state.FailedGroups[i] + "\"";
    text += ".";
  }
  return text + " (stav " + std::to_string(static_cast<int>(outcome)) + ")";
}
