#pragma once

#include <string>

#include "script/script_file.h"

class TProgram;

// The program's script, with the shop's access properties read before every load.
bool LoadScript(TProgram& program, const std::string& fileName);
void SaveScript(TProgram& program, const std::string& fileName);
void NewScript(TProgram& program);
