#pragma once

#include <string>
#include <vector>

// The program with its windows: a Qt application, the windows created in their order, then the
// unattended run or the editor's message loop. Returns the process exit code (a TRunOutcome).
int RunGuiProgram(int& argc, char** argv, const std::vector<std::string>& args);

// Places a top-level window in the middle of the screen it will show on.
class QWidget;
void CentreOnScreen(QWidget& window);
