/*
 * Decides where a run's summary goes, renders the program's state as JSON and puts it on disk.
 * RunSummaryJson joins strings, with a small helper for each object or list, so free text has to
 * pass through JsonString to keep the document valid. WriteRunSummary builds the whole text before
 * it touches the disk.
 */
#include "app/run_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/program.h"
#include "app/program_info.h"
#include "util/json_text.h"
#include "util/secret_mask.h"

namespace {

// Whole seconds in UTC, as the closing Z says: the epoch itself gives 1970-01-01T00:00:00Z, 20
// characters, which fits the buffer.
std::string IsoTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Finished is asked first, so Success counts just for a group that ended and AllSkipped just for
// one that did not.
std::string GroupState(const TActionGroup& group) {
  if (group.Finished) return group.Success ? "success" : "failed";
  if (group.AllSkipped) return "not run";
  return "unfinished";
}

std::string CommandJson(const TCommandRecord& c) {
  return "{\"name\": " + JsonString(c.Name) + ", \"kind\": " + JsonString(c.Kind) +
         ", \"result\": " + (c.Result ? "true" : "false") +
         ", \"bytes\": " + std::to_string(c.Bytes) + ", \"seconds\": " + Seconds(c.Seconds) +
         ", \"error\": " + JsonString(MaskSecrets(c.Error)) + "}";
}

std::string TotalsJson(const TCommandTotals& t) {
  return "{\"name\": " + JsonString(t.Name) + ", \"runs\": " + std::to_string(t.Runs) +
         ", \"failures\": " + std::to_string(t.Failures) +
         ", \"bytes\": " + std::to_string(t.Bytes) + ", \"seconds\": " + Seconds(t.Seconds) + "}";
}

template <class T, class F>
std::string ListJson(const std::vector<T>& items, F itemJson) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? ",\n    " : "\n    ") + itemJson(items[i]);
  return out + (items.empty() ? "]" : "\n  ]");
}

}  // namespace

// The loop needs a word after the option, so a trailing --summary stays in args and the
// environment decides.
std::string TakeSummaryOption(std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--summary") continue;
    const std::string file = args[i + 1];
    // Removes the option and its value: {a, --summary, x, b} leaves {a, b}. The name was copied
    // first because the erase moves the later elements.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return file;
  }
  const char* file = std::getenv("TRANZO_SUMMARY");
  return file ? file : "";
}

// The end time is taken at this call, so make it when the run is over.
std::string RunSummaryJson(const TProgram& p, TRunOutcome outcome) {
  const TRunRecord& r = p.Record;
  return "{\n  \"program\": \"tranzo\",\n  \"version\": " + JsonString(ProgramVersion()) +
         ",\n  \"script\": " + JsonString(MaskSecrets(SystemNameToUtf8(p.ScriptFileName))) +
         ",\n  \"shop\": " + JsonString(SystemNameToUtf8(p.WorkspacePath)) +
         ",\n  \"start\": " + JsonString(IsoTime(r.Start)) +
         ",\n  \"end\": " + JsonString(IsoTime(std::chrono::system_clock::now())) +
         ",\n  \"outcome\": " + JsonString(RunOutcomeText(outcome)) +
         ",\n  \"status\": " + std::to_string(static_cast<int>(outcome)) +
         ",\n  \"commands\": " + ListJson(r.Commands, CommandJson) +
         ",\n  \"commands_folded\": " + std::to_string(r.Folded) +
         ",\n  \"command_totals\": " + ListJson(r.Totals, TotalsJson) +
         ",\n  \"other_totals\": " + TotalsJson(r.Others) + ",\n  \"groups\": " +
         ListJson(p.Groups,
                  [](const TActionGroup& g) {
                    return "{\"description\": " + JsonString(g.Description) +
                           ", \"state\": " + JsonString(GroupState(g)) + "}";
                  }) +
         "\n}\n";
}

std::string WriteRunSummary(const std::string& file, const TProgram& program, TRunOutcome outcome) {
  const std::string text = RunSummaryJson(program, outcome);
  // In the target's own folder, so that the rename stays within one file system and replaces the
  // old file in one step.
  std::string temporary = file + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return "Cannot create " + temporary + ": " + std::strerror(errno);
  // mkstemp creates the file with mode 0600; a monitor running as another user must be able to
  // read it.
  fchmod(fd, 0644);
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  const bool synced = written && fsync(fd) == 0;
  close(fd);
  if (!synced || std::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    unlink(temporary.c_str());
    return "Cannot write " + file + ": " + error;
  }
  return "";
}
