/*
 * Checks that GetTickCount advances in milliseconds, by sleeping between two readings.
 */
#include "platform/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Tick, CountsMilliseconds) {
  const unsigned start = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const unsigned elapsed = GetTickCount() - start;  // unsigned: survives the wrap
  // One less than the sleep, since readings in whole ticks can lose a fraction.
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
