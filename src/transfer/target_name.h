#pragma once

#include <functional>
#include <string>

// A download that must not overwrite an existing target goes to the first free name of the form
// "base #n.ext" (report.txt -> report #1.txt, then report #2.txt; data\list -> data\list #1).
// taken tells whether a candidate (in the form written, before path resolution) is in use.
std::string FreeTargetName(const std::string& target,
                           const std::function<bool(const std::string&)>& taken);
