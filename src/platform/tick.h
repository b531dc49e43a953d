#pragma once

#include <chrono>

// Milliseconds of a monotonic clock, wrapping at 2^32 like the Windows counter; differences are
// taken in unsigned arithmetic so the wrap does no harm.
unsigned GetTickCount();

// Milliseconds since start on the monotonic clock, for the time limits of waits.
inline long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}
