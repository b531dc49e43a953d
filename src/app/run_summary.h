#pragma once

#include <string>
#include <vector>

#include "app/run_outcome.h"

class TProgram;

// "--summary FILE" taken out of the command line (it is no word of the script's), else
// $TRANZO_SUMMARY; empty when no summary is wanted.
std::string TakeSummaryOption(std::vector<std::string>& args);

// The last line an unattended run prints, which the summary's "outcome" repeats word for word:
// the outcome in words and, once the run is over, what failed in it.
std::string RunOutcomeLine(const TProgram& program, TRunOutcome outcome);

// The run as a JSON document for monitoring: version, script, shop, times, outcome and status,
// every command and every action group.
std::string RunSummaryJson(const TProgram& program, TRunOutcome outcome);

// Writes the summary through a temporary file renamed over file, so that a monitor never reads
// half a document. Failures are returned as text; empty on success.
std::string WriteRunSummary(const std::string& file, const TProgram& program, TRunOutcome outcome);
