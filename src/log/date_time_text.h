#pragma once

#include <ctime>
#include <string>

// The local date and time as the user reads it: the short date format of the user's locale, a
// blank, and the long time format ("25.2.2024 13:45:07" under a Czech locale). Used by the log
// headers, the debug log's "Created: " line and the INI write with the current time.
std::string DateTimeText(std::time_t when);
std::string CurrentDateTimeText();
