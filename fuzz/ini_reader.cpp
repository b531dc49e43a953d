// areas: util
// INI files are edited by hand and by other programs: reading takes any bytes, and writing one
// value reads back as that value while every other value stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/ini_parse.h"
#include "util/text.h"

namespace {

const std::string kSection = "Sekce";
const std::string kKey = "Klic";
const std::string kValue = "hodnota 1";

// The value a reader finds: the first section of the name, then its first key of the name.
const std::string* Find(const std::vector<IniSection>& sections, const std::string& section,
                        const std::string& key) {
  for (const IniSection& s : sections) {
    if (!SameText(s.name, section)) continue;
    for (const IniEntry& e : s.entries)
      if (SameText(e.key, key)) return &e.value;
    return nullptr;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<IniSection> before = ParseIni(bytes);
  const std::vector<IniSection> after = ParseIni(SetIniValue(bytes, kSection, kKey, kValue));

  const std::string* written = Find(after, kSection, kKey);
  if (!written || *written != kValue) std::abort();
  for (const IniSection& s : before) {
    for (const IniEntry& e : s.entries) {
      if (SameText(s.name, kSection) && SameText(e.key, kKey)) continue;
      const std::string* was = Find(before, s.name, e.key);
      const std::string* now = Find(after, s.name, e.key);
      if ((was == nullptr) != (now == nullptr) || (was && *was != *now)) std::abort();
    }
  }
  return 0;
}
