#pragma once

#include <string>

#include "util/exception.h"

// A Windows-form name that cannot be placed on this system (an unmapped drive).
class EPathError : public Exception {
 public:
  using Exception::Exception;
};

// $TRANZO_HOME, else the folder of the executable; native form, no trailing "/".
std::string ProgramFolder();
// The one conversion of a Windows-form name to the file system: "\" becomes "/", a drive prefix
// "X:" is replaced by the folder given as X=... in the [Drives] section of Tranzo.ini in the
// program folder. An unmapped drive raises EPathError naming it.
std::string NativePath(const std::string& name);
// Starts with "\", "/" or a drive ("c:").
bool IsAbsolutePath(const std::string& name);
// $TMPDIR or /tmp, with a trailing "/".
std::string TempFolder();
// A name in TempFolder() starting with prefix that no file had when it was chosen; the file is
// created empty so that nobody else takes it.
std::string UniqueTempFileName(const std::string& prefix);
