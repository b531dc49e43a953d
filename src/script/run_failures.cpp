#include "script/run_failures.h"

#include "script/command_table.h"
#include "util/html.h"
#include "util/text.h"

void TRunFailures::Reset() {
  pending_ = false;
  counted_ = false;
}

bool TRunFailures::Counts(int kind) {
  return KindFailureCounts(kind);
}

bool TRunFailures::TestsResult(const TPrikaz& c) {
  return (c.Kind == pk_Condition || c.Kind == pk_Loop) && (c.Ints[1] & 0xFF) == 0;
}

void TRunFailures::BeforeCommand(const TPrikaz& next) {
  if (!pending_) return;
  pending_ = false;
  if (!TestsResult(next)) counted_ = true;
}

void TRunFailures::AfterCommand(const TPrikaz& done, bool result) {
  if (Counts(done.Kind) && !result) pending_ = true;
}

TCommandLogCapture::TCommandLogCapture(TMyLog& log) : log_(log), forward_(log.Lines) {
  log_.Lines = this;
}

TCommandLogCapture::~TCommandLogCapture() {
  log_.Lines = forward_;
}

void TCommandLogCapture::Add(const std::string& line) {
  if (forward_) forward_->Add(line);
  Note(line);
}

// Only the lines that say what went wrong are kept, however many others follow them: a batch
// over several connections writes each line's block as it ends, so a failed line's error may be
// followed by the blocks of lines that succeeded.
void TCommandLogCapture::Note(const std::string& line) {
  const std::string text =
      Trim(Replace(Replace(HtmlToText(line.substr(0, kCauseLineBytes)), "\r\n", " "), "\n", " "));
  if (text.empty()) return;
  last_ = text;
  for (const char* word : {"Neúspěšně", "Chyba", "chyba", "Nelze", "nelze", "selhal"}) {
    if (text.find(word) != std::string::npos) {
      causes_.push_back(text);
      if (causes_.size() > kCauseLines) causes_.pop_front();
      return;
    }
  }
}

void TCommandLogCapture::Clear() {
  if (forward_) forward_->Clear();
}

std::string TCommandLogCapture::Cause() const {
  std::string cause;
  for (const std::string& text : causes_) cause += (cause.empty() ? "" : " ") + text;
  return cause.empty() ? last_ : cause;
}
