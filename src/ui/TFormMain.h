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
class TProgram;
class TCommandListModel;
class TCommandDelegate;
class TCommandListView;
class TScriptEditor;
class TScriptFileActions;
class TMemoLines;
class TLogLines;
class QPushButton;
class QLabel;
class QPlainTextEdit;
class QTabWidget;

// The program's main window and the core's window interface: everything the core shows goes
// through here. In editor mode it is the script editor: the command list with its editing, the
// menus for files and settings, the run button and the "Log" page.
class TFormMain : public QMainWindow, public UiHost {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // The other windows, created after this one.
  void AttachWindows(TFormExchangeProgress* progress, TDialWnd* dial, TFormPrihlaseni* login);
  // The program whose script the window edits and runs.
  void AttachProgram(TProgram& program);
  // Lets go of the program before it ends: the list shows nothing and the editing is gone.
  void DetachProgram();

  // The show handler: runs when the window is first shown.
  std::function<void()> OnFirstShow;
  // The phone book for the command dialog; false when the machine cannot dial.
  std::function<bool(std::vector<std::string>& entries)> DialUpEntries;

  QString StatusText() const;
  TFormSelectProfil* ProfileChooser();
  // Where the exchange log shows itself.
  TLogLines& LogLines();

  // The window's position and size, to and from the program's settings.
  void ApplyBounds();
  void StoreBounds();
  // The "Ukaž příkazy" check mark from the options.
  void ApplyShowCommands();

  // Parts of the editor.
  TCommandListView& List();
  TCommandListModel& Model() { return *model_; }
  TCommandDelegate& Delegate() { return *delegate_; }
  TScriptEditor& Editor() { return *editor_; }
  TScriptFileActions& Files() { return *files_; }
  QPushButton& RunButton();
  QLabel& ServerLabel();
  QPlainTextEdit& Memo();
  QTabWidget& Pages();

  // UiHost
  void ProcessMessages() override;
  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                               Icon icon, Answer defaultButton) override;
  void SetStatusText(const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void SetServerLabel(const std::string& text) override;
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
  void ShowDialWindow(bool visible, const std::string& text = {}) override;
  int ChooseProfile(const std::vector<std::string>& entries) override;
  bool AskLogin(std::string& user, std::string& password, std::string& domain) override;

  // Whether somebody sees the windows and can answer a message box (a real display, not an
  // offscreen one).
  static bool CanAsk();
  // Tests play the user at the chooser, the login window and the message boxes on the
  // offscreen display.
  bool AskOffscreen = false;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool Answerable() const;
  QWidget* BoxParent();
  void ConnectMenus();
  void ShowPopupMenu(const QPoint& pos);
  void Button1Click();
  void SetEditing(bool enabled);
  QString BrowseFolder(const QString& text) const;

  std::unique_ptr<Ui::TFormMain> ui_;
  std::unique_ptr<TMemoLines> memoLines_;
  TProgram* program_ = nullptr;
  TCommandListModel* model_ = nullptr;
  TCommandDelegate* delegate_ = nullptr;
  TScriptEditor* editor_ = nullptr;
  TScriptFileActions* files_ = nullptr;
  TFormExchangeProgress* progress_ = nullptr;
  TDialWnd* dial_ = nullptr;
  TFormPrihlaseni* login_ = nullptr;
  TFormSelectProfil* profiles_ = nullptr;  // created on first use
  bool shown_ = false;
  bool running_ = false;
};
