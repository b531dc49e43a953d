#pragma once

#include <thread>
#include <vector>

#include "platform/run_event.h"
#include "platform/user_interface.h"

class TCommandContext;

// The run's one stream of events. Every event goes, in the order published, to the run that
// executes the commands (its exchange log takes the lines, its user interface the status
// texts) and then to each subscriber: the display of the progress (the progress window, a
// terminal's progress line) and the run record. A question goes out as it is asked, is
// answered by the stream's one answerer (the window's message box, or the console's default),
// and goes out again with its answer. The stream lives on the main thread and is published to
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
  // None: every question takes its default answer, as where nobody can answer.
  void SetAnswerer(TRunQuestionAnswerer* answerer) { answerer_ = answerer; }

  void Publish(const TRunEvent& event) override;
  TRunAnswer Ask(const TRunQuestion& question) override;

 private:
  void CheckThread() const;
  void Tell(const TRunEvent& event);

  TCommandContext& run_;
  std::vector<TRunEventSubscriber*> subscribers_;
  TRunQuestionAnswerer* answerer_ = nullptr;
  const std::thread::id main_ = std::this_thread::get_id();
};

// The user interface as the run's commands see it: the program's own window (or console) for
// everything it shows, but each question it would ask goes through the run's stream, which
// hands it back to that window to answer. Every operation of UiHost is passed on here.
class TRunUi : public UiHost {
 public:
  explicit TRunUi(UiHost& host) : host_(host) {}
  // None: questions go to the host directly.
  void SetStream(TRunEventSink* stream) { stream_ = stream; }

  void ProcessMessages() override { host_.ProcessMessages(); }
  Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                    Icon icon = Icon::None) override;
  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                               Icon icon, Answer defaultButton) override;
  int ChooseProfile(const std::vector<std::string>& entries) override;
  bool AskLogin(std::string& user, std::string& password, std::string& domain) override;
  TRunAnswer AnswerQuestion(const TRunQuestion& question) override;

  void SetStatusText(const std::string& text) override { host_.SetStatusText(text); }
  void ReportFailure(const std::string& text) override { host_.ReportFailure(text); }
  void SetCaption(const std::string& caption) override { host_.SetCaption(caption); }
  void SetServerLabel(const std::string& text) override { host_.SetServerLabel(text); }
  void ShowMainWindow() override { host_.ShowMainWindow(); }
  void RefillCommandList() override { host_.RefillCommandList(); }
  void SelectCommand(int index) override { host_.SelectCommand(index); }
  void AddLogLine(const std::string& html) override { host_.AddLogLine(html); }
  void RunStarted() override { host_.RunStarted(); }
  void RunEnded() override { host_.RunEnded(); }
  void BuildPanels(const std::vector<std::string>& captions) override {
    host_.BuildPanels(captions);
  }
  void SetProgressTitle(const std::string& title) override { host_.SetProgressTitle(title); }
  void ShowProgressWindow(bool visible) override { host_.ShowProgressWindow(visible); }
  void SetCurrentGroup(int index) override { host_.SetCurrentGroup(index); }
  void SetPanelState(int index, PanelState state) override { host_.SetPanelState(index, state); }
  void ShowProgressText(const std::string& text) override { host_.ShowProgressText(text); }
  TRunEventSubscriber* ProgressDisplay() override { return host_.ProgressDisplay(); }
  void ShowDialWindow(bool visible, const std::string& text = {}) override {
    host_.ShowDialWindow(visible, text);
  }

 private:
  UiHost& host_;
  TRunEventSink* stream_ = nullptr;
};
