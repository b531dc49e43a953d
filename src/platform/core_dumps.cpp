#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

void KeepSecretsOutOfCoreDumps() {
  const char* wanted = std::getenv(kCoreDumpsVariable);
  if (wanted && std::strcmp(wanted, "1") == 0) return;
  // Not dumpable also keeps another process of the same user from reading this one's memory
  // through ptrace or /proc/<pid>/mem.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}
