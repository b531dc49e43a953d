/*
 * Appends single lines to a text file in Windows-1250, opening and closing it for each one.
 */
#include "log/directive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/cp1250.h"

TDirectives::TDirectives() : OutputFile(ExpandToProgramFolder("Tranzo.log")) {}

void TDirectives::WriteLine(const std::string& text) {
  const int fd = OpenForWriting(NativePath(OutputFile), O_APPEND | O_CREAT);
  if (fd < 0) throw EFileError("Cannot open file " + OutputFile);
  const std::string bytes = Utf8ToCp1250(text) + "\r\n";
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // Close stands first in the test so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw EFileError("Cannot write file " + OutputFile);
}
