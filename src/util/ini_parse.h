#pragma once

#include <string>
#include <string_view>
#include <vector>

// The parsed form of INI bytes, shared by TMyIniFIle and the tests; works on memory only.
struct IniEntry {
  std::string key;    // UTF-8, as written
  std::string value;  // UTF-8, trimmed and unquoted
};
struct IniSection {
  std::string name;  // UTF-8, as written
  std::vector<IniEntry> entries;
};
std::vector<IniSection> ParseIni(std::string_view bytes);
// The first section of that name and the first key of that name in it, in any letter case;
// nullptr when there is none.
const IniSection* FindSection(const std::vector<IniSection>& sections, const std::string& section);
const IniEntry* FindEntry(const std::vector<IniSection>& sections, const std::string& section,
                          const std::string& key);
// The bytes with section's key set to value (replaced in place, else appended to the section,
// else a new section at the end); every other line unchanged.
std::string SetIniValue(std::string_view bytes, const std::string& section, const std::string& key,
                        const std::string& value);
