// areas: util app
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/options_record.h"

namespace {

bool SameFields(const TOptions& a, const TOptions& b) {
  return a.SaveOnExit == b.SaveOnExit && a.ShowCommands == b.ShowCommands &&
         a.OpenAtStart == b.OpenAtStart && a.StartFile == b.StartFile && a.WinTop == b.WinTop &&
         a.WinLeft == b.WinLeft && a.WinWidth == b.WinWidth && a.WinHeight == b.WinHeight &&
         a.SaveLog == b.SaveLog && a.LogFile == b.LogFile;
}

}  // namespace

// Any "Tranzo.cfg" content: a record that reads must write back as a record that reads the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOptions options;
  if (!DecodeOptionsRecord(std::string_view(reinterpret_cast<const char*>(data), size), options))
    return 0;
  const std::string written = EncodeOptionsRecord(options);
  TOptions again;
  if (written.size() != kOptionsRecordSize || !DecodeOptionsRecord(written, again) ||
      !SameFields(options, again) || EncodeOptionsRecord(again) != written)
    __builtin_trap();
  return 0;
}
