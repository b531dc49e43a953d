#pragma once

#include <ctime>
#include <string>

// What becomes of the previous log when a new one starts. [Logs] Keep=N of Tranzo.ini keeps the
// last N logs as dated files beside the current one ("Tranzo.log.2027-01-03T154500.htm",
// "debug_Vymena.2027-01-03T154500.log": the time the old log was last written, local time), so a
// failed run's log is still there after the runs that followed it. Without the key (or with a
// value that is not a positive number) the old log keeps its one backup name, as it always has.
// A scheduled unit cannot write the INI file of the folder it runs in, so it may give its number
// in the environment instead; the INI file's key, when there, wins.
inline constexpr const char* kLogsSection = "Logs";
inline constexpr const char* kKeepKey = "Keep";
inline constexpr const char* kKeepVariable = "TRANZO_LOGS_KEEP";

// [Logs] Keep of Tranzo.ini in the program folder, else $TRANZO_LOGS_KEEP; 0 for the single
// backup (also for a value that is not a positive number).
int KeptLogs();

// Moves the log file name (Windows form or native) out of the way before a new one starts:
// keep 0 to its backup name, else to its dated name, and removes dated logs of the same name
// past the newest keep. A missing file moves nothing. Errors reach the caller as EFileError.
void SetLogAside(const std::string& name, int keep);

// name with the date before its extension; serial > 0 tells apart logs of the same second.
std::string DatedLogName(const std::string& name, std::time_t when, int serial);
