#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/user_interface.h"

// The user interface when no window can be shown (cron, a server, a terminal): status lines
// and messages go to standard error, questions are answered with their default button.
//
// Each status text is printed once, however often the run repeats it. On a terminal, transfer
// progress is one line redrawn in place (file, bytes, rate, time left; "n/N" for a batch
// line); into a file or a pipe, byte counts are printed at most once a second, and the last
// count before the next message is never dropped.
class ConsoleUi : public UiHost, public TRunEventSubscriber {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // terminal: draw the progress line in place (default: whether `out` is a terminal).
  explicit ConsoleUi(std::FILE* out = stderr);
  ConsoleUi(std::FILE* out, bool terminal, Clock clock);

  // Called at every message pass of a run (the stop signals are looked at there).
  std::function<void()> OnMessagePass;
  // Quiet (-q): no status texts and no progress, only failures, messages and the outcome line:
  // what a scheduler should mail.
  bool Quiet = false;
  void ProcessMessages() override {
    if (OnMessagePass) OnMessagePass();
  }

  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                               Icon icon, Answer defaultButton) override;
  void SetStatusText(const std::string& text) override;
  // A status text repeating the failure just reported is not shown again.
  void ReportFailure(const std::string& text) override {
    lastText_ = text;
    PrintLine(text);
  }
  void ShowProgressText(const std::string& text) override;
  TRunEventSubscriber* ProgressDisplay() override { return this; }
  void OnRunEvent(const TRunEvent& event) override;
  void ShowTransferProgress(const TRunProgress& progress);

  // A line of its own, after whatever progress line is showing (the run's outcome).
  void PrintLine(const std::string& text);

  // Byte progress lines printed into a file or pipe are this far apart at least.
  static constexpr std::chrono::milliseconds kPlainProgressInterval{1000};
  // A terminal's progress line is redrawn at most this often.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

 private:
  void ShowText(const std::string& text);
  void ShowByteCount(const std::string& text);
  void FlushPendingByteCount();
  void DrawProgressLine(const std::string& line, bool force);
  void WriteLine(const std::string& text);
  std::string ProgressLine(const TRunProgress& p, const std::string& file);

  std::FILE* out_;
  bool terminal_;
  Clock clock_;
  std::string lastText_;          // the last status text shown: a repeat is not shown again
  std::string pendingByteCount_;  // a byte count held back by the interval
  std::chrono::steady_clock::time_point lastByteLine_{};
  bool progressShown_ = false;  // a progress line is on screen without its line end
  std::chrono::steady_clock::time_point lastRedraw_{};
  std::string lastDrawn_;        // the progress line on screen
  bool transferActive_ = false;  // a transfer's figures are coming in
  // The transfer the figures belong to, for its rate.
  std::string transferFile_;
  long long transferStartValue_ = 0;
  std::chrono::steady_clock::time_point transferStart_{};
  long long lastBatchLine_ = -1;
};
