// TMyIniFIle over the file system; the parsing itself is util/ini_parse.cpp.
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

// The private-profile call reads into a buffer of 1024 characters, so longer values come back
// cut to 1023 of them (counted in the file's single-byte characters).
constexpr std::size_t kProfileBuffer = 1024;

std::string Load(const std::string& fileName) {
  const std::string path = NativePath(fileName);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};  // a missing file reads as empty
  return ReadFileBytes(fileName);
}

}  // namespace

TMyIniFIle::TMyIniFIle(const std::string& fileName) : fileName_(fileName) {}

std::string TMyIniFIle::ReadString(const std::string& section, const std::string& key,
                                   const std::string& def) const {
  const auto sections = ParseIni(Load(fileName_));
  const IniEntry* e = FindEntry(sections, section, key);
  if (!e) return def;
  const std::string bytes = Utf8ToCp1250(e->value);
  if (bytes.size() < kProfileBuffer) return e->value;
  return Cp1250ToUtf8(std::string_view(bytes).substr(0, kProfileBuffer - 1));
}

void TMyIniFIle::ReadString(const std::string& section, const std::string& key, std::string& value,
                            const std::string& def) const {
  value = ReadString(section, key, def);
}

int TMyIniFIle::ReadInteger(const std::string& section, const std::string& key, int def) const {
  return StrToIntDef(ReadString(section, key, ""), def);
}

bool TMyIniFIle::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TMyIniFIle::ReadVersion(const std::string& section, const std::string& key, TVersion& v,
                             const TVersion& def) const {
  const std::string text = ReadString(section, key, "");
  v = text.empty() ? def : ParseVersion(text);
}

bool TMyIniFIle::SectionExists(const std::string& section) const {
  // As the platform's INI class has it: a section counts when it holds at least one key.
  return !ReadSection(section).empty();
}

bool TMyIniFIle::ValueExists(const std::string& section, const std::string& key) const {
  return FindEntry(ParseIni(Load(fileName_)), section, key) != nullptr;
}

std::vector<std::string> TMyIniFIle::ReadSection(const std::string& section) const {
  const auto sections = ParseIni(Load(fileName_));
  std::vector<std::string> keys;
  if (const IniSection* s = FindSection(sections, section))
    for (const IniEntry& e : s->entries) keys.push_back(e.key);
  return keys;
}

std::vector<std::string> TMyIniFIle::ReadSections() const {
  std::vector<std::string> names;
  for (const IniSection& s : ParseIni(Load(fileName_))) {
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameText(n, s.name);
    if (!seen) names.push_back(s.name);
  }
  return names;
}

void TMyIniFIle::WriteString(const std::string& section, const std::string& key,
                             const std::string& value) {
  // The private-profile call cannot write into a read-only file; the replacement by rename
  // below could, and would silently undo the protection.
  if (FileExists(fileName_) && HasAttr(fileName_, faReadOnly))
    throw EFileError("Unable to write to " + fileName_);
  std::string bytes;
  try {
    bytes = SetIniValue(Load(fileName_), section, key, value);
    WriteFileAtomic(fileName_, bytes);
  } catch (const EFileError&) {
    throw EFileError("Unable to write to " + fileName_);
  }
}

void TMyIniFIle::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, IntToStr(value));
}

void TMyIniFIle::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}
