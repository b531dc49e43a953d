#include "app/run_events.h"

#include <algorithm>
#include <cstdlib>

#include "transfer/transfer_session.h"

TRunEvents::TRunEvents(TCommandContext& run) : run_(run) {}

void TRunEvents::Subscribe(TRunEventSubscriber& subscriber) {
  subscribers_.push_back(&subscriber);
}

void TRunEvents::Unsubscribe(TRunEventSubscriber& subscriber) {
  std::erase(subscribers_, &subscriber);
}

void TRunEvents::Publish(const TRunEvent& event) {
  // The log, the windows and the record are the main thread's; an event from elsewhere would
  // race with them. That is a fault of the caller, never of the run's data: it stops here.
  if (std::this_thread::get_id() != main_) std::abort();
  TellContext(run_, event);
  for (TRunEventSubscriber* subscriber : subscribers_) subscriber->OnRunEvent(event);
}
