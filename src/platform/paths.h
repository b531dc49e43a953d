#pragma once

#include <string>

#include "util/exception.h"

// A Windows-form name that cannot be placed on this system (an unmapped drive).
class EPathError : public Exception {
 public:
  using Exception::Exception;
};

// Where the program keeps its settings, logs and relative names; native form, no trailing "/".
// $TRANZO_HOME when set; else the folder of the executable when it can be written there (a
// build); else, for an installed program, $XDG_DATA_HOME/tranzo (created when missing).
std::string ProgramFolder();

// What ProgramFolder chooses from, so that the choice can be checked without installing.
struct TProgramFolderInputs {
  std::string TranzoHome;  // $TRANZO_HOME
  std::string ExeFolder;   // the folder of the executable
  bool ExeFolderWritable = false;
  std::string XdgDataHome;  // $XDG_DATA_HOME
  std::string UserHome;     // $HOME
};
std::string ChooseProgramFolder(const TProgramFolderInputs& in);

// The folder of the running executable.
std::string ExecutableFolder();
// An installed program's own libraries and helper programs: lib/tranzo beside the executable's
// bin folder (or the executable's own folder, for a helper installed there).
std::string ProgramLibraryFolder();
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
