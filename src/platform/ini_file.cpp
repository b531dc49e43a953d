// TMyIniFIle over the file system; the parsing itself is util/ini_parse.cpp.
#include "platform/ini_file.h"

#include "platform/files.h"
#include "platform/ini_file_cache.h"
#include "platform/paths.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

// The private-profile call reads into a buffer of 1024 characters, so longer values come back
// cut to 1023 of them (counted in the file's single-byte characters).
constexpr std::size_t kProfileBuffer = 1024;

// The resolved path is also the key the cache keeps the content under, so Write has to forget it
// in this same form.
std::shared_ptr<const TIniContent> Load(const std::string& fileName) {
  return IniContent(NativePath(fileName));
}

}  // namespace

TMyIniFIle::TMyIniFIle(const std::string& fileName) : fileName_(fileName) {}

// Loading here means a read error surfaces in this call and not at the first key asked. The shared
// pointer keeps the content alive even after the cache has dropped or replaced its entry.
TMyIniFIle TMyIniFIle::Snapshot(const std::string& fileName) {
  TMyIniFIle ini(fileName);
  ini.held_ = Load(fileName);
  return ini;
}

std::shared_ptr<const TIniContent> TMyIniFIle::Content() const {
  return held_ ? held_ : Load(fileName_);
}

std::string TMyIniFIle::ReadString(const std::string& section, const std::string& key,
                                   const std::string& def) const {
  // The local pointer must outlive e, which points into the content: another thread may replace
  // the cache entry meanwhile.
  const auto content = Content();
  const IniEntry* e = FindEntry(content->sections, section, key);
  if (!e) return def;
  // The limit counts Windows-1250 bytes, not UTF-8 ones: 1023 letters "č" take 2046 bytes in UTF-8
  // and come back whole, while 1024 of them lose the last.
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
  // Any number but zero is true, so "2" and "-1" count like "1"; def makes the trip through 1 or
  // 0.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TMyIniFIle::ReadVersion(const std::string& section, const std::string& key, TVersion& v,
                             const TVersion& def) const {
  // A missing key reads as empty text here, so it gets def just as "key=" does.
  const std::string text = ReadString(section, key, "");
  v = text.empty() ? def : ParseVersion(text);
}

bool TMyIniFIle::SectionExists(const std::string& section) const {
  // As the platform's INI class has it: a section counts when it holds at least one key.
  return !ReadSection(section).empty();
}

bool TMyIniFIle::ValueExists(const std::string& section, const std::string& key) const {
  // A key with an empty value exists, although ReadString gives "" for it.
  return FindEntry(Content()->sections, section, key) != nullptr;
}

std::vector<std::string> TMyIniFIle::ReadSection(const std::string& section) const {
  const auto content = Content();
  std::vector<std::string> keys;
  if (const IniSection* s = FindSection(content->sections, section))
    for (const IniEntry& e : s->entries) keys.push_back(e.key);
  return keys;
}

std::vector<std::string> TMyIniFIle::ReadSections() const {
  const auto content = Content();
  std::vector<std::string> names;
  for (const IniSection& s : content->sections) {
    // A section name that comes twice, as [Drives] and [DRIVES], is listed once, in its first
    // spelling.
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameText(n, s.name);
    if (!seen) names.push_back(s.name);
  }
  return names;
}

void TMyIniFIle::WriteString(const std::string& section, const std::string& key,
                             const std::string& value) {
  // With false the file is rewritten even when the value is already there.
  Write({{section, key, value}}, false);
}

bool TMyIniFIle::WriteStrings(const std::vector<TIniValue>& values) {
  return Write(values, true);
}

bool TMyIniFIle::Write(const std::vector<TIniValue>& values, bool onlyWhenChanged) {
  // The private-profile call cannot write into a read-only file; the replacement by rename
  // below could, and would silently undo the protection.
  const auto readOnly = [this] { return FileExists(fileName_) && HasAttr(fileName_, faReadOnly); };
  // A plain write is refused before anything is read. WriteStrings checks only after comparing, so
  // a read-only file that already holds the values gives false and no error.
  if (!onlyWhenChanged && readOnly()) throw EFileError("Unable to write to " + fileName_);
  try {
    // Load and not Content: a snapshot may be older than the file, and writing from it would undo
    // edits made since.
    const auto content = Load(fileName_);
    std::string bytes = content->bytes;
    // Each value is set in the result of the one before, so when a key is given twice the later
    // value stands.
    for (const TIniValue& v : values) bytes = SetIniValue(bytes, v.Section, v.Key, v.Value);
    // A missing file reads as empty bytes, which an empty list leaves equal; the existence check
    // still lets the file be created.
    if (onlyWhenChanged && bytes == content->bytes && FileExists(fileName_)) return false;
    if (onlyWhenChanged && readOnly()) throw EFileError("Unable to write to " + fileName_);
    WriteFileAtomic(fileName_, bytes);
    // Both copies go only after the replacement succeeded. From here on a snapshot object reads
    // like an ordinary one, through the cache at each call.
    ForgetIniContent(NativePath(fileName_));
    held_.reset();
    return true;
  } catch (const EFileError&) {
    // Failures to read and to write end in the same message; an EPathError for an unmapped drive
    // is not caught and passes through.
    throw EFileError("Unable to write to " + fileName_);
  }
}

void TMyIniFIle::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, IntToStr(value));
}

void TMyIniFIle::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}
