// areas: util platform log transfer
// The answer directives of a byte buffer's lines, carried out in a scratch program folder: a
// directive may write lines, but the output file never leaves the program folder or the shop's
// workspace, whatever the answer says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "log/directive_file.h"
#include "log/my_log.h"
#include "platform/paths.h"
#include "platform/workspace_path.h"
#include "transfer/answer_directives.h"
#include "transfer/link.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path home;
  fs::path workspace;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tranzo-fuzz-XXXXXX").string();
    home = mkdtemp(pattern.data());
    workspace = home / "ws";
    fs::create_directories(workspace);
    setenv("TRANZO_HOME", home.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // Files the last input wrote go, so that the folder stays small.
  void Clean() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home, ec))
      if (entry.path() != workspace) fs::remove_all(entry.path(), ec);
    for (const auto& entry : fs::directory_iterator(workspace, ec))
      fs::remove_all(entry.path(), ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The answer's lines as the link command splits them.
  const std::vector<std::string> lines = TextLines(input);
  for (const std::string& line : lines)
    if (IsDirectiveLine(line) && DirectiveBody(line).size() > line.size()) __builtin_trap();

  TDirectives output;
  TMyLog log;
  const std::string workspace = scratch.workspace.string();
  TAnswerDirectives directives(
      output, log, [&](const std::string& name) { return ResolvePath(workspace, name); });
  const std::string original = output.OutputFile;
  try {
    directives.ProcessDirectives(lines);
  } catch (const std::exception&) {
    // An output file that cannot be written ends the processing.
  }
  if (output.OutputFile != original) {
    bool inside = false;
    try {
      inside =
          IsPathInsideFolders(NativePath(output.OutputFile), {scratch.home.string(), workspace});
    } catch (const std::exception&) {
    }
    if (!inside) __builtin_trap();
  }
  scratch.Clean();
  return 0;
}
