/*
 * Converts TOptions to and from a fixed-layout byte record. Encoding starts from the kept image,
 * or from zeros, and overwrites just the bytes each field owns; decoding reads the same offsets
 * and keeps the record as the next image. Both directions share the offset constants, so a changed
 * offset makes existing files unreadable.
 */
#include "app/options_record.h"

#include <algorithm>
#include <cstdint>

#include "util/cp1250.h"

namespace {

// Field offsets of the record.
constexpr size_t kSaveOnExit = 0;
constexpr size_t kShowCommands = 1;
constexpr size_t kOpenAtStart = 2;
// A length byte at 3 and text at 4 to 258; byte 259 belongs to no field and survives through the
// image.
constexpr size_t kStartFile = 3;
constexpr size_t kWinTop = 260;
constexpr size_t kWinLeft = 264;
constexpr size_t kWinWidth = 268;
constexpr size_t kWinHeight = 272;
constexpr size_t kSaveLog = 276;
constexpr size_t kLogFile = 277;
constexpr size_t kMaxText = 255;

// Lowest byte first whatever the machine's order: 600 is stored as 88, 2, 0, 0. The unsigned cast
// keeps the shifts well defined for negative positions.
void PutInt(std::string& r, size_t at, int value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

int GetInt(std::string_view r, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u |= static_cast<uint32_t>(static_cast<unsigned char>(r[at + i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// Bytes after a shorter new text keep their old content; the length byte hides them from GetText.
void PutText(std::string& r, size_t at, const std::string& text) {
  std::string bytes = Utf8ToCp1250(text);
  if (bytes.size() > kMaxText) bytes.resize(kMaxText);
  r[at] = static_cast<char>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), r.begin() + at + 1);
}

std::string GetText(std::string_view r, size_t at) {
  const size_t length = static_cast<unsigned char>(r[at]);
  return Cp1250ToUtf8(r.substr(at + 1, length));
}

}  // namespace

std::string EncodeOptionsRecord(const TOptions& o) {
  std::string r = o.RecordImage.size() == kOptionsRecordSize
                      ? o.RecordImage
                      : std::string(kOptionsRecordSize, '\0');
  r[kSaveOnExit] = o.SaveOnExit;
  r[kShowCommands] = o.ShowCommands;
  r[kOpenAtStart] = o.OpenAtStart;
  PutText(r, kStartFile, o.StartFile);
  PutInt(r, kWinTop, o.WinTop);
  PutInt(r, kWinLeft, o.WinLeft);
  PutInt(r, kWinWidth, o.WinWidth);
  PutInt(r, kWinHeight, o.WinHeight);
  r[kSaveLog] = o.SaveLog;
  PutText(r, kLogFile, o.LogFile);
  return r;
}

bool DecodeOptionsRecord(std::string_view bytes, TOptions& o) {
  // Checked before any assignment, so a short record leaves the options as they were.
  if (bytes.size() < kOptionsRecordSize) return false;
  const std::string_view r = bytes.substr(0, kOptionsRecordSize);
  o.SaveOnExit = r[kSaveOnExit] != 0;
  o.ShowCommands = r[kShowCommands] != 0;
  o.OpenAtStart = r[kOpenAtStart] != 0;
  o.StartFile = GetText(r, kStartFile);
  o.WinTop = GetInt(r, kWinTop);
  o.WinLeft = GetInt(r, kWinLeft);
  o.WinWidth = GetInt(r, kWinWidth);
  o.WinHeight = GetInt(r, kWinHeight);
  o.SaveLog = r[kSaveLog] != 0;
  o.LogFile = GetText(r, kLogFile);
  o.RecordImage = std::string(r);
  return true;
}
