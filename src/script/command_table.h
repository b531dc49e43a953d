#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "platform/run_event.h"
#include "platform/user_interface.h"
#include "script/prikaz.h"
#include "script/transfer_outcome.h"

// What the fields of a stored command mean, kind by kind. The stored record (TPrikaz: Strings,
// Flags, Ints) and the script file stay as they are; each kind that takes parameters reads them
// through its struct below (From), and the editor writes them back through it (StoreIn, which
// sets the fields the kind reads and leaves the rest). The table behind KindEditorName and
// KindLogName (prikaz.h) names the kinds for the editor and the log; the handlers of the kinds
// whose code lives outside the interpreter are registered by kind (below) and convert with
// these.

// Whether the kind's code is a handler registered from outside the interpreter (below).
bool KindIsExternal(int kind);
// Whether a failure of the kind fails a run without action groups (run_failures.h).
bool KindFailureCounts(int kind);

// Kinds 1 (download: Source remote, Target local, the flag Overwrite) and 2 (upload: Source
// local, Target remote, the flag DeleteAfter).
struct TFileParams {
  std::string Source;
  std::string Target;
  bool Flag = false;
  static TFileParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TLinkParams {
  std::string Address;
  std::string FormData;
  std::string SaveAs;
  static TLinkParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TPauseParams {
  long long Seconds = 0;
  static TPauseParams From(const TPrikaz& c);
};

// Conditions (kind 5) and loops (kind 7) test the same things; a loop also counts its passes.
struct TConditionParams {
  int ConditionKind = 0;
  std::string Path;
  bool Negated = false;
  long long MaxPasses = 0;  // loops only
  static TConditionParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TDialParams {
  std::string Profile;  // a copy: the profile the user chooses is not written into the command
  int Attempts = 0;
  static TDialParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TIniWriteParams {
  std::string File;
  std::string Section;
  std::string Key;
  std::string Value;
  std::string ConditionPath;
  bool UseTime = false;
  bool Conditional = false;
  bool Negated = false;
  int ConditionKind = 0;
  static TIniWriteParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TDeleteFileParams {
  std::string Path;
  static TDeleteFileParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

// Kinds 13 (upload) and 15 (download): every line of the list file is one transfer.
struct TListParams {
  std::string ListFile;
  std::string DoneFile;
  bool RewriteList = false;  // stored inverted: the flag says "keep the list as it is"
  bool Encrypt = false;
  static TListParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TRemoteDeleteParams {
  std::string Target;
  static TRemoteDeleteParams From(const TPrikaz& c);
};

class TMyLog;

// Caption of the message boxes a run shows (a refused secure session, a file that cannot be
// encrypted or decrypted).
inline constexpr const char* kRunMessageCaption = "Výměna dat Orvan Kveltou";

// What a command's code may use of the run while it executes.
class TCommandContext {
 public:
  virtual ~TCommandContext() = default;

  // LastResult: the outcome of the command before (a condition may test it). A command's own
  // outcome is what its handler returns; the interpreter sets LastResult from it.
  virtual bool Result() const = 0;
  virtual void SetResult(bool value) = 0;
  // The user asked to stop the run; long waits end early when they see it.
  virtual bool AbortRequested() const = 0;
  // Transfers of this run encrypt and decrypt (a secure session is open).
  virtual bool SecureTransfer() const = 0;
  // Tells what the command does (a log line, a status text, a failure): the run's stream, where
  // there is one, writes it into the run (WriteToRun) and hands it to whoever follows the run.
  // Without a stream it is written into the run only.
  virtual void Publish(const TRunEvent& event);
  // Text + "<br>" into the exchange log; the status line's text.
  void LogLine(const std::string& text) { Publish(TRunLogLine{text, true}); }
  void Status(const std::string& text) { Publish(TRunStatus{text}); }
  virtual TMyLog& Log() = 0;
  virtual UiHost& Ui() = 0;
};

// What an event does to the run that executes the command: a log line and a command's header
// go into its exchange log, a status text and a failure to its user interface; progress, moved
// bytes and questions are for whoever follows the run's stream.
void WriteToRun(TCommandContext& context, const TRunEvent& event);
// The same for a part that has the log and the user interface but no context.
void WriteToRun(TMyLog& log, UiHost& ui, const TRunEvent& event);

// How an attempt of a command ended; LastResult becomes true for Succeeded only. Retry is the
// upload's "send it again" signal: the upload (kind 2) returns it when the attempt failed after
// the local file was read and no stop was requested; the interpreter then logs "<n>. pokus"
// and calls the handler again, at most 11 attempts in all, and after the eleventh logs
// "Nelze dokončit upload souboru " + source. From every other kind a Retry is a failure.
enum class TCommandOutcome { Succeeded, Failed, Retry };

inline TCommandOutcome OutcomeOf(bool succeeded) {
  return succeeded ? TCommandOutcome::Succeeded : TCommandOutcome::Failed;
}

// What a handler returns: how the command ended, why it failed (plain text for standard error
// and the summary: the server's refusal as it came, or the local error) and the transfers it
// is made of.
struct TCommandResult {
  TCommandOutcome Outcome = TCommandOutcome::Failed;
  std::string Cause;
  TTransferTally Transfers;

  // Not explicit: a handler with nothing more to say returns its bare outcome.
  TCommandResult(TCommandOutcome outcome, std::string cause = {})
      : Outcome(outcome), Cause(std::move(cause)) {}
  // One transfer: the command ended as it did.
  TCommandResult(TCommandOutcome outcome, const TTransferOutcome& transfer);
  bool Succeeded() const { return Outcome == TCommandOutcome::Succeeded; }
};

// The code of one command kind. It receives the whole command and reads its parameters
// through the kind's struct (command_table.h). Errors may escape: the interpreter turns any
// exception into a false result.
using TCommandHandler = std::function<TCommandResult(const TPrikaz&, TCommandContext&)>;

// The dispatch table for the kinds whose code lives outside the interpreter (download, upload,
// link, dial, hang up, the two batches, remote delete). The program's owner registers them; a kind
// without a handler fails clearly: its command logs "Neúspěšně. " with the reason and ends with a
// false result.
class TCommandHandlers {
 public:
  // Kinds the owner may register; other numbers are rejected (false).
  static bool IsExternalKind(int kind);

  bool Register(int kind, TCommandHandler handler);
  bool Has(int kind) const;
  // Runs the registered code for the kind, or the failing placeholder.
  TCommandResult Call(int kind, const TPrikaz& command, TCommandContext& context) const;

 private:
  std::array<TCommandHandler, kKindCount> table_;
};
