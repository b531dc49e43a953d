#include "log/directive_file.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/cp1250.h"

TDirectives::TDirectives() : OutputFile(ExpandToProgramFolder("Tranzo.log")) {}

void TDirectives::WriteLine(const std::string& text) {
  std::FILE* f = std::fopen(NativePath(OutputFile).c_str(), "ab");
  if (f == nullptr) throw EFileError("Cannot open file " + OutputFile);
  std::string bytes = Utf8ToCp1250(text) + "\r\n";
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw EFileError("Cannot write file " + OutputFile);
}
