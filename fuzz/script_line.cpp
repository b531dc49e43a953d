// areas: util script
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/prikaz.h"
#include "util/cp1250.h"
#include "util/text.h"

// A script line as the reader hands it over: decoded from Windows-1250, without its line end.
// Whatever FromLine accepts must come back unchanged through ToLine and FromLine again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = Cp1250ToUtf8(std::string(reinterpret_cast<const char*>(data), size));
  TPrikaz command;
  try {
    command.FromLine(line);
  } catch (const EConvertError&) {
    return 0;  // a bad kind ends the load; nothing else may escape
  }
  const std::string written = command.ToLine();
  TPrikaz again;
  again.FromLine("Prikaz0=" + written);
  if (again.ToLine() != written) __builtin_trap();
  return 0;
}
