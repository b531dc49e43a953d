#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "platform/user_interface.h"

namespace Ui {
class TFormMain;
}
class TFormExchangeProgress;
class TDialWnd;
class TFormSelectProfil;
class TFormPrihlaseni;

// The program's main window and the core's window interface: everything the core shows goes
// through here, to the status line or to the window that shows it. Until the script editor
// is built into it, the window holds the status line only.
class TFormMain : public QMainWindow, public UiHost {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // The other windows, created after this one.
  void AttachWindows(TFormExchangeProgress* progress, TDialWnd* dial, TFormPrihlaseni* login);

  // The show handler: runs when the window is first shown.
  std::function<void()> OnFirstShow;

  QString StatusText() const;
  TFormSelectProfil* ProfileChooser();

  // UiHost
  void ProcessMessages() override;
  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                               Icon icon, Answer defaultButton) override;
  void SetStatusText(const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void RunStarted() override;
  void RunEnded() override;
  void BuildPanels(const std::vector<std::string>& captions) override;
  void SetProgressTitle(const std::string& title) override;
  void ShowProgressWindow(bool visible) override;
  void SetCurrentGroup(int index) override;
  void SetPanelState(int index, PanelState state) override;
  void ShowProgressText(const std::string& text) override;
  void ShowDialWindow(bool visible, const std::string& text = {}) override;
  int ChooseProfile(const std::vector<std::string>& entries) override;
  bool AskLogin(std::string& user, std::string& password, std::string& domain) override;

  // Whether somebody sees the windows and can answer a message box (a real display, not an
  // offscreen one).
  static bool CanAsk();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::TFormMain> ui_;
  TFormExchangeProgress* progress_ = nullptr;
  TDialWnd* dial_ = nullptr;
  TFormPrihlaseni* login_ = nullptr;
  TFormSelectProfil* profiles_ = nullptr;  // created on first use
  bool shown_ = false;
};
