// The hand-over of dial events from the library's thread to the thread that owns the dial-up
// component. Also run under ThreadSanitizer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dialup/dial_mailbox.h"
#include "dialup/dial_up.h"
#include "sim_home.h"

namespace {

using namespace std::chrono_literals;

TEST(DialMailbox, NotificationsFasterThanTheConsumerAllArriveInOrder) {
  TDialMailbox box;
  box.Open();
  constexpr unsigned kEvents = 200;
  std::atomic<unsigned> posted{0};
  std::thread notifier([&] {
    for (unsigned i = 0; i < kEvents; ++i) {
      EXPECT_TRUE(box.Post({i, i * 2}));
      ++posted;
    }
  });
  std::vector<unsigned> seen;
  while (seen.size() < kEvents) {
    TDialEvent event;
    if (box.Peek(event)) {
      // The second notification waits while the first is being handled.
      if (seen.size() == 0) {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(posted.load(), 1u);
      }
      EXPECT_EQ(event.Error, event.State * 2);
      seen.push_back(event.State);
      box.Release();
    } else {
      std::this_thread::yield();
    }
  }
  notifier.join();
  for (unsigned i = 0; i < kEvents; ++i) ASSERT_EQ(seen[i], i);
}

TEST(DialMailbox, ClosingReleasesAWaitingNotifierAndDropsItsEvent) {
  TDialMailbox box;
  box.Open();
  ASSERT_TRUE(box.Post({1, 0}));
  std::atomic<int> second{-1};
  std::thread notifier([&] { second = box.Post({2, 0}) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(second.load(), -1);  // still waiting for the slot
  box.Close();
  notifier.join();
  EXPECT_EQ(second.load(), 0);
  EXPECT_FALSE(box.Pending());
  // A new dial starts empty, and a closed mailbox takes nothing.
  EXPECT_FALSE(box.Post({3, 0}));
  box.Open();
  EXPECT_FALSE(box.Pending());
  EXPECT_TRUE(box.Post({4, 0}));
}

// The same through the component and the library's own thread: states reported without delay
// reach the handler one at a time, in order, on this thread.
TEST(DialMailbox, ComponentDeliversBurstOfStatesOneAtATime) {
  dialup_test::SimHome home;
  std::vector<std::string> lines = {"entry|Shop|u|p"};
  for (int s = 0; s <= 21; ++s) lines.push_back("step|Shop|0|" + std::to_string(s) + "|0");
  home.Scenario(lines);
  TRasLibrary library;
  TDialUp dialUp(library);
  dialUp.HangUpWaitMs = 0;
  dialUp.Entry = "Shop";
  std::vector<int> states;
  bool inside = false;
  dialUp.OnAsyncEvent = [&](int state, int, const std::string&) {
    EXPECT_FALSE(inside);
    inside = true;
    std::this_thread::sleep_for(1ms);
    states.push_back(state);
    inside = false;
  };
  ASSERT_EQ(dialUp.Dial(), 0);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (states.size() < 22 && std::chrono::steady_clock::now() < end) dialUp.TimerTick();
  ASSERT_EQ(states.size(), 22u);
  for (int s = 0; s <= 21; ++s) EXPECT_EQ(states[s], s);
  dialUp.HangUp();
}

}  // namespace
