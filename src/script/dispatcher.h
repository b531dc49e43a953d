#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/user_interface.h"
#include "script/prikaz.h"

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
  // Text + "<br>" into the exchange log.
  virtual void LogLine(const std::string& text) = 0;
  virtual TMyLog& Log() = 0;
  virtual UiHost& Ui() = 0;
};

// How an attempt of a command ended; LastResult becomes true for Succeeded only. Retry is the
// upload's "send it again" signal: the upload (kind 2) returns it when the attempt failed after
// the local file was read and no stop was requested; the interpreter then logs "<n>. pokus"
// and calls the handler again, at most 11 attempts in all, and after the eleventh logs
// "Nelze dokončit upload souboru " + source. From every other kind a Retry is a failure.
enum class TCommandOutcome { Succeeded, Failed, Retry };

inline TCommandOutcome OutcomeOf(bool succeeded) {
  return succeeded ? TCommandOutcome::Succeeded : TCommandOutcome::Failed;
}

// The code of one command kind. It receives the whole command and reads its parameters
// through the kind's struct (command_table.h). Errors may escape: the interpreter turns any
// exception into a false result.
using TCommandHandler = std::function<TCommandOutcome(const TPrikaz&, TCommandContext&)>;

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
  TCommandOutcome Call(int kind, const TPrikaz& command, TCommandContext& context) const;

 private:
  std::array<TCommandHandler, kKindCount> table_;
};
