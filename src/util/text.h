#pragma once

#include <string>
#include <vector>

#include "util/exception.h"

// Text helpers of the program. All positions are 1-based byte positions; 0 means "not found".

// A text that should have been a number (or another convertible value) was not.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Every occurrence of old replaced by neu in one left-to-right pass (no overlaps, inserted text is
// never searched again). An empty old leaves text unchanged.
std::string Replace(const std::string& text, const std::string& old, const std::string& neu);

// Like Replace, searching from start (0 = 1), optionally without regard to ASCII letter case
// (the result keeps text's own letters outside the replaced parts), only the first occurrence
// unless all. count receives the number of replacements.
std::string ReplaceMV(const std::string& text, const std::string& old, const std::string& neu,
                      int& count, int start, bool caseSensitive, bool all);

// First occurrence of sub in text at or after from (0 = 1); 0 when none.
int StrPosition(const std::string& sub, const std::string& text, int from);
// The same, with "?" in sub matching any character.
int StrPositionQ(const std::string& sub, const std::string& text, int from);

// Splits at the first "=" unless a double quote or "(" occurs at or before it; otherwise name is
// empty, value is the whole text and the result is false.
bool SplitNameValue(const std::string& text, std::string& name, std::string& value);
// Pieces between separators of the trimmed text (pieces themselves untrimmed); an empty text
// gives an empty list, a trailing separator a final empty piece.
void SplitToList(const std::string& text, const std::string& separator,
                 std::vector<std::string>& list);

std::string LeftStr(const std::string& text, int n);
std::string RightStr(const std::string& text, int n);
std::string TrimBlanks(const std::string& text);  // spaces and tabs
std::string Trim(const std::string& text);        // spaces and control characters
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);
std::string UpperCase(const std::string& text);  // ASCII letters only
std::string LowerCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);  // ASCII letters without case

// The text's lines: a line ends at CR LF, LF or CR; a final line break adds no line.
std::vector<std::string> TextLines(const std::string& text);

// Windows-1250 bytes of text with space, double quote, "+" and every byte from 128 up written as
// "%XX" (upper-case hexadecimal).
std::string URLEncode(const std::string& text);

std::string IntToStr(long long v);
// Decimal, or hexadecimal after "$" or "0x"; optional sign. Anything else raises EConvertError
// ("'abc' is not a valid integer value").
int StrToInt(const std::string& s);
int StrToIntDef(const std::string& s, int def);
