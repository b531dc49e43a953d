#pragma once

#include <thread>
#include <vector>

#include "platform/run_event.h"

class TCommandContext;

// The run's one stream of events. Every event goes, in the order published, to the run that
// executes the commands (its exchange log takes the lines, its user interface the status
// texts) and then to each subscriber: the display of the progress (the progress window, a
// terminal's progress line) and the run record. It lives on the main thread and is published to
// there only: a batch's extra connection keeps its events and the main thread publishes them
// (see batch_pool.h).
class TRunEvents : public TRunEventSink {
 public:
  explicit TRunEvents(TCommandContext& run);
  TRunEvents(const TRunEvents&) = delete;
  TRunEvents& operator=(const TRunEvents&) = delete;

  // The subscriber must outlive the stream or leave it first.
  void Subscribe(TRunEventSubscriber& subscriber);
  void Unsubscribe(TRunEventSubscriber& subscriber);

  void Publish(const TRunEvent& event) override;

 private:
  TCommandContext& run_;
  std::vector<TRunEventSubscriber*> subscribers_;
  const std::thread::id main_ = std::this_thread::get_id();
};
