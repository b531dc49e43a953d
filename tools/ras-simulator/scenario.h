#pragma once

#include <map>
#include <string>
#include <vector>

#include "dialup/ras_api.h"

// What the simulated remote-access service knows, read from the scenario file named by
// TRANZO_RAS_SCENARIO. One fact a line, fields separated by "|", "#" starts a comment:
//   entry|<name>|<user>|<password>      a phone-book entry with its stored credentials
//   params-error|<name>|<code>          reading the entry's dial parameters fails
//   refuse|<name>|<code>                the library refuses to start a dial of the entry
//   step|<name>|<delay ms>|<state>|<error>
//                                       a state the dial of the entry reaches after the delay;
//                                       a non-zero error ends the dial
//   connection|<name>|<state>|<error>   a connection that exists before anything is dialled
//   error-text|<code>|<text>            the text of an error code
//   enum-error|<code>                   listing the phone book fails
//   keep-passwords|0                    passwords written to an entry are not kept
//   journal|<path>                      every call is appended to this file, one line each
//   line-down|<path>                    while this file exists the dialled connections are
//                                       down (the line dropped); a new dial removes it
struct TSimStep {
  unsigned DelayMs = 0;
  RasDword State = 0;
  RasDword Error = 0;
};

struct TSimEntry {
  std::string Name;
  std::string User;
  std::string Password;
  RasDword ParamsError = 0;
  RasDword Refuse = 0;
  std::vector<TSimStep> Steps;
};

struct TSimConnection {
  RasHandle Handle = 0;
  std::string Entry;
  RasDword State = 0;
  RasDword Error = 0;
};

struct TSimScenario {
  std::vector<TSimEntry> Entries;
  std::vector<TSimConnection> Connections;
  std::map<RasDword, std::string> ErrorTexts;
  RasDword EnumError = 0;
  bool KeepPasswords = true;
  std::string Journal;
  std::string LineDown;

  TSimEntry* Find(const std::string& name);
};

// Reads the file; an unreadable file is an empty scenario.
TSimScenario ReadScenario(const std::string& path);
