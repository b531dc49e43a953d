#pragma once

#include <string>

// What a run asks of the parts outside the interpreter, one interface per part. Each is
// optional: a run without one behaves as that part does when it is missing from the machine
// (no dial-up support, no crypto component, no network clients to abort or log out).

// The dial-up connection (TModemCommands).
class TRunDialUp {
 public:
  virtual ~TRunDialUp() = default;
  // The machine can dial at all; without it the automatic dial is skipped.
  virtual bool Available() const = 0;
  // A connection in the connected state exists.
  virtual bool IsDialUpConnected() = 0;
  // Dials with at most the given attempts; the profile may be replaced by the user's choice.
  virtual bool ConnectDialUp(std::string& profile, int attempts) = 0;
  virtual bool HangUpDialUp() = 0;
  // Any connection exists, in whatever state (condition kind 1).
  virtual bool IsDialUpConnectionPresent() = 0;
};

// The session key handshake of a shop with encrypted transfers (TSecureSession).
class TRunSecurity {
 public:
  virtual ~TRunSecurity() = default;
  // True on success; code and message describe a failure (105: message is the server's answer).
  virtual bool OpenSecureSession(int& code, std::string& message) = 0;
  virtual bool CloseSecureSession() = 0;
  // The text for a failure code other than 105.
  virtual std::string CryptoErrorText(int code) = 0;
  // What the server refused in the last failed handshake's transfer, as it came ("530 Login
  // incorrect."); empty when no server refused anything.
  virtual std::string LastRefusal() const { return {}; }
};

// The run's network clients and their cookie store (TRunSession).
class TRunNetwork {
 public:
  virtual ~TRunNetwork() = default;
  // Raises the abort flag of the FTP client, or of every client (a stop request).
  virtual void AbortFtp() = 0;
  virtual void AbortNetwork() = 0;
  // Logs the FTP client out at the end of a run.
  virtual void FtpLogout() = 0;
  // Empties the cookie store at the start of a run.
  virtual void ClearCookies() = 0;
};

// The collaborators of one run; nullptr for a part the machine does not have.
struct TRunServices {
  TRunDialUp* DialUp = nullptr;
  TRunSecurity* Security = nullptr;
  TRunNetwork* Network = nullptr;
};

// What a command may ask of the run that executes it, beyond its result and log (TInterpreter).
class TRunControl {
 public:
  virtual ~TRunControl() = default;
  // The pause command's wait: a countdown in the status line, ending early on a stop request.
  virtual void Pause(long long seconds) = 0;
  // Asks the run to stop after the current command (true) or withdraws the request.
  virtual void RequestStop(bool value) = 0;
};

class TPrikaz;
struct TCommandResult;

// Who watches a run from outside (TRunSession): how each command the run executes ended (its
// start is an event of the run's stream) and the passes of the run loop.
class TRunObserver {
 public:
  virtual ~TRunObserver() = default;
  // How it ended: its outcome, why it failed (plain text; empty for a success) and the
  // transfers it was made of.
  virtual void CommandDone(const TPrikaz& command, const TCommandResult& result) = 0;
  // Every pass of the run loop, after the user interface's messages (the dial-up states that
  // came in since the last pass are handed on there).
  virtual void MessagePass() = 0;
};
