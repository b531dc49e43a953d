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
  void Run() { Interp.RunOrStop(); }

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
};

}  // namespace interp_test
