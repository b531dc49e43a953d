#pragma once

#include <functional>
#include <string>

// Replaces the first "<workspace>" (any letter case) in path by the workspace folder with a
// trailing backslash, then takes a relative result under the program folder.
std::string ResolvePath(const std::string& workspacePath, const std::string& path);

// A download that must not overwrite an existing target goes to the first free name of the form
// "base #n.ext" (report.txt -> report #1.txt, then report #2.txt; data\list -> data\list #1).
// taken tells whether a candidate (in the form written, before path resolution) is in use.
std::string FreeTargetName(const std::string& target,
                           const std::function<bool(const std::string&)>& taken);

// Where a download's target lands: Name is the target as the script writes it, or its first free
// form when it must not overwrite an existing file; Path is Name resolved.
struct TLocalTarget {
  std::string Name;
  std::string Path;
};
TLocalTarget DownloadTarget(const std::string& workspacePath, const std::string& target,
                            bool overwrite);
