#pragma once

#include <string>
#include <vector>

// The program's version, as the build sets it from the one place it is written.
std::string ProgramVersion();

// What --version prints: the program's name and version on one line.
std::string VersionText();

// Words that ask about the program instead of running it. They are looked for before the
// command line is read as a script and a shop, so no script can be called by them.
enum class TInfoRequest { None, Help, Version };
TInfoRequest InfoRequestOf(const std::vector<std::string>& args);
