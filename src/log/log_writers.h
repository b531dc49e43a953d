#pragma once

#include <chrono>
#include <string>

class TMyLog;

// The debug log and the network trace share one file in the program folder.
inline constexpr const char* kDebugLogName = "debug_Vymena.log";

// Text + "<br>": the plain exchange-log line every command writes.
void LogLine(TMyLog& log, const std::string& text);

// The four header lines in front of every executed command. kind < 0 leaves out the line with
// the kind's log name (kindLogName, empty for kinds without one) and the source and target.
void LogCommandHeader(TMyLog& log, const std::string& description, int kind,
                      const std::string& kindLogName, const std::string& source,
                      const std::string& target);

// Appends text as one line to the debug log; a missing (or unopenable) file is created with a
// "Created: " line first. Raises EFileError only when the file cannot be created either.
void DebugLog(const std::string& text);

// Moves the previous debug log aside (its backup name, or a dated name with [Logs] Keep) so each
// start begins a new one. False when that failed (another copy of the program may hold the
// file); logging then appends to it.
bool BackupDebugLog();

// How often at most the debug log's writer looks whether its open file was deleted or renamed
// away (then the next line opens the file under its name anew). Lines within one interval of a
// deletion still go to the deleted file. Setting it makes the next line look.
inline constexpr long long kDebugLogCheckMs = 250;
void SetDebugLogCheckInterval(std::chrono::milliseconds interval);

// The network clients' trace: like DebugLog, with "- " in front of levels 2 and 3.
void TraceLine(const std::string& text, int level);
