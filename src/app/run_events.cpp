#include "app/run_events.h"

#include <algorithm>
#include <cstdlib>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/user_interface.h"
#include "util/html_sanitizer.h"

TRunEvents::TRunEvents(TMyLog& log, UiHost& ui) : log_(log), ui_(ui) {}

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
  if (const auto* line = std::get_if<TRunLogLine>(&event)) {
    if (line->LineBreak)
      LogLine(log_, line->Text);
    else
      log_.Add(EscapeHtml(line->Text));
  } else if (const auto* status = std::get_if<TRunStatus>(&event)) {
    ui_.SetStatusText(status->Text);
  } else if (const auto* progress = std::get_if<TRunProgress>(&event)) {
    ui_.ShowTransferProgress(*progress);
  }
  for (TRunEventSubscriber* subscriber : subscribers_) subscriber->OnRunEvent(event);
}
