#pragma once

#include <string>
#include <vector>

// The program with its windows: a Qt application, the windows created in their order, then the
// unattended run or the editor's message loop. Returns the process exit code (a TRunOutcome).
int RunGuiProgram(int& argc, char** argv, const std::vector<std::string>& args);

// Ties the main window to the program and its run: the script it edits, the "Log" page as the
// exchange log's visible copy, the phone book for the command dialog, and the window's size for
// centring it.
class TFormMain;
class TProgram;
class TRunSession;
void WireMainWindow(TFormMain& main, TProgram& program, TRunSession& session);

// The icon the desktop entry names, in every size it is installed in; every window shows it.
class QIcon;
QIcon ApplicationIcon();
