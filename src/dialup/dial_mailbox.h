#pragma once

#include <condition_variable>
#include <mutex>

// One dial event as the remote-access library reported it.
struct TDialEvent {
  unsigned State = 0;
  unsigned Error = 0;
};

// The one-slot mailbox between the library's notification thread and the user-interface
// thread. The notifier blocks while the slot is full, so events are handed over one at a time
// and in the order they were reported; the user-interface thread takes an event, handles it and
// only then empties the slot. Closing it (a hang-up, the component going away) drops what waits
// and releases a blocked notifier, which would otherwise wait for a consumer that never comes.
class TDialMailbox {
 public:
  // Notifier side: waits for an empty slot and fills it. False when the mailbox is closed.
  bool Post(TDialEvent event);
  // User-interface side: the waiting event, left in the slot until Release.
  bool Peek(TDialEvent& event) const;
  // Empties the slot and lets the next notification in.
  void Release();
  bool Pending() const;

  // A new dial: accept events again, nothing left from the last one.
  void Open();
  void Close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  bool open_ = false;
  unsigned generation_ = 0;  // counts closings: a notifier that waited across one drops its event
  bool pending_ = false;
  TDialEvent event_;
};
