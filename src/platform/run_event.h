#pragma once

#include <string>
#include <variant>
#include <vector>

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

// An entry of the exchange log that is HTML already, written as it is: a page's answer as the
// log keeps it (made safe on its way in), or an entry the program marks up itself (a line
// break inside it, an emphasis). Whatever went into it from outside was escaped or sanitised
// by whoever made it.
struct TRunLogHtml {
  std::string Html;
  bool operator==(const TRunLogHtml&) const = default;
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

// A file's transfer returned: the bytes it moved by its result, for whoever follows the run as
// it goes (a batch connection hands its lines' bytes on with them). The run record counts what
// moved from the commands' outcomes, never from the progress, which a batch over several
// connections adds up.
struct TRunFileMoved {
  long long Bytes = 0;
  bool operator==(const TRunFileMoved&) const = default;
};

// A command starts: the exchange log writes its header from this (the date and time of the
// moment it is written, the description, the kind's log name, source and target); whoever
// follows the run sees where one command ends and the next begins. Kind < 0: a step of the run
// that is no command of the script (the secure session's handshake), whose header has no line
// for kind, source and target.
struct TRunCommandStart {
  int Index = -1;  // in the script's command list; -1 for a step of the run
  std::string Description;
  int Kind = -1;
  std::string KindLogName;
  std::string Source;
  std::string Target;
  bool operator==(const TRunCommandStart&) const = default;
};

// Something failed that whoever started the run must hear of (standard error of an unattended
// run), in plain text with its cause. The exchange log has it already.
struct TRunFailure {
  std::string Text;
  bool operator==(const TRunFailure&) const = default;
};

// A question the run asks whoever runs it: a message box (the buttons and the one that is the
// default, which is the answer where nobody can give one), the choice of a dial-up profile, or
// the dial-up login.
enum class TQuestionKind { Message, Profile, Login };
enum class TQuestionButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class TQuestionIcon { None, Information, Warning, Error, Question };
enum class TAnswerButton { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct TRunQuestion {
  TQuestionKind Kind = TQuestionKind::Message;
  std::string Text;
  std::string Caption;
  TQuestionButtons Buttons = TQuestionButtons::Ok;
  TQuestionIcon Icon = TQuestionIcon::None;
  TAnswerButton Default = TAnswerButton::Ok;
  std::vector<std::string> Entries;  // Profile: the entries to choose from
  std::string User;                  // Login: the user name offered
  bool operator==(const TRunQuestion&) const = default;
};

// The answer: the button pressed; the entry chosen (-1: none); whether a login was given, with
// it. The password goes back to the one who asked, never into an event.
struct TRunAnswer {
  TAnswerButton Button = TAnswerButton::Ok;
  int Chosen = -1;
  bool Given = false;
  std::string User;
  std::string Password;
  std::string Domain;
  bool operator==(const TRunAnswer&) const = default;
};

// A question was answered: what the run asked and what it was told (without the password).
struct TRunAnswered {
  TRunQuestion Question;
  TRunAnswer Answer;
  bool operator==(const TRunAnswered&) const = default;
};

// A question is published as it is asked (TRunQuestion) and again with its answer
// (TRunAnswered); the one who answers it is not a subscriber but the stream's answerer.
using TRunEvent = std::variant<TRunLogLine, TRunLogHtml, TRunStatus, TRunProgress, TRunFileMoved,
                               TRunQuestion, TRunAnswered, TRunCommandStart, TRunFailure>;

// Who follows a run's events: the displays of its progress, the run record.
class TRunEventSubscriber {
 public:
  virtual ~TRunEventSubscriber() = default;
  virtual void OnRunEvent(const TRunEvent& event) = 0;
};

// Who answers the run's questions: the window's message box, or, where nobody can answer, the
// console with the default. There is one for a run.
class TRunQuestionAnswerer {
 public:
  virtual ~TRunQuestionAnswerer() = default;
  virtual TRunAnswer AnswerQuestion(const TRunQuestion& question) = 0;
};

// Where the core tells what a run does (the run's stream, or a batch connection that keeps its
// events for the main thread), and asks what it must ask.
class TRunEventSink {
 public:
  virtual ~TRunEventSink() = default;
  virtual void Publish(const TRunEvent& event) = 0;
  virtual TRunAnswer Ask(const TRunQuestion& question) = 0;
};
