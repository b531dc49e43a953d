/*
 * Carries out the script's dial and hang-up commands on top of TDialUp. SetUp must succeed first:
 * until then dialUp_ is null and the commands report failure. ConnectDialUp picks an entry, sees
 * to its credentials and lets RunAttempts dial; WaitForDial then pumps messages and ticks the
 * component, whose callbacks land in the DialUp2 handlers. Those handlers and the waiting loops
 * share DialDone, DialFailed and DialErrorText, which decide whether an attempt is over, whether
 * it is repeated and what the command reports.
 */
#include "dialup/modem_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/tick.h"
#include "script/command_table.h"
#include "util/cp1250.h"
#include "util/html_sanitizer.h"
#include "util/text.h"

namespace {

const char* const kNotConnected = "Spojení nelze navázat.";
const char* const kAborted = "Přerušeno";
const char* const kNoEntryChosen =
    "Nebyla vybrána žádná položka telefonního seznamu, nic se nevytáčí.";
const char* const kTimedOut = "Vypršel timeout";

// Lower case of a Windows-1250 byte, the Czech and other Central European letters included.
unsigned char FoldCp1250(unsigned char c) {
  // In most of the code page a capital and its small letter lie 32 apart, as 0xC1 and 0xE1. 0xD7
  // is the multiplication sign in the middle of the capitals and has no small form; the switch
  // covers the letters at other distances.
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
      return c + 16;
    case 0xA3:
      return 0xB3;
    case 0xA5:
      return 0xB9;
    case 0xAA:
      return 0xBA;
    case 0xAF:
      return 0xBF;
    case 0xBC:
      return 0xBE;
    default:
      return c;
  }
}

// Phone-book names compare as the system compares them: without regard to letter case.
bool SameEntryName(const std::string& a, const std::string& b) {
  // In Windows-1250 each character is one byte, so the lengths can be compared first and the
  // letters folded byte by byte, which UTF-8 would not allow.
  const std::string x = Utf8ToCp1250(a);
  const std::string y = Utf8ToCp1250(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (FoldCp1250(static_cast<unsigned char>(x[i])) !=
        FoldCp1250(static_cast<unsigned char>(y[i])))
      return false;
  }
  return true;
}

std::string Quoted(const std::string& profile) {
  return "„" + profile + "“";
}

}  // namespace

TModemCommands::TModemCommands(TSoubor& soubor, TCommandContext& run)
    : soubor_(soubor), run_(run) {}

void TModemCommands::SetUp(TRasLibrary& library) {
  // Most machines have no library: at every start that is found out and said without raising.
  if (!library.Present()) {
    DebugLog(std::string("Dial-up networking is not available: ") + kRasLibraryMissing);
    return;
  }
  try {
    auto dialUp = std::make_unique<TDialUp>(library);
    dialUp->DialMode = TDialMode::dmAsync;
    dialUp->Language = TLanguage::Czech;
    // The callbacks hold this object's address, so it must not move while dialUp_ exists.
    dialUp->OnActiveConnection = [this](int handle, const RasConnStatusA& status,
                                        const std::string& statusString, const std::string& entry,
                                        const std::string& type, const std::string& device) {
      DialUp2ActiveConnection(handle, status, statusString, entry, type, device);
    };
    dialUp->OnConnect = [this] { DialUp2Connect(); };
    dialUp->OnError = [this](int code, const std::string& text) { DialUp2Error(code, text); };
    dialUp->OnNotConnected = [this](int code, const std::string& text) {
      DialUp2NotConnected(code, text);
    };
    dialUp->OnAsyncEvent = [this](int state, int error, const std::string& text) {
      DialUp2AsyncEvent(state, error, text);
    };
    // A library whose service is not there (NetworkManager missing or stopped) leaves the
    // machine as one without the library: nothing to dial, no hang-up to wait for.
    if (const int error = dialUp->GetEntries(); error == kRasErrorServiceUnavailable) {
      DebugLog("Dial-up networking is not available: " + dialUp->StateText(0, error));
      return;
    }
    // Kept only once the entries were asked for, so a machine without the service never gets a
    // component here. Other error codes from GetEntries do not prevent dialling: ChooseProfile
    // works with whatever Entries() holds.
    dialUp_ = std::move(dialUp);
  } catch (const std::exception& e) {
    dialUp_.reset();
    DebugLog(std::string("Dial-up networking is not available: ") + e.what());
  }
}

