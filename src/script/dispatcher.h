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

  // LastResult: the command's outcome. The dispatcher sets it to false before kinds 1, 2, 3,
  // 4, 9, 12, 13, 14 and 15 start, so a handler sets true on success and nothing else.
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

// How an attempt of a command ended. Retry is the upload's "send it again" signal: the upload
// (kind 2) returns it when the attempt failed after the local file was read and no stop was
// requested; the dispatcher then logs "<n>. pokus" and calls the handler again, at most 11
// attempts in all, and after the eleventh logs "Nelze dokončit upload souboru " + source.
// Every other kind returns Done (a Retry from them is taken as Done).
enum class TCommandOutcome { Done, Retry };

// The code of one command kind. It receives the whole command and takes its parameters from
// it as each kind defines them (Src = Strings[0], Dst = Strings[1]):
//   1 download         DownloadFile(Src, Dst, Flags[0], encrypt = true)
//   2 upload           UploadFile(Src, Dst, Flags[0], encrypt = true, retry) -> Retry
//   3 link             CallLink(Src, Dst, Strings[2], answer)
//   9 dial             ConnectDialUp(a copy of Src, abs(Ints[0])); sets the result itself
//  10 hang up          HangUpDialUp; sets the result itself
//  13 batch upload     UploadByList(Src, Dst, not Flags[0], Flags[1])
//  14 remote delete    DeleteRemoteFile(Dst)
//  15 batch download   DownloadByList(Src, Dst, not Flags[0], Flags[1])
// Errors may escape: the dispatcher turns any exception into a false result.
using TCommandHandler = std::function<TCommandOutcome(const TPrikaz&, TCommandContext&)>;

// The dispatch table for the kinds whose code lives outside the interpreter (the kinds listed
// above). The program's owner registers them; a kind without a handler fails clearly: its
// command logs "Neúspěšně. " with the reason and ends with a false result.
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
