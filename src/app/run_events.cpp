#include "app/run_events.h"

#include <algorithm>
#include <cstdlib>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/user_interface.h"
#include "util/html_sanitizer.h"

namespace {

// What each event does to the exchange log and the user interface.
struct TShown {
  TMyLog& log;
  UiHost& ui;

  void operator()(const TRunLogLine& e) const {
    if (e.LineBreak)
      LogLine(log, e.Text);
    else
      log.Add(EscapeHtml(e.Text));
  }
  void operator()(const TRunStatus& e) const { ui.SetStatusText(e.Text); }
  void operator()(const TRunProgress& e) const { ui.ShowTransferProgress(e); }
  void operator()(const TRunFileMoved&) const {}
};

}  // namespace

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
  std::visit(TShown{log_, ui_}, event);
  for (TRunEventSubscriber* subscriber : subscribers_) subscriber->OnRunEvent(event);
}
