#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/run_event.h"

// Everything the core asks of a window goes through this interface. The Qt main window
// implements it; tests use a fake that records calls and gives scripted answers; the console
// implementation serves unattended runs without a display. Operations a window does not need
// keep the default implementations, which do nothing and answer with the default button.
//
// It answers the run's questions (AnswerQuestion) with its message box, chooser or login dialog;
// a run's commands ask through the run's stream (see app/run_events.h), which hands each
// question here.
class UiHost : public TRunQuestionAnswerer {
 public:
  using Buttons = TQuestionButtons;
  using Icon = TQuestionIcon;
  using Answer = TAnswerButton;

  virtual ~UiHost() = default;

  // One pass of the message pump: every wait in the core calls this between short polls.
  virtual void ProcessMessages() {}

  // A modal message box; returns the button pressed (the default button when unattended).
  virtual Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                            Icon icon = Icon::None) {
    return MessageBoxWithDefault(text, caption, buttons, icon, DefaultAnswer(buttons));
  }

  // A modal message box whose default button is not the first of its buttons. Without a window
  // nobody answers, and the default button is the answer.
  virtual Answer MessageBoxWithDefault(const std::string& text, const std::string& caption,
                                       Buttons buttons, Icon icon, Answer defaultButton) {
    (void)text, (void)caption, (void)buttons, (void)icon;
    return defaultButton;
  }

  virtual void SetStatusText(const std::string& text) { (void)text; }
  // A command of the run failed, with its cause. The exchange log has it already; standard
  // error keeps it for whoever started the run (a scheduler mails it, a terminal shows it).
  virtual void ReportFailure(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  virtual void SetCaption(const std::string& caption) { (void)caption; }
  virtual void SetServerLabel(const std::string& text) { (void)text; }
  // Shows the main window (the unattended run of a script without action groups).
  virtual void ShowMainWindow() {}
  // The command list changed (load, new script): the editor refills its list.
  virtual void RefillCommandList() {}
  // The run moved to command `index` (0-based) of the list.
  virtual void SelectCommand(int index) { (void)index; }
  // A line of the exchange log, for the editor's "Log" tab (HTML as written to the log).
  virtual void AddLogLine(const std::string& html) { (void)html; }

  // Run state: the run button's caption and the enabled controls follow it.
  virtual void RunStarted() {}
  virtual void RunEnded() {}

  // The progress window with one panel per action group.
  enum class PanelState { None, Executing, Success, Fail, Skipped };
  virtual void BuildPanels(const std::vector<std::string>& captions) { (void)captions; }
  virtual void SetProgressTitle(const std::string& title) { (void)title; }
  virtual void ShowProgressWindow(bool visible) { (void)visible; }
  virtual void SetCurrentGroup(int index) { (void)index; }
  virtual void SetPanelState(int index, PanelState state) { (void)index, (void)state; }
  virtual void ShowProgressText(const std::string& text) { (void)text; }

  // What shows a transfer's progress (the progress window's current panel, a terminal's
  // progress line), following the run's events and wording them itself; none by default.
  virtual TRunEventSubscriber* ProgressDisplay() { return nullptr; }

  // The dialling window, the profile chooser and the network login dialog.
  virtual void ShowDialWindow(bool visible, const std::string& text = {}) {
    (void)visible, (void)text;
  }
  // The chooser opens with nothing chosen; where nobody confirms a choice nothing is chosen, so
  // no entry is dialled that nobody picked.
  virtual int ChooseProfile(const std::vector<std::string>& entries) {
    (void)entries;
    return -1;
  }
  virtual bool AskLogin(std::string& user, std::string& password, std::string& domain) {
    (void)user, (void)password, (void)domain;
    return false;
  }

  // A question of the run, answered by the box, chooser or dialog above.
  TRunAnswer AnswerQuestion(const TRunQuestion& question) override {
    TRunAnswer answer;
    switch (question.Kind) {
      case TQuestionKind::Message:
        answer.Button =
            question.Default == DefaultAnswer(question.Buttons)
                ? MessageBox(question.Text, question.Caption, question.Buttons, question.Icon)
                : MessageBoxWithDefault(question.Text, question.Caption, question.Buttons,
                                        question.Icon, question.Default);
        break;
      case TQuestionKind::Profile:
        answer.Chosen = ChooseProfile(question.Entries);
        break;
      case TQuestionKind::Login:
        answer.User = question.User;
        answer.Given = AskLogin(answer.User, answer.Password, answer.Domain);
        break;
    }
    return answer;
  }

  static Answer DefaultAnswer(Buttons buttons) {
    switch (buttons) {
      case Buttons::Ok:
      case Buttons::OkCancel:
        return Answer::Ok;
      case Buttons::YesNo:
      case Buttons::YesNoCancel:
        return Answer::Yes;
      case Buttons::RetryCancel:
        return Answer::Retry;
      case Buttons::AbortRetryIgnore:
        return Answer::Abort;
    }
    return Answer::Ok;
  }
};
