#pragma once

#include <string>
#include <vector>

// What one run of nmcli gave back.
struct TNmcliResult {
  bool Started = false;  // the program could be run at all
  int ExitCode = -1;     // -1 when it was killed at the deadline or by a signal
  std::string Output;    // standard output, at most kNmcliOutputLimit bytes
  std::string Error;     // standard error, at most kNmcliOutputLimit bytes
};

// Output beyond this is dropped: a phone book never comes near it.
inline constexpr size_t kNmcliOutputLimit = 1 << 20;

// The descriptor on which nmcli finds secretInput: pass kSecretPath as its "passwd-file".
inline constexpr int kSecretFd = 3;
inline constexpr const char* kSecretPath = "/dev/fd/3";

// Runs nmcli (found on PATH) with these arguments, no shell in between, and kills it when it
// has not ended after timeoutMs, also when it closed its output but goes on running.
// secretInput, when not empty, is readable on descriptor kSecretFd.
TNmcliResult RunNmcli(const std::vector<std::string>& args, int timeoutMs,
                      const std::string& secretInput = "");

// One line of nmcli's terse output (-t -e yes) split at its unescaped ":" with "\:" and "\\"
// taken back.
std::vector<std::string> SplitTerse(const std::string& line);