// Repeats are dropped because WaitForDial calls this at every poll, while its text changes only
// about once a second. The text is remembered for FailureText too.
void TModemCommands::SetStatus(const std::string& text) {
  if (text == lastStatus_) return;
  lastStatus_ = text;
  Tell(TRunStatus{text});
}

void TModemCommands::LogLine(const std::string& text) {
  Tell(TRunLogLine{text, true});
}

// RunEvents takes precedence when it is set; otherwise the event goes out through the command's
// own context.
void TModemCommands::Tell(const TRunEvent& event) {
  if (RunEvents)
    RunEvents->Publish(event);
  else
    run_.Publish(event);
}

void TModemCommands::HideDialWindow() {
  if (!dialWindowShown_) return;
  dialWindowShown_ = false;
  run_.Ui().ShowDialWindow(false);
}

// Returns true only with the connection up, and sets the run's result to the same value. On
// failure the line is hung up again. The name of an entry the user chose instead comes back in
// profile.
bool TModemCommands::ConnectDialUp(std::string& profile, int attempts) {
  // Without this, a first status equal to the last one of the previous dial would be swallowed by
  // SetStatus.
  lastStatus_.clear();
  if (dialUp_) dialUp_->HangUp();
  // Set before anything can return early, so that a missing component, no chosen entry or a
  // cancelled login leaves the result false.
  run_.SetResult(false);
  if (!dialUp_) {
    SetStatus(kNotConnected);
    return false;
  }
  dialWindowShown_ = true;
  run_.Ui().ShowDialWindow(true);
  try {
    if (!ChooseProfile(profile)) {
      HideDialWindow();
      return false;
    }
    SetStatus("Navazuji spojení " + Quoted(profile) + ".");
    dialUp_->Entry = profile;
    if (!ProvideCredentials()) {
      HideDialWindow();
      return false;
    }
  } catch (...) {
    HideDialWindow();
    throw;
  }

  bool result = false;
  try {
    const int error = RunAttempts(profile, attempts);
    // Both parts are needed: a stop requested before the first dial leaves error at 0, and a
    // timeout can follow a Dial that returned 0. In both cases only DialFailed tells that there is
    // no connection.
    result = error == 0 && !DialFailed;
    run_.SetResult(result);
    SetStatus(result ? "Spojení navázáno" : "Spojení se nepodařilo navázat");
  } catch (...) {
    run_.SetResult(false);
    try {
      dialUp_->HangUp();
    } catch (...) {
      // The first error is the one the command reports.
    }
    HideDialWindow();
    throw;
  }
  if (!result) dialUp_->HangUp();
  HideDialWindow();
  return result;
}

// A name found in the phone book is accepted as the script wrote it, whatever its letter case. An
// empty or unknown one is put to the user, and the choice replaces profile.
bool TModemCommands::ChooseProfile(std::string& profile) {
  const std::vector<std::string>& entries = dialUp_->Entries();
  if (!profile.empty()) {
    for (const std::string& entry : entries) {
      if (SameEntryName(entry, profile)) return true;
    }
  }
  const int chosen = run_.Ui().ChooseProfile(entries);
  // An index outside the list counts as no choice, and so does an entry without a name.
  if (chosen < 0 || chosen >= static_cast<int>(entries.size()) || entries[chosen].empty()) {
    const std::string why = profile.empty() ? std::string(kNoEntryChosen)
                                            : "Položka " + Quoted(profile) +
                                                  " není v telefonním seznamu. " + kNoEntryChosen;
    LogLine(why);
    SetStatus(why);
    return false;
  }
  profile = entries[chosen];
  return true;
}

