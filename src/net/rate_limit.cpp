/*
 * Keeps a token bucket under one mutex: elapsed time adds bytes to the balance, Pay takes out what
 * moved and returns the wait for the debt, and the caller does the sleeping.
 */
#include "net/rate_limit.h"

#include <algorithm>

namespace {

// What may move at once after a pause: a tenth of a second at the rate.
constexpr double kBurstSeconds = 0.1;

}  // namespace

TRateLimit& TRateLimit::Shared() {
  static TRateLimit limit;
  return limit;
}

void TRateLimit::SetBytesPerSecond(long long rate) {
  std::lock_guard lock(mutex_);
  rate_ = std::max(0LL, rate);
  balance_ = 0;
  last_ = Clock::now();
}

long long TRateLimit::BytesPerSecond() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

TRateLimit::Clock::duration TRateLimit::Pay(long long count) {
  std::lock_guard lock(mutex_);
  if (rate_ <= 0 || count <= 0) return {};
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  const auto rate = static_cast<double>(rate_);
  // At 100000 bytes/s a balance of 0 and a block of 30000 leave -30000, a wait of 0.3 s; a long
  // pause saves up 10000 at most.
  balance_ = std::min(balance_ + elapsed * rate, rate * kBurstSeconds) - static_cast<double>(count);
  if (balance_ >= 0) return {};
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(-balance_ / rate));
}

long long TRateLimit::BlockFor(long long limit) const {
  std::lock_guard lock(mutex_);
  if (rate_ <= 0) return limit;
  // std::clamp needs ordered bounds, so limit must be at least 1024.
  return std::clamp(static_cast<long long>(static_cast<double>(rate_) * kBurstSeconds), 1024LL,
                    limit);
}
