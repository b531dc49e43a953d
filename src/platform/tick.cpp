/*
 * Cuts the steady clock's millisecond count to an unsigned value.
 */
#include "platform/tick.h"

#include <chrono>

unsigned GetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<unsigned>(ms.count());
}
