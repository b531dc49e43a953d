#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/ini_parse.h"
#include "util/version.h"

// An INI file with the semantics of the Windows private-profile calls: sections and keys without
// regard to case, the value is the text after the first "=" with blanks trimmed and one pair of
// enclosing quotes removed. A write replaces the key in place or appends it to its section
// (creating section and file) and keeps every other line byte for byte. The file is
// Windows-1250; values come and go as UTF-8. A missing file reads as empty. The file is read
// from disk only when it changed since it was last read (platform/ini_file_cache.h).
struct TIniContent;

struct TIniValue {
  std::string Section;
  std::string Key;
  std::string Value;
};

class TMyIniFIle {
 public:
  explicit TMyIniFIle(const std::string& fileName);  // Windows-form or native name
  // The file as it is now, read (or looked at) once for every read through this object: for a
  // caller that reads many keys at one moment, such as start-up. A write reads the file anew.
  static TMyIniFIle Snapshot(const std::string& fileName);

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  void ReadString(const std::string& section, const std::string& key, std::string& value,
                  const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  // Empty text gives def; a malformed one raises as ParseVersion does.
  void ReadVersion(const std::string& section, const std::string& key, TVersion& v,
                   const TVersion& def) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // key names
  std::vector<std::string> ReadSections() const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Sets every value and replaces the file once, and only when that changes its bytes (or the
  // file is missing); false when nothing was written. A read-only file that would change
  // raises as WriteString does.
  bool WriteStrings(const std::vector<TIniValue>& values);

  const std::string& FileName() const { return fileName_; }

 private:
  bool Write(const std::vector<TIniValue>& values, bool onlyWhenChanged);
  std::shared_ptr<const TIniContent> Content() const;

  std::string fileName_;
  std::shared_ptr<const TIniContent> held_;  // the snapshot's content; null: read each time
};
