#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialup/dial_up.h"
#include "dialup/spojeni.h"
#include "platform/run_event.h"
#include "script/command_table.h"
#include "script/run_services.h"
#include "script/soubor.h"

// The program's side of dial-up networking: the dial-up component it owns, the connect and
// hang-up commands with the profile choice, the credentials, the attempts and the time-out, and
// the two connection tests. Results go to the run's LastResult; the dial's progress goes to the
// dialling window and the exchange log.
class TModemCommands : public TRunDialUp {
 public:
  TModemCommands(TSoubor& soubor, TCommandContext& run);

  // Creates the component and reads the phone book. A machine without the library, or whose
  // library says its service is not there (or one that fails here), has no dial-up support:
  // DialUp stays empty and the reason goes to the debug log.
  void SetUp(TRasLibrary& library = TRasLibrary::Process());
  TDialUp* DialUp() { return dialUp_.get(); }
  bool Available() const override { return dialUp_ != nullptr; }

  // How long one attempt may take before it counts as failed, and how often the wait looks at
  // the messages and the dial's events.
  unsigned DialTimeoutMs = 120000;
  unsigned PollMs = 10;
  // Where the commands tell their log lines and status texts (the run's stream). None: the run's
  // own log and user interface.
  TRunEventSink* RunEvents = nullptr;

  // Dials Profile (the user chooses when it is empty or unknown, and the choice is written back)
  // with at least one and at most Attempts attempts. Sets LastResult and returns it.
  bool ConnectDialUp(std::string& profile, int attempts) override;
  // Hangs up what the component dialled last: whether the library agreed (also in LastResult,
  // which the end of a run reports).
  bool HangUpDialUp() override;
  // The last state the dial showed (why a connect failed: "Spojení se nepodařilo navázat", an
  // entry not in the phone book, ...), with the component's error when it gave one.
  std::string FailureText() const;
  // A connection in the connected state exists.
  bool IsDialUpConnected() override;
  // Any connection exists, in whatever state (the condition "Je spojení").
  bool IsDialUpConnectionPresent() override;

  // The progress of a dial: the dialling window's text and a line of the exchange log.
  void ShowDialState(int code, const std::string& text);

  std::vector<TSpojeni> ActiveConnections;
  bool DialDone = false;
  bool DialFailed = false;
  std::string DialErrorText;

  // The component's events.
  void DialUp2Connect();
  void DialUp2Error(int errorCode, const std::string& errorMessage);
  void DialUp2NotConnected(int errorCode, const std::string& errorMessage);
  void DialUp2AsyncEvent(int state, int error, const std::string& messageText);
  void DialUp2ActiveConnection(int handle, const RasConnStatusA& status,
                               const std::string& statusString, const std::string& entryName,
                               const std::string& deviceType, const std::string& deviceName);
  // Hands on a dial state the library reported after the dial was done ("Spojeno"), so that it
  // reaches the log now and the library's notifier is not held until the hang-up.
  void DeliverLateState();

 private:
  bool ChooseProfile(std::string& profile);
  bool ProvideCredentials();
  bool QueryLogin(std::string& userName, std::string& password);
  int RunAttempts(const std::string& profile, int attempts);
  void WaitForDial();
  void LogLine(const std::string& text);
  // Through RunEvents; none: through the run that executes the command.
  void Tell(const TRunEvent& event);
  void SetStatus(const std::string& text);
  void HideDialWindow();

  TSoubor& soubor_;
  TCommandContext& run_;
  std::unique_ptr<TDialUp> dialUp_;
  bool dialWindowShown_ = false;
  std::string lastStatus_;
};

// Registers the connect (9) and hang-up (10) commands.
void RegisterModemCommands(TCommandHandlers& handlers, TModemCommands& modem);
