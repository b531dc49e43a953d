#pragma once

#include <functional>
#include <string>
#include <vector>

// The list files of the batch transfers: one transfer per line, fields separated by ";".
//   upload:   local source;remote target;option   (option "SMAZAT=1" deletes the source)
//   download: remote source;local target[;anything]

struct TBatchLine {
  std::string Source;
  std::string Target;
  bool DeleteSource = false;  // upload only
};

// Field 1 ends at the first ";", field 2 at the next one; an upload's target needs that closing
// ";", a download's may end with the line. A line without ";" has empty fields.
TBatchLine ParseUploadLine(const std::string& line);
TBatchLine ParseDownloadLine(const std::string& line);

// The lines of a list file (Windows-1250, CR LF or LF or CR line ends; empty lines count, a
// final line end adds none). EFileError when it cannot be read.
std::vector<std::string> ReadListFile(const std::string& name);
// The lines of a list file's bytes, as ReadListFile gives them.
std::vector<std::string> ListLinesOf(const std::string& bytes);

// Writes lines with CR LF line ends in Windows-1250 to a temporary file and renames it into
// place, so the file holds either its old or its new lines whatever happens meanwhile.
void WriteListFile(const std::string& name, const std::vector<std::string>& lines);
// Only the lines for whose index take is true; the file allows at most allowedMode (the
// permission bits of the list the lines come from).
void WriteListFile(const std::string& name, const std::vector<std::string>& lines,
                   const std::function<bool(std::size_t)>& take, unsigned allowedMode = 0777);
