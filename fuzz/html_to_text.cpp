// areas: util
// Answer pages come from the shop's server: HtmlToText must take any bytes without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  const std::string text = HtmlToText(html);
  // Tags only ever shrink to at most a line end; nothing grows the text beyond that.
  if (text.size() > 2 * html.size()) std::abort();
  return 0;
}
