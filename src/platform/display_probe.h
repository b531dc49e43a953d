#pragma once

#include <string>

// Whether the X display named by DISPLAY can be opened. Qt ends the process (abort) when it
// cannot open the display it was told to use, so the program asks first and runs on the console
// instead. True when the X client library is missing: then Qt decides as before.
bool XDisplayOpens(const std::string& display);
