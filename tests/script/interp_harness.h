#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/my_log.h"
#include "platform/user_interface.h"
#include "script/interpreter.h"
#include "script/script_file.h"
#include "support/process.h"

namespace interp_test {

// The log lines of a condition that holds and of one that does not.
inline const char* const kTrue = "podmínka je splněna<br>";
inline const char* const kFalse = "podmínka není splněna<br>";

// A user interface that remembers what the run showed and lets a test act from inside the
// message pump, as a user pressing Stop would.
class FakeUi : public UiHost {
 public:
  // A script that loops for ever (a jump back to the top) fails the test instead of hanging it.
  static constexpr long kPumpLimit = 200000;

  void ProcessMessages() override {
    if (++Pumps > kPumpLimit) throw std::runtime_error("the run does not end");
    if (OnPump) OnPump();
  }
  Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                    Icon icon) override {
    (void)caption, (void)buttons, (void)icon;
    Questions.push_back(text);
    return Reply;
  }
  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                               Icon icon, Answer defaultButton) override {
    Defaults.push_back(defaultButton);
    return MessageBox(text, caption, buttons, icon);
  }
  void SetStatusText(const std::string& text) override { Status.push_back(text); }
  void ShowProgressText(const std::string& text) override { Progress.push_back(text); }
  void SelectCommand(int index) override { Selected.push_back(index); }
  void SetCurrentGroup(int index) override {
    Current = index;
    CurrentHistory.push_back(index);
    if (index >= 0) Panels[index] = PanelState::Executing;
  }
  void SetPanelState(int index, PanelState state) override {
    Panels[index] = state;
    PanelLog.push_back({index, state});
  }

  std::function<void()> OnPump;
  long Pumps = 0;
  Answer Reply = Answer::No;
  std::vector<std::string> Questions;
  std::vector<Answer> Defaults;  // of the questions that name their default button
  std::vector<std::string> Status;
  std::vector<std::string> Progress;
  std::vector<int> Selected;
  int Current = -1;
  std::vector<int> CurrentHistory;
  std::map<int, PanelState> Panels;
  std::vector<std::pair<int, PanelState>> PanelLog;
};

// The run's dial-up, secure session and network clients as hooks a test sets one by one. A part
// whose hooks are all unset is not attached: the run behaves as on a machine without it.
class FakeServices : public TRunDialUp, public TRunSecurity, public TRunNetwork {
 public:
  std::function<bool()> IsDialUpAvailable;  // unset: whether ConnectDialUp is set
  std::function<bool()> IsDialUpConnectedHook;
  std::function<bool(std::string& profile, int attempts)> ConnectDialUpHook;
  std::function<void()> HangUpDialUpHook;
  std::function<bool()> IsDialUpConnectionPresentHook;
  std::function<bool(int& code, std::string& message)> OpenSecureSessionHook;
  std::function<void()> CloseSecureSessionHook;
  std::function<std::string(int code)> CryptoErrorTextHook;
  std::function<void()> AbortFtpHook;
  std::function<void()> AbortNetworkHook;
  std::function<void()> FtpLogoutHook;
  std::function<void()> ClearCookiesHook;

  bool HasDialUp() const {
    return IsDialUpAvailable || IsDialUpConnectedHook || ConnectDialUpHook || HangUpDialUpHook ||
           IsDialUpConnectionPresentHook;
  }
  bool HasSecurity() const {
    return OpenSecureSessionHook || CloseSecureSessionHook || CryptoErrorTextHook;
  }
  bool HasNetwork() const {
    return AbortFtpHook || AbortNetworkHook || FtpLogoutHook || ClearCookiesHook;
  }
  // Attaches the parts that have hooks to the run's services.
  void AttachTo(TRunServices& services) {
    services.DialUp = HasDialUp() ? this : nullptr;
    services.Security = HasSecurity() ? this : nullptr;
    services.Network = HasNetwork() ? this : nullptr;
  }

  bool Available() const override {
    return IsDialUpAvailable ? IsDialUpAvailable() && ConnectDialUpHook
                             : static_cast<bool>(ConnectDialUpHook);
  }
  bool IsDialUpConnected() override { return IsDialUpConnectedHook && IsDialUpConnectedHook(); }
  bool ConnectDialUp(std::string& profile, int attempts) override {
    return ConnectDialUpHook && ConnectDialUpHook(profile, attempts);
  }
  bool HangUpDialUp() override {
    if (HangUpDialUpHook) HangUpDialUpHook();
    return true;
  }
  bool IsDialUpConnectionPresent() override {
    return IsDialUpConnectionPresentHook && IsDialUpConnectionPresentHook();
  }
  bool OpenSecureSession(int& code, std::string& message) override {
    if (!OpenSecureSessionHook) {
      code = 105;
      message = "Šifrování není v této instalaci k dispozici.";
      return false;
    }
    return OpenSecureSessionHook(code, message);
  }
  bool CloseSecureSession() override {
    if (CloseSecureSessionHook) CloseSecureSessionHook();
    return true;
  }
  std::string CryptoErrorText(int code) override {
    return CryptoErrorTextHook ? CryptoErrorTextHook(code)
                               : "Chyba šifrování č. " + std::to_string(code);
  }
  void AbortFtp() override {
    if (AbortFtpHook) AbortFtpHook();
  }
  void AbortNetwork() override {
    if (AbortNetworkHook) AbortNetworkHook();
  }
  void FtpLogout() override {
    if (FtpLogoutHook) FtpLogoutHook();
  }
  void ClearCookies() override {
    if (ClearCookiesHook) ClearCookiesHook();
  }
};

// One program folder with a script loaded into a real interpreter.
class RunFixture {
 public:
  RunFixture() : Interp(Commands, Soubor, Groups, CurrentGroup, Log, Ui) {
    setenv("TRANZO_HOME", Home.Path().c_str(), 1);
  }
  ~RunFixture() { unsetenv("TRANZO_HOME"); }

  // A script from tests/fixtures/golden, or a script given as its lines.
  void LoadGolden(const std::string& name);
  void LoadLines(const std::vector<std::string>& lines);
  void Run() {
    Services.AttachTo(Interp.Services);
    Interp.RunOrStop();
  }

  // The exchange log with every four-line command header folded into "== " + description
  // (the header's shape is checked on the way); other lines as written.
  std::vector<std::string> Condensed() const;
  std::string HomeFile(const std::string& name) const;
  bool HomeExists(const std::string& name) const;

  testing_support::TempDir Home;
  FakeUi Ui;
  TSoubor Soubor;
  TPrikazList Commands;
  TActionGroupList Groups;
  int CurrentGroup = -1;
  TMyLog Log;
  TInterpreter Interp;
  // Attached to Interp.Services when the run starts.
  FakeServices Services;
};

}  // namespace interp_test
