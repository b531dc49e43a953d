/*
 * Turns names as a script writes them into paths on disk and finds free names for downloads.
 * DownloadTarget tests each candidate by its resolved path but numbers the written form, so Name
 * can still hold "<workspace>" while Path is resolved.
 */
#include "platform/workspace_path.h"

#include "platform/files.h"
#include "util/text.h"

std::string ResolvePath(const std::string& workspacePath, const std::string& path) {
  int count = 0;
  const std::string replaced =
      ReplaceMV(path, "<workspace>", AddBackslash(workspacePath), count, 1, false, false);
  return ExpandToProgramFolder(replaced);
}

std::string FreeTargetName(const std::string& target,
                           const std::function<bool(const std::string&)>& taken) {
  if (!taken(target)) return target;
  const std::string ext = ExtractFileExt(target);
  // ext includes its dot, so the number lands before it; without an extension base is the whole
  // target.
  const std::string base = target.substr(0, target.size() - ext.size());
  for (long long n = 1;; ++n) {
    std::string candidate = base + " #" + IntToStr(n) + ext;
    if (!taken(candidate)) return candidate;
  }
}

TLocalTarget DownloadTarget(const std::string& workspacePath, const std::string& target,
                            bool overwrite) {
  TLocalTarget local;
  local.Name = overwrite ? target : FreeTargetName(target, [&](const std::string& n) {
    return FileExists(ResolvePath(workspacePath, n));
  });
  local.Path = ResolvePath(workspacePath, local.Name);
  return local;
}
