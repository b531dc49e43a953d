#pragma once

#include <string>

// Splits an address into its parts; never fails (see the cases in the tests).
void ParseURL(const std::string& url, std::string& protocol, std::string& user,
              std::string& password, std::string& host, std::string& port, std::string& path);

// 1-based position of the n-th occurrence of sub in text, counted from the left for n > 0
// (a number past the end when there are fewer) or from the right for n < 0 (0 when there are
// fewer); 0 for n = 0.
int PosOfOccurrence(const std::string& sub, const std::string& text, int n);
