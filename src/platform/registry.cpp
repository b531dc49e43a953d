/*
 * Looks up values in one section of an INI file that stands in for the registry. OpenKeyReadOnly
 * reads the whole file and copies the matching section into values_, and the later reads use that
 * copy, so changes to the file show only after the key is opened again.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/ini_file.h"
#include "util/text.h"

namespace {

std::string RegistryFile() {
  const char* path = std::getenv("TRANZO_REGISTRY");
  return path && *path ? path : "/etc/tranzo/registry.ini";
}

// Key paths compare without case and without a leading "\" (an absolute key path).
std::string KeyName(const std::string& path) {
  std::size_t b = 0;
  while (b < path.size() && path[b] == '\\') ++b;
  // Trailing backslashes go too: "\Software\App\" becomes "SOFTWARE\APP".
  std::size_t e = path.size();
  while (e > b && path[e - 1] == '\\') --e;
  return UpperCase(path.substr(b, e - b));
}

}  // namespace

bool TMyRegistry::OpenKeyReadOnly(const std::string& keyPath) {
  // Dropped first, so a failed open leaves no values of the previous key readable.
  CloseKey();
  std::ifstream in(RegistryFile(), std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string wanted = KeyName(keyPath);
  for (const IniSection& section : ParseIni(bytes)) {
    if (KeyName(section.name) != wanted) continue;
    // emplace keeps the first of entries whose names differ only in case.
    for (const IniEntry& e : section.entries) values_.emplace(UpperCase(e.key), e.value);
    open_ = true;
    return true;
  }
  return false;
}

bool TMyRegistry::ValueExists(const std::string& name) const {
  return open_ && values_.count(UpperCase(name)) > 0;
}

std::string TMyRegistry::ReadString(const std::string& name) const {
  const auto it = values_.find(UpperCase(name));
  return it == values_.end() ? std::string() : it->second;
}

void TMyRegistry::CloseKey() {
  open_ = false;
  values_.clear();
}

std::string ReadRegString(TMyRegistry& reg, const std::string& name, const std::string& def) {
  // A value that exists but is empty gives "", not def.
  return reg.ValueExists(name) ? reg.ReadString(name) : def;
}
