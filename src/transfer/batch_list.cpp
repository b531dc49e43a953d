#include "transfer/batch_list.h"

#include "platform/files.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

// Text up to the next ";" of rest, which then starts after it; without one the field is empty
// and rest stays whole (the way the list format has always been read).
std::string TakeField(std::string& rest) {
  size_t p = rest.find(';');
  if (p == std::string::npos) return "";
  std::string field = rest.substr(0, p);
  rest.erase(0, p + 1);
  return field;
}

}  // namespace

TBatchLine ParseUploadLine(const std::string& line) {
  TBatchLine result;
  std::string rest = line;
  result.Source = TakeField(rest);
  result.Target = TakeField(rest);
  result.DeleteSource = SameText(rest, "SMAZAT=1");
  return result;
}

TBatchLine ParseDownloadLine(const std::string& line) {
  TBatchLine result;
  std::string rest = line;
  if (line.find(';') == std::string::npos) return result;
  result.Source = TakeField(rest);
  size_t p = rest.find(';');
  result.Target = p == std::string::npos ? rest : rest.substr(0, p);
  return result;
}

std::vector<std::string> ReadListFile(const std::string& name) {
  return ListLinesOf(ReadFileBytes(name));
}

std::vector<std::string> ListLinesOf(const std::string& bytes) {
  return TextLines(Cp1250ToUtf8(bytes));
}

void WriteListFile(const std::string& name, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += Utf8ToCp1250(line) + "\r\n";
  WriteFileAtomic(name, bytes);
}
