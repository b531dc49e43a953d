#pragma once

#include <map>
#include <string>

// The local-machine registry kept as an INI file: $TRANZO_REGISTRY, else
// /etc/tranzo/registry.ini. A key path is a section name, a value a key of it. A missing file,
// section or value reads as absent.
class TMyRegistry {
 public:
  // False when the key does not exist.
  bool OpenKeyReadOnly(const std::string& keyPath);
  bool ValueExists(const std::string& name) const;
  std::string ReadString(const std::string& name) const;  // "" when absent
  void CloseKey();

 private:
  bool open_ = false;
  std::map<std::string, std::string> values_;  // upper-cased name -> value
};

// The value name of the open key when it exists, else def.
std::string ReadRegString(TMyRegistry& reg, const std::string& name, const std::string& def);
