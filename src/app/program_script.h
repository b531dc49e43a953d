#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "script/script_file.h"

class TProgram;

// The program's script, with the shop's access properties read before every load.
bool LoadScript(TProgram& program, const std::string& fileName);
void SaveScript(TProgram& program, const std::string& fileName);
void NewScript(TProgram& program);
// The file's bytes as SaveScript would write them now (to tell whether anything changed).
std::string ScriptBytes(TProgram& program);
// The same bytes in pieces of about 64 KiB (a large script is not held whole a second time).
void WriteScriptBytes(TProgram& program, const std::function<void(std::string_view)>& out);
// False when saving would turn a character into "?" (Windows-1250 has no byte for it).
bool ScriptFitsCodePage(TProgram& program);
