/*
 * Picks the directive lines out of a page's answer and acts on them in the order they stand. A
 * body either becomes a line handed to the shared TDirectives object or, as SET OUTPUTFILE,
 * changes that object's file name. A new name is first resolved, then compared with the allowed
 * folders after links are followed, and only then stored. A refused name leaves the previous one
 * in force, and processing goes on with the next line.
 */
#include "transfer/answer_directives.h"

#include <filesystem>
#include <system_error>

#include "log/directive_file.h"
#include "log/log_writers.h"
#include "platform/paths.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVisibleOpen = "<**";
constexpr std::string_view kVisibleClose = "**>";
constexpr std::string_view kCommentOpen = "<!--**";
constexpr std::string_view kCommentClose = "**-->";

bool Encloses(const std::string& line, std::string_view open, std::string_view close) {
  // The markers may share characters: "<**>" is a directive with an empty body.
  return line.starts_with(open) && line.ends_with(close);
}

std::string Between(const std::string& line, std::string_view open, std::string_view close) {
  // Keeps the length below from wrapping around when the markers overlap: "<**>" has 4 characters
  // but its markers add up to 6. "<** a **>" has 9, so 3 are cut out and trimmed to "a".
  if (line.size() <= open.size() + close.size()) return {};
  return Trim(line.substr(open.size(), line.size() - open.size() - close.size()));
}

// Compares whole components, so a name such as "a..b" is not caught.
bool HasDotDot(const fs::path& path) {
  for (const fs::path& part : path)
    if (part == "..") return true;
  return false;
}

bool IsUnder(const fs::path& path, const fs::path& folder) {
  std::string f = folder.string();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // The root becomes an empty prefix, so that the slash expected after the folder is the path's
  // own first character.
  if (f == "/") f.clear();
  const std::string p = path.string();
  // The slash check keeps "/srv/shop2/x" out of "/srv/shop"; the folder itself does not count as
  // being under it.
  return p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

}  // namespace

bool IsDirectiveLine(const std::string& line) {
  return Encloses(line, kVisibleOpen, kVisibleClose) || Encloses(line, kCommentOpen, kCommentClose);
}

std::string DirectiveBody(const std::string& line) {
  if (Encloses(line, kCommentOpen, kCommentClose))
    return Between(line, kCommentOpen, kCommentClose);
  if (Encloses(line, kVisibleOpen, kVisibleClose))
    return Between(line, kVisibleOpen, kVisibleClose);
  return {};
}

bool IsPathInsideFolders(const std::string& nativePath, const std::vector<std::string>& folders) {
  fs::path path(nativePath);
  if (!path.is_absolute() || HasDotDot(path) || !path.has_filename()) return false;
  std::error_code ec;
  // Needed before the canonical form is taken: a link whose target does not exist could stay
  // unresolved there and pass for a plain new file in the folder.
  if (fs::is_symlink(fs::symlink_status(path, ec))) return false;
  // The weak form accepts a file that does not exist yet, resolving the part of the path that
  // does.
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    fs::path realFolder = fs::weakly_canonical(fs::path(folder), ec);
    // A folder that cannot be resolved is skipped, and the others are still tried.
    if (!ec && IsUnder(real, realFolder)) return true;
  }
  return false;
}

TAnswerDirectives::TAnswerDirectives(TDirectives& output, TMyLog& log, TResolvePath resolvePath)
    : output_(output), log_(log), resolvePath_(std::move(resolvePath)) {}

void TAnswerDirectives::ProcessDirectives(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (IsDirectiveLine(line)) ExecuteDirective(DirectiveBody(line));
}

// A body without a blank is written whole, even a lone "SET". Otherwise the first word is dropped
// unless it is SET: "PRINT a b" writes "a b".
void TAnswerDirectives::ExecuteDirective(const std::string& body) {
  std::string::size_type space = body.find(' ');
  if (space == std::string::npos) {
    output_.WriteLine(body);
    return;
  }
  std::string word = UpperCase(body.substr(0, space));
  std::string rest = Trim(body.substr(space + 1));
  if (word != "SET") {
    output_.WriteLine(rest);
    return;
  }
  std::string name, value;
  SplitNameValue(rest, name, value);
  // SET with another name does nothing and logs nothing.
  if (UpperCase(name) == "OUTPUTFILE") SetOutputFile(value);
}

std::vector<std::string> TAnswerDirectives::AllowedFolders() const {
  std::vector<std::string> folders{ProgramFolder()};
  try {
    folders.push_back(NativePath(resolvePath_("<workspace>")));
  } catch (const std::exception&) {
    // A workspace on an unmapped drive: only the program folder is left.
  }
  return folders;
}

void TAnswerDirectives::SetOutputFile(const std::string& value) {
  // Quotes cannot be part of a Windows file name; a server may write them around the name.
  std::string name = Replace(value, "\"", "");
  std::string resolved = resolvePath_(name);
  bool allowed = false;
  try {
    // Backslashes are turned first, since fs::path on Linux would take "a\..\b" as a single
    // component and miss the "..".
    allowed = !HasDotDot(fs::path(Replace(name, "\\", "/"))) &&
              IsPathInsideFolders(NativePath(resolved), AllowedFolders());
  } catch (const std::exception&) {
    // A path that cannot be converted counts as refused, so it is logged rather than ending the
    // processing.
    allowed = false;
  }
  if (!allowed) {
    const std::string refused = "Direktiva SET OUTPUTFILE odmítnuta: soubor '" + value +
                                "' neleží ve složce obchodu ani ve složce programu.";
    if (RunEvents)
      RunEvents->Publish(TRunLogLine{refused, true});
    else
      LogLine(log_, refused);
    return;
  }
  output_.OutputFile = resolved;
}
