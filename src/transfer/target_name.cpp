/*
 * Asks the caller's predicate about the target, then about numbered variants counting up from 1,
 * and returns the first name it does not report as taken.
 */
#include "transfer/target_name.h"

#include "platform/files.h"
#include "util/text.h"

std::string FreeTargetName(const std::string& target,
                           const std::function<bool(const std::string&)>& taken) {
  if (!taken(target)) return target;
  const std::string ext = ExtractFileExt(target);
  const std::string base = target.substr(0, target.size() - ext.size());
  for (long long n = 1;; ++n) {
    std::string candidate = base + " #" + IntToStr(n) + ext;
    if (!taken(candidate)) return candidate;
  }
}
