#pragma once

#include <string>
#include <variant>

// What a progress report counts: bytes sent, bytes received, or the number of the batch line
// being sent.
enum class TProgressKind { Upload, Download, BatchLine };

// The events of a run, as the commands tell them and every display and record takes them: a
// line of the exchange log, a status text, a transfer's progress, the bytes a finished transfer
// moved. They are plain values, so that a connection on another thread can keep them until the
// main thread hands them on.

// A line of the exchange log, as plain text (escaped on its way in). LineBreak: a line of its
// own ("<br>" after it); otherwise the text runs on into the next line.
struct TRunLogLine {
  std::string Text;
  bool LineBreak = true;
  bool operator==(const TRunLogLine&) const = default;
};

// The status line's text.
struct TRunStatus {
  std::string Text;
  bool operator==(const TRunStatus&) const = default;
};

// How far a transfer is.
struct TRunProgress {
  TProgressKind Kind = TProgressKind::Download;
  std::string File;     // as the transfer names it, with its path
  long long Done = 0;   // bytes so far, or the number of the batch line
  long long Total = 0;  // the file's size (0 or less: unknown), or the lines of the batch
  bool Sent = false;    // a batch line: its file went
  bool operator==(const TRunProgress&) const = default;
};

// A file's transfer returned: the bytes it moved by its result. What the run counts as moved
// comes from here, never from the progress, which a batch over several connections adds up.
struct TRunFileMoved {
  long long Bytes = 0;
  bool operator==(const TRunFileMoved&) const = default;
};

using TRunEvent = std::variant<TRunLogLine, TRunStatus, TRunProgress, TRunFileMoved>;

// Who follows a run's events: the displays of its progress, the run record.
class TRunEventSubscriber {
 public:
  virtual ~TRunEventSubscriber() = default;
  virtual void OnRunEvent(const TRunEvent& event) = 0;
};

// Where the core tells what a run does (the run's stream, or a batch connection that keeps its
// events for the main thread).
class TRunEventSink {
 public:
  virtual ~TRunEventSink() = default;
  virtual void Publish(const TRunEvent& event) = 0;
};