// The entry's stored password wins; else the shop's settings; else the user is asked once and
// the answer is kept for the rest of the program's life. What is used is stored with the entry.
bool TModemCommands::ProvideCredentials() {
  std::string password;
  dialUp_->GetEntryPassword(password);
  if (!password.empty()) return true;
  std::string user;
  // The password alone decides: a user name in the settings without a password still leads to the
  // question.
  if (!soubor_.DialUpPassword.empty()) {
    user = soubor_.DialUpUserName;
    password = soubor_.DialUpPassword;
  } else {
    dialUp_->GetEntryUserName(user);
    if (!QueryLogin(user, password)) return false;
    // Stored in the shop's settings in memory, where the test above finds them at the next dial
    // and no dialog is needed.
    soubor_.DialUpUserName = user;
    soubor_.DialUpPassword = password;
  }
  dialUp_->SetEntryUserName(user);
  dialUp_->SetEntryPassword(password);
  return true;
}

// The dialog checks that the password was typed the same twice; an empty one is no answer.
bool TModemCommands::QueryLogin(std::string& userName, std::string& password) {
  // AskLogin requires a domain, but nothing here uses what is typed into it.
  std::string domain;
  password.clear();
  const bool ok = run_.Ui().AskLogin(userName, password, domain);
  return ok && !password.empty();
}

// Returns the code of the last Dial, or 0 when none was made. The body runs before the count is
// tested, so zero or negative attempts still dial once unless a stop was requested.
int TModemCommands::RunAttempts(const std::string& profile, int attempts) {
  int error = 0;
  int i = 0;
  do {
    // Failure is assumed before the stop request is checked, so that leaving the loop here reads
    // as an aborted dial. A stop during WaitForDial also sets DialFailed; if attempts remain, the
    // loop comes round and ends at this check.
    DialFailed = true;
    DialErrorText = kAborted;
    if (run_.AbortRequested()) break;
    DialFailed = false;
    if (i > 0) SetStatus("Navazuji spojení " + Quoted(profile) + ", pokus č. " + IntToStr(i + 1));
    DialDone = false;
    error = dialUp_->Dial();
    WaitForDial();
    ++i;
    if (DialFailed)
      // One entry with its line break inside, as the log has always had it.
      Tell(TRunLogHtml{"Spojení nenavázáno, chyba: <br>\r\n" + EscapeHtml(DialErrorText) + "<br>"});
  } while ((!DialDone || DialFailed) && i < attempts);
  return error;
}

