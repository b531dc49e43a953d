/*
 * Passes dial events between two threads through one slot guarded by a mutex, with a condition
 * variable to wake whoever waits to fill it.
 */
#include "dialup/dial_mailbox.h"

bool TDialMailbox::Post(TDialEvent event) {
  std::unique_lock lock(mutex_);
  // Close changes the generation, so a Post that slept through Close and a following Open still
  // returns false instead of delivering an old event.
  const unsigned generation = generation_;
  emptied_.wait(lock, [&] { return !open_ || !pending_ || generation != generation_; });
  if (!open_ || generation != generation_) return false;
  pending_ = true;
  event_ = event;
  return true;
}

bool TDialMailbox::Peek(TDialEvent& event) const {
  std::lock_guard lock(mutex_);
  if (!pending_) return false;
  event = event_;
  return true;
}

void TDialMailbox::Release() {
  {
    std::lock_guard lock(mutex_);
    pending_ = false;
  }
  emptied_.notify_all();
}

bool TDialMailbox::Pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void TDialMailbox::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
    pending_ = false;
  }
  emptied_.notify_all();
}

void TDialMailbox::Close() {
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    pending_ = false;
    ++generation_;
  }
  emptied_.notify_all();
}
