#include "ui/TFormMain.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include "app/access.h"
#include "app/program.h"
#include "platform/paths.h"
#include "ui/TCommandDelegate.h"
#include "ui/TCommandListModel.h"
#include "ui/TCommandListView.h"

#include "ui/TFormPrikaz.h"
#include "ui/TMemoLines.h"
#include "ui/TScriptEditor.h"
#include "ui/TScriptFileActions.h"
#include "ui/file_dialogs.h"
#include "ui/gui_start.h"
#include "ui_TFormMain.h"

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), ui_(new Ui::TFormMain) {
  ui_->setupUi(this);
  memoLines_ = std::make_unique<TMemoLines>(*ui_->Memo1);
  // Lines are 16 pixels high (48 with the details); the list's text must fit them.
  QFont listFont = ui_->ListBox1->font();
  listFont.setPixelSize(12);
  ui_->ListBox1->setFont(listFont);
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ui_->Konec1, &QAction::triggered, this, &QWidget::close);
  CreateKeys();
}

// The keyboard reaches everything: F10 opens the menu bar as on every desktop, and the list's
// own actions keep their short-cuts while their menu is closed.
void TFormMain::CreateKeys() {
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(f10, &QShortcut::activated, this, [this] {
    ui_->MainMenu1->setFocus(Qt::MenuBarFocusReason);
    ui_->MainMenu1->setActiveAction(ui_->Soubor1->menuAction());
  });
  for (QAction* action : ListActions()) {
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
}

QList<QAction*> TFormMain::ListActions() const {
  return {ui_->Pidat1,      ui_->MenuVlozit,         ui_->Odstranit1,
          ui_->MenuOpravit, ui_->MenuPosunoutNahoru, ui_->MenuPosunoutDolu};
}

// Defined here because the header only declares the types held by the unique_ptr members, and
// deleting them needs their full definitions.
TFormMain::~TFormMain() = default;

void TFormMain::AttachProgram(TProgram& program) {
  program_ = &program;
  model_ = new TCommandListModel(program.Commands, this);
  delegate_ = new TCommandDelegate(this);
  ui_->ListBox1->setModel(model_);
  ui_->ListBox1->setItemDelegate(delegate_);
  editor_ = new TScriptEditor(program, *model_, *ui_->ListBox1, *this);
  editor_->PrepareDialog = [this](TFormPrikaz& dialog) {
    dialog.DialUpEntries = [this](std::vector<std::string>& entries) {
      return DialUpEntries && DialUpEntries(entries);
    };
    dialog.Warn = [this](const std::string& text, const std::string& caption) {
      if (program_)
        program_->Ui.MessageBox(text, caption, UiHost::Buttons::Ok, UiHost::Icon::Warning);
    };
    dialog.BrowseFolder = [this](const QString& text) { return BrowseFolder(text); };
    dialog.Workspace = [this] { return program_ ? WorkspaceFolder(*program_) : QString(); };
  };
  files_ = new TScriptFileActions(program, *model_, *delegate_, *this, program.Ui);
  files_->StoreWindowBounds = [this] { StoreBounds(); };
  files_->MarkSaved();
  ConnectMenus();
  model_->RefreshList();
}

// The list lets go of the model first, then the two objects that refer to the model are deleted,
// and the model last. The nulls make later calls such as RefillCommandList do nothing, but
// Model(), Editor() and Files() dereference these pointers and must not be used until a program is
// attached again.
void TFormMain::DetachProgram() {
  ui_->ListBox1->setModel(nullptr);
  delete editor_;
  delete files_;
  delete model_;
  editor_ = nullptr;
  files_ = nullptr;
  model_ = nullptr;
  program_ = nullptr;
  DialUpEntries = nullptr;
}

void TFormMain::ConnectMenus() {
  Ui::TFormMain& u = *ui_;
  connect(u.Nov1, &QAction::triggered, files_, &TScriptFileActions::NewScript);
  connect(u.Otevt1, &QAction::triggered, files_, &TScriptFileActions::Open);
  connect(u.Uloit1, &QAction::triggered, files_, &TScriptFileActions::Save);
  connect(u.Uloitjako1, &QAction::triggered, files_, &TScriptFileActions::SaveScriptAs);
  connect(u.MenuNastaveniServeru, &QAction::triggered, files_, &TScriptFileActions::ServerSettings);
  connect(u.MenuVolitelne, &QAction::triggered, files_, &TScriptFileActions::Options);
  connect(u.MenuUkazPrikazy, &QAction::toggled, files_, &TScriptFileActions::SetShowCommands);
  connect(u.Pidat1, &QAction::triggered, editor_, &TScriptEditor::Add);
  connect(u.MenuVlozit, &QAction::triggered, editor_, &TScriptEditor::Insert);
  connect(u.Odstranit1, &QAction::triggered, editor_, &TScriptEditor::Delete);
  connect(u.MenuOpravit, &QAction::triggered, editor_, &TScriptEditor::Edit);
  connect(u.MenuPosunoutNahoru, &QAction::triggered, editor_,
          [this] { editor_->MoveSelected(-1); });
  connect(u.MenuPosunoutDolu, &QAction::triggered, editor_, [this] { editor_->MoveSelected(1); });
  connect(u.ListBox1, &QWidget::customContextMenuRequested, this, &TFormMain::ShowPopupMenu);
}

void TFormMain::ShowPopupMenu(const QPoint& pos) {
  QMenu popup(this);
  popup.addActions({ui_->Pidat1, ui_->MenuVlozit, ui_->Odstranit1, ui_->MenuOpravit});
  popup.addSeparator();
  popup.addActions({ui_->MenuPosunoutNahoru, ui_->MenuPosunoutDolu});
  popup.exec(ui_->ListBox1->viewport()->mapToGlobal(pos));
}

// Picks the start folder for a file dialog: the folder of the path already entered, else the
// workspace's, else the program's. absolutePath() drops the last part, so "/data/out/a.txt" gives
// "/data/out". An entered path that fails to resolve goes straight to the program's folder without
// trying the workspace.
QString TFormMain::BrowseFolder(const QString& text) const {
  if (!program_) return QString::fromStdString(ProgramFolder());
  try {
    if (!text.isEmpty())
      return QFileInfo(
                 QString::fromStdString(NativePath(ResolvePath(*program_, text.toStdString()))))
          .absolutePath();
    if (!program_->WorkspacePath.empty())
      return QString::fromStdString(NativePath(ResolvePath(*program_, program_->WorkspacePath)));
  } catch (const std::exception&) {
    // A path on a drive this machine does not map: start where the program is.
  }
  return QString::fromStdString(ProgramFolder());
}

void TFormMain::Button1Click() {
  if (program_ && program_->Run) program_->Run->RunScript();
}

void TFormMain::SetEditing(bool enabled) {
  // The list and everything that replaces the script wait while a run walks the commands.
  ui_->ListBox1->setEnabled(enabled);
  for (QAction* action : {ui_->Nov1, ui_->Otevt1, ui_->MenuNastaveniServeru})
    action->setEnabled(enabled);
  for (QAction* action : ListActions()) action->setEnabled(enabled);
}

void TFormMain::ApplyBounds() {
  if (!program_) return;
  const TWindowBounds& b = program_->MainWindow;
  // Both sizes must be positive, or the current size is kept: a stored 0 by 600 changes neither
  // side. The position is applied in either case.
  if (b.Width > 0 && b.Height > 0) resize(b.Width, b.Height);
  move(b.Left, b.Top);
  // Last, because it has to judge the final size and position.
  KeepOnScreen(*this);
}

// x() and y() include the window frame as move() does, and width() and height() leave it out as
// resize() does, so storing and applying in turn does not make the window drift.
void TFormMain::StoreBounds() {
  if (program_) program_->MainWindow = {x(), y(), width(), height()};
}

void TFormMain::ApplyShowCommands() {
  if (program_) ui_->MenuUkazPrikazy->setChecked(program_->Options.ShowCommands);
}

TCommandListView& TFormMain::List() {
  return *ui_->ListBox1;
}

QPushButton& TFormMain::RunButton() {
  return *ui_->Button1;
}

QLabel& TFormMain::ServerLabel() {
  return *ui_->LabelServer;
}

QPlainTextEdit& TFormMain::Memo() {
  return *ui_->Memo1;
}

QTabWidget& TFormMain::Pages() {
  return *ui_->PageControl1;
}

TLogLines& TFormMain::LogLines() {
  return *memoLines_;
}

QString TFormMain::StatusText() const {
  return ui_->StatusBar1->currentMessage();
}

void TFormMain::ShowStatus(const QString& text) {
  ui_->StatusBar1->showMessage(text);
}

void TFormMain::ShowServer(const QString& text) {
  ui_->LabelServer->setText(text);
}

void TFormMain::RefillList() {
  if (model_) model_->RefreshList();
  // Called as a load or a new script ends: what is in the editor now is what is on disk.
  if (files_) files_->MarkSaved();
}

void TFormMain::SelectLine(int index) {
  ui_->ListBox1->SelectLine(index);
}

void TFormMain::SetRunning(bool running) {
  running_ = running;
  ui_->Button1->setText(running ? "Stop" : "Proveď");
  SetEditing(!running);
}

bool TFormMain::event(QEvent* event) {
  // A menu item passed over sends its (empty) status tip, which would wipe the status line;
  // the line keeps the outcome the run wrote there.
  if (event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(event);
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (OnFirstShow) OnFirstShow();
  // Changes an editor ended at once left behind are offered once the window is up; a run
  // nobody attends asks nothing.
  QTimer::singleShot(0, this, [this] {
    if (files_ && program_ && !program_->AutoRunActive) files_->OfferRecoveryCopy();
  });
}

void TFormMain::EndAtOnce() {
  if (endingAtOnce_) return;
  endingAtOnce_ = true;
  // A logout does not wait for questions: what is not saved goes to the recovery copy.
  if (files_) files_->KeepRecoveryCopy();
  if (running_ && program_ && program_->Run) program_->Run->StopRun();
  // Every event loop ends, also that of a dialog left open; the run, if any, ends at its next
  // check.
  QCoreApplication::exit(0);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (!endingAtOnce_ && !running_ && files_ && isVisible() && !files_->ChangesMayGo()) {
    event->ignore();
    return;
  }
  // A run still walking the commands is asked to stop; the program ends once it has.
  if (running_ && program_ && program_->Run) program_->Run->StopRun();
  QMainWindow::closeEvent(event);
}
