#pragma once

#include <memory>

#include "platform/user_interface.h"

class QWidget;
class TFormMain;
class TFormExchangeProgress;
class TDialWnd;
class TFormPrihlaseni;
class TFormSelectProfil;

// The core's window interface on a display: owns the windows of a run (the progress window, the
// dialling window, the login dialog and the profile chooser) and shows what the core asks of the
// editor in the main window, which knows nothing of the core's messages.
class TGuiHost : public UiHost {
 public:
  // Creates the run's windows after the main window, in the order the program always has.
  explicit TGuiHost(TFormMain& main);
  ~TGuiHost() override;
  TGuiHost(const TGuiHost&) = delete;
  TGuiHost& operator=(const TGuiHost&) = delete;

  TFormMain& Main() { return main_; }
  TFormExchangeProgress& Progress() { return *progress_; }
  TDialWnd& Dial() { return *dial_; }
  TFormPrihlaseni& Login() { return *login_; }
  TFormSelectProfil& ProfileChooser();

  // Whether somebody sees the windows and can answer a message box (a real display, not an
  // offscreen one).
  static bool CanAsk();
  // Tests play the user at the chooser, the login window and the message boxes on the
  // offscreen display.
  bool AskOffscreen = false;

  void ProcessMessages() override;
  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                               Icon icon, Answer defaultButton) override;
  void SetStatusText(const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void SetServerLabel(const std::string& text) override;
  void ShowMainWindow() override;
  void RefillCommandList() override;
  void SelectCommand(int index) override;
  void RunStarted() override;
  void RunEnded() override;
  void BuildPanels(const std::vector<std::string>& captions) override;
  void SetProgressTitle(const std::string& title) override;
  void ShowProgressWindow(bool visible) override;
  void SetCurrentGroup(int index) override;
  void SetPanelState(int index, PanelState state) override;
  void ShowProgressText(const std::string& text) override;
  TRunEventSubscriber* ProgressDisplay() override;
  void ShowDialWindow(bool visible, const std::string& text = {}) override;
  int ChooseProfile(const std::vector<std::string>& entries) override;
  bool AskLogin(std::string& user, std::string& password, std::string& domain) override;

 private:
  bool Answerable() const;
  QWidget* BoxParent();

  TFormMain& main_;
  std::unique_ptr<TFormExchangeProgress> progress_;
  // Children of the main window, which deletes them.
  TFormPrihlaseni* login_;
  TDialWnd* dial_;
  TFormSelectProfil* profiles_ = nullptr;  // created on first use
};
