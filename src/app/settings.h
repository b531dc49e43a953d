#pragma once

class TProgram;

// The program's own settings: the options record "Tranzo.cfg" and the network tuning values of
// "Tranzo.ini", both in the program folder.

// True when "Tranzo.cfg" was read; a missing or short file gives the defaults instead.
bool LoadSettings(TProgram& program);
// Writes both files; "Tranzo.cfg" is replaced atomically. Errors reach the caller.
void SaveSettings(TProgram& program);
// The options' defaults, and the main window centred on the screen.
void DefaultSettings(TProgram& program);
