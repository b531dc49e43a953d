#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormMain;
}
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
class QAction;

// The program's main window: the script editor with the command list and its editing, the
// menus for files and settings, the run button and the "Log" page. What the core shows goes
// through the GUI host (gui_host.h), which hands the editor's part to this window.
class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // The program whose script the window edits and runs; its Ui answers the window's messages.
  void AttachProgram(TProgram& program);
  // Lets go of the program before it ends: the list shows nothing and the editing is gone.
  void DetachProgram();

  // The show handler: runs when the window is first shown.
  std::function<void()> OnFirstShow;
  // The phone book for the command dialog; false when the machine cannot dial.
  std::function<bool(std::vector<std::string>& entries)> DialUpEntries;

  QString StatusText() const;
  // Where the exchange log shows itself.
  TLogLines& LogLines();

  // The window's position and size, to and from the program's settings.
  void ApplyBounds();
  void StoreBounds();
  // The "Ukaž příkazy" check mark from the options.
  void ApplyShowCommands();

  // What the editor shows of a run: the status line, the "Server:" label, the list after a
  // load, the command being executed, and the run button with the editing it locks.
  void ShowStatus(const QString& text);
  void ShowServer(const QString& text);
  void RefillList();
  void SelectLine(int index);
  void SetRunning(bool running);
  // A stop signal (SIGTERM at a logout): the editor ends now, asking nothing; changes not
  // saved are kept in the script's recovery copy, which the next open offers.
  void EndAtOnce();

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

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateKeys();
  QList<QAction*> ListActions() const;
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
  bool shown_ = false;
  bool running_ = false;
  bool endingAtOnce_ = false;
};
