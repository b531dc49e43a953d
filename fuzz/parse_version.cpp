// areas: util
// Version texts come from INI files and server answers: ParseVersion either parses or raises
// its conversion error, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const TVersion v = ParseVersion(text);
    // The text field is whatever follows the build number.
    if (v.Text.size() >= text.size() && !text.empty()) std::abort();
    if (text.compare(text.size() - v.Text.size(), v.Text.size(), v.Text) != 0) std::abort();
  } catch (const EConvertError&) {
  }
  return 0;
}
