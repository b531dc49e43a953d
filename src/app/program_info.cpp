/*
 * Supplies the build's version string and spots command-line words that ask for information.
 */
#include "app/program_info.h"

#ifndef TRANZO_VERSION
#error "the build defines TRANZO_VERSION"
#endif

std::string ProgramVersion() {
  return TRANZO_VERSION;
}

std::string VersionText() {
  return "tranzo " + ProgramVersion() + "\n";
}

// The first matching word wins: "--version --help" gives Version.
TInfoRequest InfoRequestOf(const std::vector<std::string>& args) {
  for (const std::string& word : args) {
    if (word == "--help" || word == "-h") return TInfoRequest::Help;
    if (word == "--version") return TInfoRequest::Version;
  }
  return TInfoRequest::None;
}
