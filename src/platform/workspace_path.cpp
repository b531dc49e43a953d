#include "platform/workspace_path.h"

#include "platform/files.h"
#include "util/text.h"

std::string ResolvePath(const std::string& workspacePath, const std::string& path) {
  int count = 0;
  const std::string replaced =
      ReplaceMV(path, "<workspace>", AddBackslash(workspacePath), count, 1, false, false);
  return ExpandToProgramFolder(replaced);
}
