#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace {

using testing_support::ChildProcess;
using testing_support::TempDir;

const std::string kProgram = std::string(TRANZO_BINARY_DIR) + "/tranzo";

// The program started for editing on a real X server (xcb): after a moment the windows on the
// screen are listed, then the program is ended with SIGTERM.
std::string WindowsShownBy(const TempDir& dir, const std::string& arguments) {
  std::filesystem::create_directories(dir / "workspace");
  // SIGTERM, as a desktop logout sends it, must end the program within half a second.
  const std::string script =
      "\"$0\" " + arguments +
      " & p=$!; sleep 3; xwininfo -root -tree; kill $p; i=0;"
      " while kill -0 $p 2>/dev/null && [ $i -lt 5 ]; do sleep 0.1; i=$((i+1)); done;"
      " if kill -0 $p 2>/dev/null; then echo still running; kill -9 $p; wait $p;"
      " else wait $p; echo ended=$?; fi";
  ChildProcess child(
      {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "/bin/sh", "-c", script, kProgram},
      {"TRANZO_HOME=" + dir.Path().string(), "TRANZO_REGISTRY=" + (dir / "reg.ini"),
       "QT_QPA_PLATFORM=xcb"});
  const std::string output = child.ReadRest();
  child.Wait(std::chrono::seconds(30));
  return output;
}

TEST(EditorStart, OpensTheEditorOnADesktop) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  if (!std::filesystem::exists("/usr/bin/xvfb-run") ||
      !std::filesystem::exists("/usr/bin/xwininfo"))
    GTEST_SKIP() << "xvfb-run or xwininfo is not installed";
  const struct {
    const char* name;
    std::string arguments;
    const char* window;
    const char* place;
  } cases[] = {
      // A shop and no script: the editor with a new script, centred on the first start.
      {"shop_without_script", "SHOPDIR=workspace", "\"Výměna dat s www serverem\"",
       "439x373+292+197"},
      // /EDIT alone names no shop: the error box comes first, the editor after it.
      {"edit_without_shop", "/EDIT", "\"Výměna dat\"", ""},
      // The desktop entry's start: a new script and no error box.
      {"desktop_entry", "--edit", "\"Výměna dat s www serverem\"", "439x373+292+197"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string windows = WindowsShownBy(dir, c.arguments);
    const auto line = windows.find(c.window);
    ASSERT_NE(line, std::string::npos) << windows;
    EXPECT_NE(windows.find(c.place, line), std::string::npos) << windows;
    if (c.arguments == "--edit") {
      EXPECT_EQ(windows.find("\"Výměna dat\""), std::string::npos) << windows;
    }
    // Also with the start's error box still open: it is answered as Escape answers it.
    EXPECT_NE(windows.find("ended=0"), std::string::npos) << windows;
  }
}

}  // namespace
