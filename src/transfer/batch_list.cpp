#include "transfer/batch_list.h"

#include "platform/files.h"
#include "platform/pending_file.h"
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

// Line by line, so that a list of millions of lines is in memory once, as its lines.
std::vector<std::string> ListLinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string::size_type start = 0, i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.push_back(Cp1250ToUtf8(std::string_view(bytes).substr(start, i - start)));
    ++i;
    if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
    start = i;
  }
  if (start < bytes.size()) lines.push_back(Cp1250ToUtf8(std::string_view(bytes).substr(start)));
  return lines;
}

void WriteListFile(const std::string& name, const std::vector<std::string>& lines) {
  WriteListFile(name, lines, [](std::size_t) { return true; });
}

void WriteListFile(const std::string& name, const std::vector<std::string>& lines,
                   const std::function<bool(std::size_t)>& take, unsigned allowedMode) {
  constexpr std::size_t kBlock = 1 << 20;
  TPendingFile file(name);
  file.AllowedMode = allowedMode;
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!take(i)) continue;
    bytes += Utf8ToCp1250(lines[i]);
    bytes += "\r\n";
    if (bytes.size() >= kBlock) {
      file.Append(bytes.data(), bytes.size());
      bytes.clear();
    }
  }
  file.Append(bytes.data(), bytes.size());
  file.Commit();
}
