/*
 * Passes a run's events and questions to those who follow them. Publish writes an event to the run
 * and then tells the subscribers; Ask tells them the question, gets the answer and tells them that
 * too. TRunUi turns the message boxes, profile choice and login of the user interface into such
 * questions, so they take the same path.
 */
#include "app/run_events.h"

#include <algorithm>
#include <cstdlib>

#include "script/command_table.h"

TRunEvents::TRunEvents(TCommandContext& run) : run_(run) {}

void TRunEvents::Subscribe(TRunEventSubscriber& subscriber) {
  subscribers_.push_back(&subscriber);
}

void TRunEvents::Unsubscribe(TRunEventSubscriber& subscriber) {
  // Removes every entry of this subscriber, so one added twice is gone after one call.
  std::erase(subscribers_, &subscriber);
}

// The log, the windows and the record are the main thread's; an event from elsewhere would race
// with them. That is a fault of the caller, never of the run's data: it stops here.
void TRunEvents::CheckThread() const {
  if (std::this_thread::get_id() != main_) std::abort();
}

void TRunEvents::Tell(const TRunEvent& event) {
  // OnRunEvent must not subscribe or unsubscribe anyone: that would change the vector while it is
  // walked.
  for (TRunEventSubscriber* subscriber : subscribers_) subscriber->OnRunEvent(event);
}

void TRunEvents::Publish(const TRunEvent& event) {
  CheckThread();
  // The run comes first, so subscribers are told after it has taken the event.
  WriteToRun(run_, event);
  Tell(event);
}

TRunAnswer TRunEvents::Ask(const TRunQuestion& question) {
  CheckThread();
  Tell(question);
  TRunAnswer answer;
  if (answerer_) {
    answer = answerer_->AnswerQuestion(question);
  } else {
    // With nobody to answer, only the button and a login's user name are filled in; the rest keeps
    // TRunAnswer's defaults.
    answer.Button = question.Default;
    if (question.Kind == TQuestionKind::Login) answer.User = question.User;
  }
  TRunAnswer told = answer;
  // Subscribers get a copy without the password; only the caller receives it.
  told.Password.clear();
  Tell(TRunAnswered{question, told});
  return answer;
}

// ---------------------------------------------------------------------------------------------

UiHost::Answer TRunUi::MessageBox(const std::string& text, const std::string& caption,
                                  Buttons buttons, Icon icon) {
  return MessageBoxWithDefault(text, caption, buttons, icon, DefaultAnswer(buttons));
}

UiHost::Answer TRunUi::MessageBoxWithDefault(const std::string& text, const std::string& caption,
                                             Buttons buttons, Icon icon, Answer defaultButton) {
  TRunQuestion question;
  question.Text = text;
  question.Caption = caption;
  question.Buttons = buttons;
  question.Icon = icon;
  question.Default = defaultButton;
  return AnswerQuestion(question).Button;
}

int TRunUi::ChooseProfile(const std::vector<std::string>& entries) {
  TRunQuestion question;
  question.Kind = TQuestionKind::Profile;
  question.Entries = entries;
  return AnswerQuestion(question).Chosen;
}

bool TRunUi::AskLogin(std::string& user, std::string& password, std::string& domain) {
  TRunQuestion question;
  question.Kind = TQuestionKind::Login;
  question.User = user;
  const TRunAnswer answer = AnswerQuestion(question);
  // All three are overwritten even when no login was given, so the caller must check the result.
  user = answer.User;
  password = answer.Password;
  domain = answer.Domain;
  return answer.Given;
}

TRunAnswer TRunUi::AnswerQuestion(const TRunQuestion& question) {
  // The stream's answerer must not be this object, or the question would circle back here
  // endlessly.
  return stream_ ? stream_->Ask(question) : host_.AnswerQuestion(question);
}
