#include "app/console_ui.h"

#include <unistd.h>

#include <cstdio>

#include "app/transfer_figures.h"
#include "util/secret_mask.h"
#include "util/text.h"

namespace {

// "Přijato 1234 bytů." and "Odesláno 1234 bytů.": the byte counts that a transfer repeats for
// every block it moves.
bool IsByteCount(const std::string& text) {
  for (const std::string head : {"Přijato ", "Odesláno "}) {
    const std::string tail = " bytů.";
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    const std::string digits = text.substr(head.size(), text.size() - head.size() - tail.size());
    if (digits.find_first_not_of("0123456789") == std::string::npos) return true;
  }
  return false;
}

}  // namespace

ConsoleUi::ConsoleUi(std::FILE* out)
    : ConsoleUi(out, isatty(fileno(out)) != 0, [] { return std::chrono::steady_clock::now(); }) {}

ConsoleUi::ConsoleUi(std::FILE* out, bool terminal, Clock clock)
    : out_(out), terminal_(terminal), clock_(std::move(clock)) {}

UiHost::Answer ConsoleUi::MessageBoxWithDefault(const std::string& text, const std::string& caption,
                                                Buttons buttons, Icon icon, Answer defaultButton) {
  (void)buttons, (void)icon;
  // Nobody answers at a console: the question is shown so that the answer taken can be read.
  FlushPendingByteCount();
  WriteLine(caption.empty() ? text : caption + ": " + text);
  return defaultButton;
}

void ConsoleUi::SetStatusText(const std::string& text) {
  ShowText(text);
}

void ConsoleUi::ShowProgressText(const std::string& text) {
  ShowText(text);
}

void ConsoleUi::ShowText(const std::string& text) {
  if (Quiet || text.empty() || text == lastText_) return;
  lastText_ = text;
  if (IsByteCount(text)) {
    ShowByteCount(text);
    return;
  }
  transferActive_ = false;
  FlushPendingByteCount();
  WriteLine(text);
}

void ConsoleUi::ShowByteCount(const std::string& text) {
  if (terminal_) {
    // The transfer's own line says more; a count without one is drawn in its place.
    if (!transferActive_) DrawProgressLine(text, false);
    return;
  }
  const auto now = clock_();
  if (lastByteLine_ != std::chrono::steady_clock::time_point{} &&
      now - lastByteLine_ < kPlainProgressInterval) {
    pendingByteCount_ = text;
    return;
  }
  pendingByteCount_.clear();
  lastByteLine_ = now;
  WriteLine(text);
}

void ConsoleUi::FlushPendingByteCount() {
  if (!pendingByteCount_.empty()) WriteLine(pendingByteCount_);
  pendingByteCount_.clear();
  lastByteLine_ = {};
}

void ConsoleUi::OnRunEvent(const TRunEvent& event) {
  if (const auto* progress = std::get_if<TRunProgress>(&event)) ShowTransferProgress(*progress);
}

void ConsoleUi::ShowTransferProgress(const TRunProgress& p) {
  if (Quiet) return;
  const std::string file = ShownFileName(p.File);
  if (p.Kind == TProgressKind::BatchLine) {
    if (p.Done == lastBatchLine_) return;
    lastBatchLine_ = p.Done;
    transferActive_ = false;
    const std::string line = BatchPositionOf(p) + " " + file;
    if (terminal_) {
      DrawProgressLine(line, true);
    } else {
      FlushPendingByteCount();
      WriteLine(line);
    }
    return;
  }
  if (!terminal_) return;  // the byte counts of the status line are the plain progress
  transferActive_ = true;
  DrawProgressLine(ProgressLine(p, file), p.Total > 0 && p.Done >= p.Total);
}

std::string ConsoleUi::ProgressLine(const TRunProgress& p, const std::string& file) {
  const auto now = clock_();
  if (file != transferFile_ || p.Done < transferStartValue_) {
    transferFile_ = file;
    transferStartValue_ = p.Done;
    transferStart_ = now;
  }
  const double seconds = std::chrono::duration<double>(now - transferStart_).count();
  const TTransferFigures f = TransferFiguresOf(p, transferStartValue_, seconds);
  std::string line = file + "  " + f.Done;
  if (!f.Total.empty()) line += " z " + f.Total;
  if (!f.Rate.empty()) line += "  " + f.Rate;
  if (!f.Left.empty()) line += "  zbývá " + f.Left;
  return line;
}

void ConsoleUi::DrawProgressLine(const std::string& line, bool force) {
  const auto now = clock_();
  if (progressShown_ && line == lastDrawn_) return;
  if (!force && progressShown_ && now - lastRedraw_ < kRedrawInterval) return;
  lastRedraw_ = now;
  lastDrawn_ = line;
  // Carriage return and "erase to the end of the line": the line is redrawn where it stands.
  std::fputs(("\r\x1b[K" + MaskSecrets(line)).c_str(), out_);
  std::fflush(out_);
  progressShown_ = true;
}

void ConsoleUi::PrintLine(const std::string& text) {
  FlushPendingByteCount();
  WriteLine(text);
}

void ConsoleUi::WriteLine(const std::string& text) {
  if (progressShown_) {
    // The progress line stays on screen with its last figures; the message goes below it.
    std::fputc('\n', out_);
    progressShown_ = false;
  }
  // Messages carry Windows line ends; a terminal wants plain ones.
  // One write per message: the output is often unbuffered.
  const std::string line = Replace(MaskSecrets(text), "\r\n", "\n") + "\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}
