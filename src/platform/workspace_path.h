#pragma once

#include <string>

// Replaces the first "<workspace>" (any letter case) in path by the workspace folder with a
// trailing backslash, then takes a relative result under the program folder.
std::string ResolvePath(const std::string& workspacePath, const std::string& path);
