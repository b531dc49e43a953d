// Name-only helpers: nothing here touches the disk.
#include "util/file_names.h"
#include "util/text.h"

namespace {

// Index just past the folder part: after the last "\", "/" or ":" (0 when there is none).
std::size_t NameStart(const std::string& name) {
  const std::size_t p = name.find_last_of("\\/:");
  return p == std::string::npos ? 0 : p + 1;
}

// Index of the extension's "." within the file name, npos when it has none.
std::size_t ExtStart(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot < NameStart(name) ? std::string::npos : dot;
}

}  // namespace

std::string AddBackslash(const std::string& path) {
  return path.empty() || path.back() == '\\' ? path : path + "\\";
}

std::string AddSlash(const std::string& path) {
  return path.empty() || path.back() == '/' ? path : path + "/";
}

std::string ExtractFilePath(const std::string& name) {
  return name.substr(0, NameStart(name));
}

std::string ExtractFileName(const std::string& name) {
  return name.substr(NameStart(name));
}

std::string ExtractFileExt(const std::string& name) {
  const std::size_t dot = ExtStart(name);
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  return name.substr(0, ExtStart(name)) + ext;
}

std::string BackupFileName(const std::string& name) {
  // The suffix keeps the dot and two characters of the extension; characters, not bytes, so a
  // Czech letter is never cut in half.
  const std::string ext = UpperCase(ExtractFileExt(name));
  std::size_t cut = 0;
  for (int chars = 0; cut < ext.size() && chars < 3; ++chars) {
    ++cut;
    while (cut < ext.size() && (static_cast<unsigned char>(ext[cut]) & 0xC0) == 0x80) ++cut;
  }
  return ChangeFileExt(name, "") + ext.substr(0, cut) + "~";
}
