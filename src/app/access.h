#pragma once

#include <string>

#include "platform/workspace_path.h"
#include "util/exception.h"

class TProgram;

// The unattended run needs the shop's connection parameters and the workspace has none.
class EConnectionParamsNotFound : public Exception {
 public:
  using Exception::Exception;
};

// Registry key of the shop application (a section of the registry file) and its value naming
// the folder that holds every shop's workspace.
inline constexpr const char* kShopAppRegistryKey = "Software\\Orvan\\Orvan Kvelto\\2.0";

// "WorkspacesRoot" of the shop application's registry key; empty when key or value is missing.
std::string ReadWorkspacesRoot();
// root with a trailing backslash, or empty.
std::string WorkspacesRootDir(const std::string& root);

// ResolvePath with the program's workspace.
std::string ResolvePath(const TProgram& program, const std::string& path);

// The shop password used when the shop's "server.ini" names none: an installation setting,
// [Shop] DefaultPassword of "Tranzo.ini" in the program folder; empty when not configured.
std::string ConfiguredDefaultShopPassword();

// Reads the shop's access properties ("server.ini" of the workspace and the shop application's
// "kvelto2.ini") into program.Soubor; from then on they win over the script's connection keys.
// Without "server.ini" nothing changes, which is an error only during the unattended run.
void NactiVlastnostiPristupu(TProgram& program);
