// areas: util
// Page answers come from the shop's server into the HTML log: the sanitizer must take any bytes,
// give the same whatever blocks they arrive in, and write attribute values back so that they
// decode to exactly what was judged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/html_references.h"
#include "util/html_sanitizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const TAttributeValue value = DecodeAttributeValue(text);
  if (value.Rebuilt.find_first_of("\"<>") != std::string::npos) std::abort();
  if (DecodeAttributeValue(value.Rebuilt).Decoded != value.Decoded) std::abort();

  THtmlSanitizer whole;
  const std::string once = whole.Feed(text) + whole.Finish();
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  THtmlSanitizer split;
  std::string parts = split.Feed(text.substr(0, cut));
  parts += split.Feed(text.substr(cut));
  parts += split.Finish();
  if (parts != once) std::abort();
  return 0;
}
