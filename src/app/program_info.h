#pragma once

#include <string>

// The program's version, as the build sets it from the one place it is written.
std::string ProgramVersion();

// What --version prints: the program's name and version on one line.
std::string VersionText();
