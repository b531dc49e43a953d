#pragma once

#include <chrono>
#include <mutex>

// A speed limit shared by every transfer of the run, whatever connection or thread moves the
// bytes: a token bucket that each block pays for after it moved, waiting when the run is ahead
// of the rate. A rate of 0 is no limit and costs nothing.
class TRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // The run's own limit, which every client uses unless given another.
  static TRateLimit& Shared();

  void SetBytesPerSecond(long long rate);
  long long BytesPerSecond() const;
  // The wait that count bytes just moved call for (zero without a limit). The bytes are paid
  // for at once, so connections waiting at the same time share the rate.
  Clock::duration Pay(long long count);
  // The largest block worth moving at once: a block takes at most about a tenth of a second of
  // the rate, so that the pace stays even (unlimited: limit).
  long long BlockFor(long long limit) const;

 private:
  mutable std::mutex mutex_;
  long long rate_ = 0;
  double balance_ = 0;  // bytes that may move now; below zero, what is owed
  Clock::time_point last_{};
};
