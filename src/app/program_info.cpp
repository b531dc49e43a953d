/*
 * Joins the version string set by the build with the program's name.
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