// Returns when a handler has set DialDone, on a stop request or on timeout; the last two set
// DialFailed and its text. If Dial already reported its end through a callback, the loop is
// skipped and the flags stay as the handler left them.
void TModemCommands::WaitForDial() {
  const auto start = std::chrono::steady_clock::now();
  while (!DialDone) {
    if (run_.AbortRequested()) {
      DialFailed = true;
      DialErrorText = kAborted;
      break;
    }
    // Must come before the tick: a handler called from there may set DialFailed together with
    // DialDone, and the check right after it leaves the loop before this line could clear the
    // flag.
    DialFailed = false;
    run_.Ui().ProcessMessages();
    dialUp_->TimerTick();
    if (DialDone) break;
    const long long elapsed = MsSince(start);
    // The countdown is shown before the timeout is tested. With 2500 ms left it says 2 seconds,
    // with 3500 ms it says 4.
    const long long left = static_cast<long long>(DialTimeoutMs) - elapsed;
    // Halves go to the even number, as the rounding of the original counter did.
    SetStatus("Probíhá připojování. Zbývá " + IntToStr(std::llrint(left / 1000.0)) + " sekund.");
    if (left <= 0) {
      DialFailed = true;
      DialErrorText = kTimedOut;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
  }
}

// Takes an event that arrives while no WaitForDial is running. The mailbox has a single slot, and
// the library's notifier stays blocked until it is emptied.
void TModemCommands::DeliverLateState() {
  if (dialUp_) dialUp_->TimerTick();
}

bool TModemCommands::HangUpDialUp() {
  const bool hungUp = dialUp_ && dialUp_->HangUp() == 0;
  run_.SetResult(hungUp);
  return hungUp;
}

bool TModemCommands::IsDialUpConnected() {
  if (!dialUp_) return false;
  bool connected = false;
  dialUp_->GetActiveConnections(connected);
  return connected;
}

bool TModemCommands::IsDialUpConnectionPresent() {
  if (!dialUp_) return false;
  // The callback run by GetActiveConnections appends to this list, so entries from an earlier
  // query must go first. The answer comes from the list, not from the connected flag.
  ActiveConnections.clear();
  bool connected = false;
  dialUp_->GetActiveConnections(connected);
  return !ActiveConnections.empty();
}

void TModemCommands::ShowDialState(int code, const std::string& text) {
  // Showing the text also opens the window, so a state that comes after the dial has ended goes to
  // the log alone.
  if (dialWindowShown_) run_.Ui().ShowDialWindow(true, text);
  LogLine("Dial state #" + IntToStr(code) + ", " + text);
}

void TModemCommands::DialUp2Connect() {
  DialDone = true;
  DialFailed = false;
}

void TModemCommands::DialUp2Error(int errorCode, const std::string& errorMessage) {
  DialDone = true;
  DialFailed = true;
  DialErrorText = errorMessage;
  ShowDialState(errorCode, "Error: " + errorMessage);
}

void TModemCommands::DialUp2NotConnected(int errorCode, const std::string& errorMessage) {
  (void)errorCode, (void)errorMessage;
  // Ends the wait but leaves DialFailed alone, so RunAttempts does not repeat the dial;
  // ConnectDialUp then judges by the code Dial returned.
  DialDone = true;
}

void TModemCommands::DialUp2AsyncEvent(int state, int error, const std::string& messageText) {
  (void)error;
  // Authentication counts as connected and ends the wait. Other states are only shown and logged,
  // and WaitForDial goes on.
  if (state == static_cast<int>(kRasStateAuthenticated)) {
    DialDone = true;
    DialFailed = false;
  }
  ShowDialState(state, messageText);
}

void TModemCommands::DialUp2ActiveConnection(int handle, const RasConnStatusA& status,
                                             const std::string& statusString,
                                             const std::string& entryName,
                                             const std::string& deviceType,
                                             const std::string& deviceName) {
  ActiveConnections.push_back({handle, entryName, deviceName, deviceType, status, statusString});
}

// Adds the dial error to the last status unless the status already contains it: after a timeout
// the text is "Spojení se nepodařilo navázat (Vypršel timeout)".
std::string TModemCommands::FailureText() const {
  std::string text =
      lastStatus_.empty() ? std::string("Spojení se nepodařilo navázat") : lastStatus_;
  if (!DialErrorText.empty() && text.find(DialErrorText) == std::string::npos)
    text += " (" + DialErrorText + ")";
  return text;
}

// The handlers keep a reference to modem, which must therefore outlive them.
void RegisterModemCommands(TCommandHandlers& handlers, TModemCommands& modem) {
  handlers.Register(pk_Dial, [&modem](const TPrikaz& command, TCommandContext&) {
    TDialParams p = TDialParams::From(command);
    if (modem.ConnectDialUp(p.Profile, p.Attempts))
      return TCommandResult(TCommandOutcome::Succeeded);
    return TCommandResult(TCommandOutcome::Failed, modem.FailureText());
  });
  handlers.Register(pk_HangUp, [&modem](const TPrikaz&, TCommandContext&) {
    if (modem.HangUpDialUp()) return TCommandResult(TCommandOutcome::Succeeded);
    return TCommandResult(TCommandOutcome::Failed, modem.Available()
                                                       ? "Spojení nelze zavěsit."
                                                       : "Vytáčené připojení není k dispozici.");
  });
}
