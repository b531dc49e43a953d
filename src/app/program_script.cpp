/*
 * Runs each script operation on a TScriptFile built just for that call over the program's own
 * commands, groups and user interface, so nothing kept in the file object itself carries over to
 * the next call.
 */
#include "app/program_script.h"

#include "app/access.h"
#include "app/program.h"

namespace {

TScriptFile ProgramScript(TProgram& program) {
  TScriptFile file(program.Soubor, program.Commands, program.Groups, program.Ui);
  // Both hooks hold a reference to the program, which must outlive the file object; the callers
  // below use it only as a temporary.
  file.OnReadAccess = [&program] { NactiVlastnostiPristupu(program); };
  file.OnDebugLine = [&program](const std::string& line) { program.Trace(line); };
  return file;
}

}  // namespace

bool LoadScript(TProgram& program, const std::string& fileName) {
  return ProgramScript(program).LoadScript(fileName);
}

void SaveScript(TProgram& program, const std::string& fileName) {
  ProgramScript(program).SaveScript(fileName);
}

void NewScript(TProgram& program) {
  ProgramScript(program).NewScript();
}

std::string ScriptBytes(TProgram& program) {
  return ProgramScript(program).ScriptBytes();
}

void WriteScriptBytes(TProgram& program, const std::function<void(std::string_view)>& out) {
  ProgramScript(program).WriteBytes(out);
}

bool ScriptFitsCodePage(TProgram& program) {
  return ProgramScript(program).FitsCodePage();
}
