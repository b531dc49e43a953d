#pragma once

#include <string>
#include <vector>

// The cookies the shop's pages set during one run, sent back with every later page call of the
// run. Four lists kept in step: entry i of each belongs to cookie i. A cookie set twice is
// stored twice; the store only grows until the run starts again.
class TCookieStore {
 public:
  std::vector<std::string> CookieNames;
  std::vector<std::string> CookieValues;
  std::vector<std::string> CookiePaths;
  std::vector<std::string> CookieVersions;

  void Clear();
  int Count() const { return static_cast<int>(CookieNames.size()); }

  // Takes the cookie of the first "Set-Cookie" line among an answer's header lines; further
  // Set-Cookie lines of the same answer are not looked at. Malformed lines give empty fields.
  void StoreCookie(const std::vector<std::string>& headerLines);

  // The request header line for the stored cookies, always starting with "Cookie: " (an empty
  // store gives just that). Several cookies share the one line, separated by "; "; a name
  // stored more than once goes out once, with the value the server set last.
  std::string CookieHeader() const;
};
