#pragma once

#include <string>

// Real numbers as the script file writes them: the shortest general form with up to 15
// significant digits ("0", "1.5", "1E20", "2.5E-7"), with the decimal separator of the user's
// locale, as the Windows editor wrote them.
std::string FloatToText(long double value, char decimalSeparator);
// Reads a number written with either "." or "," as the decimal separator (files travel between
// machines with different locales); blanks around it are allowed. False when text is no number.
bool TextToFloat(const std::string& text, long double& value);
// The decimal separator of the user's locale ($LC_ALL, $LC_NUMERIC, $LANG), "." when unknown.
char LocaleDecimalSeparator();
