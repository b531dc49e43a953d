/*
 * Carries out the core's window requests, either on this window's own controls or by passing them
 * to the progress, dialling and login windows. Those windows and the program arrive after
 * construction through AttachWindows and AttachProgram, so the handlers that reach for them test
 * the pointers first. AttachProgram builds the model, the editor and the file actions and only
 * then connects the menus to them; DetachProgram undoes this and must run before the program goes
 * away. RunStarted and RunEnded keep running_, which decides what closing the window does.
 * Questions pass through Answerable(), so a display nobody sees gets a ready answer instead of a
 * wait.
 */
#include "ui/TFormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <cstdio>

#include "app/access.h"
#include "app/program.h"
#include "platform/paths.h"
#include "ui/TCommandDelegate.h"
#include "ui/TCommandListModel.h"
#include "ui/TCommandListView.h"

#include "ui/TDialWnd.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormPrihlaseni.h"
#include "ui/TFormPrikaz.h"
#include "ui/TFormSelectProfil.h"
#include "ui/TMemoLines.h"
#include "ui/TScriptEditor.h"
#include "ui/TScriptFileActions.h"
#include "ui/gui_start.h"
#include "ui/message_buttons.h"
#include "ui/window_placement.h"
#include "ui_TFormMain.h"

namespace {

// Only the pair is replaced: "a\r\nb" becomes "a\nb", while a lone carriage return stays.
QString Q(const std::string& text) {
  // Messages carry Windows line ends; Qt breaks lines on a line feed alone.
  return QString::fromStdString(text).replace("\r\n", "\n");
}

}  // namespace

// Only what works without a program is connected here. The script's menu actions wait for
// AttachProgram, because their receivers do not exist yet.
TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), ui_(new Ui::TFormMain) {
  ui_->setupUi(this);
  memoLines_ = std::make_unique<TMemoLines>(*ui_->Memo1);
  // Lines are 16 pixels high (48 with the details); the list's text must fit them.
  QFont listFont = ui_->ListBox1->font();
  // A size in pixels, unlike one in points, does not grow with the screen's resolution, so 12
  // pixels keep fitting a 16 pixel line.
  listFont.setPixelSize(12);
  ui_->ListBox1->setFont(listFont);
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Leaving by the menu goes through close(), so closeEvent gets to ask about unsaved changes here
  // too.
  connect(ui_->Konec1, &QAction::triggered, this, &QWidget::close);
}

// Defined here because the header only declares the types held by the unique_ptr members, and
// deleting them needs their full definitions.
TFormMain::~TFormMain() = default;

// The pointers are kept but never deleted by this class, and each may be null.
void TFormMain::AttachWindows(TFormExchangeProgress* progress, TDialWnd* dial,
                              TFormPrihlaseni* login) {
  progress_ = progress;
  dial_ = dial;
  login_ = login;
}

// The order matters: the editor and the file actions take references to the model, and
// ConnectMenus needs both of them as receivers.
void TFormMain::AttachProgram(TProgram& program) {
  program_ = &program;
  model_ = new TCommandListModel(program.Commands, this);
  delegate_ = new TCommandDelegate(this);
  ui_->ListBox1->setModel(model_);
  ui_->ListBox1->setItemDelegate(delegate_);
  editor_ = new TScriptEditor(program, *model_, *ui_->ListBox1, *this);
  editor_->PrepareDialog = [this](TFormPrikaz& dialog) {
    // The window's own DialUpEntries is looked up when the dialog calls, so it may be set after
    // AttachProgram. Unset, it reads as a machine that cannot dial.
    dialog.DialUpEntries = [this](std::vector<std::string>& entries) {
      return DialUpEntries && DialUpEntries(entries);
    };
    dialog.Warn = [this](const std::string& text, const std::string& caption) {
      MessageBox(text, caption, Buttons::Ok, Icon::Warning);
    };
    dialog.BrowseFolder = [this](const QString& text) { return BrowseFolder(text); };
  };
  files_ = new TScriptFileActions(program, *model_, *delegate_, *this, *this);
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

// Qt drops a connection when its receiver is deleted, so DetachProgram need not disconnect the
// actions that lead to editor_ and files_.
void TFormMain::ConnectMenus() {
  Ui::TFormMain& u = *ui_;
  connect(u.Nov1, &QAction::triggered, files_, &TScriptFileActions::NewScript);
  connect(u.Otevt1, &QAction::triggered, files_, &TScriptFileActions::Open);
  connect(u.Uloit1, &QAction::triggered, files_, &TScriptFileActions::Save);
  connect(u.Uloitjako1, &QAction::triggered, files_, &TScriptFileActions::SaveScriptAs);
  connect(u.MenuNastaveniServeru, &QAction::triggered, files_, &TScriptFileActions::ServerSettings);
  connect(u.MenuVolitelne, &QAction::triggered, files_, &TScriptFileActions::Options);
  // Connected to toggled, not triggered, so that ApplyShowCommands, which sets the check mark from
  // code, reaches SetShowCommands as well. Setting the state it already has emits nothing.
  connect(u.MenuUkazPrikazy, &QAction::toggled, files_, &TScriptFileActions::SetShowCommands);
  connect(u.Pidat1, &QAction::triggered, editor_, &TScriptEditor::Add);
  connect(u.MenuVlozit, &QAction::triggered, editor_, &TScriptEditor::Insert);
  connect(u.Odstranit1, &QAction::triggered, editor_, &TScriptEditor::Delete);
  connect(u.MenuOpravit, &QAction::triggered, editor_, &TScriptEditor::Edit);
  connect(u.ListBox1, &QWidget::customContextMenuRequested, this, &TFormMain::ShowPopupMenu);
}

// The popup borrows the main menu's own actions, so whatever SetEditing disables is disabled here
// too. The position arrives in the viewport's coordinates, hence the mapping through the viewport.
void TFormMain::ShowPopupMenu(const QPoint& pos) {
  QMenu popup(this);
  popup.addActions({ui_->Pidat1, ui_->MenuVlozit, ui_->Odstranit1, ui_->MenuOpravit});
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

// The same call is made whether the button offers to run or to stop; RunScript has to tell the two
// apart.
void TFormMain::Button1Click() {
  if (program_ && program_->RunScript) program_->RunScript();
}

// Saving, the options and the command display are not in the list, so they stay usable during a
// run.
void TFormMain::SetEditing(bool enabled) {
  // The list and everything that replaces the script wait while a run walks the commands.
  ui_->ListBox1->setEnabled(enabled);
  for (QAction* action : {ui_->Nov1, ui_->Otevt1, ui_->MenuNastaveniServeru, ui_->Pidat1,
                          ui_->MenuVlozit, ui_->Odstranit1, ui_->MenuOpravit})
    action->setEnabled(enabled);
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

// One chooser is reused for later questions; as a child of this window it is deleted with it.
TFormSelectProfil* TFormMain::ProfileChooser() {
  if (!profiles_) profiles_ = new TFormSelectProfil(this);
  return profiles_;
}

// Pending events are handled inside this call, so a click on the run button or a close request may
// run before it returns. Callers must expect the state to have changed.
void TFormMain::ProcessMessages() {
  QCoreApplication::processEvents();
}

bool TFormMain::CanAsk() {
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

// A box belongs over the window the user is looking at: during an unattended run that is the
// progress or the dialling window, and the main window stays hidden.
QWidget* TFormMain::BoxParent() {
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  for (QWidget* window : {static_cast<QWidget*>(this), static_cast<QWidget*>(progress_),
                          static_cast<QWidget*>(dial_)})
    if (window && window->isVisible()) return window;
  // With nothing visible the hidden main window still serves, so callers never get null.
  return this;
}

bool TFormMain::Answerable() const {
  return AskOffscreen || CanAsk();
}

// Where nobody can answer, defaultButton is returned without showing a box, so callers should pass
// the answer an unattended run can live with. The trace reads "caption: text", or the text alone
// when the caption is empty.
UiHost::Answer TFormMain::MessageBoxWithDefault(const std::string& text, const std::string& caption,
                                                Buttons buttons, Icon icon, Answer defaultButton) {
  // The message also goes to standard error: a run started by a scheduler keeps a trace of it,
  // and on a display nobody sees (offscreen) it is the only place it appears.
  std::fprintf(stderr, "%s\n", Q(caption.empty() ? text : caption + ": " + text).toUtf8().data());
  // Flushed before the box opens, since the box blocks until it is answered.
  std::fflush(stderr);
  if (!Answerable()) return defaultButton;
  QMessageBox box(IconOf(icon), Q(caption), Q(text), ButtonsOf(buttons), BoxParent());
  box.setDefaultButton(ButtonOf(defaultButton));
  return AnswerOf(box.exec(), defaultButton);
}

void TFormMain::SetStatusText(const std::string& text) {
  ui_->StatusBar1->showMessage(QString::fromStdString(text));
}

void TFormMain::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TFormMain::SetServerLabel(const std::string& text) {
  ui_->LabelServer->setText(QString::fromStdString(text));
}

// Call this only when the script matches what is stored, because it also resets the mark for
// unsaved changes. Without a program it does nothing.
void TFormMain::RefillCommandList() {
  if (model_) model_->RefreshList();
  // Called as a load or a new script ends: what is in the editor now is what is on disk.
  if (files_) files_->MarkSaved();
}

void TFormMain::SelectCommand(int index) {
  ui_->ListBox1->SelectLine(index);
}

// The panels must be built before this call: with a count of 0 the progress window is not started
// at all.
void TFormMain::RunStarted() {
  running_ = true;
  ui_->Button1->setText("Stop");
  SetEditing(false);
  if (progress_ && progress_->PanelCount() > 0) progress_->StartRun();
}

void TFormMain::RunEnded() {
  running_ = false;
  ui_->Button1->setText("Proveď");
  SetEditing(true);
  // The same test as at the start, so the panels have to stay in place until the run has ended.
  if (progress_ && progress_->PanelCount() > 0) progress_->EndRun();
}

void TFormMain::BuildPanels(const std::vector<std::string>& captions) {
  if (!progress_) return;
  QStringList descriptions;
  for (const std::string& c : captions) descriptions << QString::fromStdString(c);
  progress_->BuildPanels(descriptions);
}

void TFormMain::SetProgressTitle(const std::string& title) {
  if (progress_) progress_->SetTitle(QString::fromStdString(title));
}

void TFormMain::ShowProgressWindow(bool visible) {
  if (!progress_) return;
  // Centred once its panels have given it its height.
  if (visible && !progress_->isVisible()) CentreOnScreen(*progress_);
  progress_->setVisible(visible);
  if (visible && CanAsk()) progress_->raise();
}

void TFormMain::SetCurrentGroup(int index) {
  if (progress_) progress_->SetCurrentGroup(index);
}

void TFormMain::SetPanelState(int index, PanelState state) {
  if (progress_) progress_->SetPanelState(index, state);
}

void TFormMain::ShowProgressText(const std::string& text) {
  if (progress_) progress_->SetProgressText(QString::fromStdString(text));
}

void TFormMain::ShowDialWindow(bool visible, const std::string& text) {
  if (!dial_) return;
  if (!visible) {
    // Hiding is left to the dialling window itself, and any text passed along is ignored.
    dial_->WaitAndHide();
    return;
  }
  // Set before show(), so the window does not appear with old text. An empty text keeps what is
  // there.
  if (!text.empty()) dial_->ShowText(0, QString::fromStdString(text));
  dial_->show();
  if (CanAsk()) dial_->raise();
}

int TFormMain::ChooseProfile(const std::vector<std::string>& entries) {
  // On a display nobody sees the chooser would wait for ever: it is left as an unanswered one.
  if (!Answerable()) return -1;
  QStringList items;
  // The items keep the order of entries, so a position in one list is valid in the other.
  for (const std::string& e : entries) items << QString::fromStdString(e);
  return ProfileChooser()->Choose(items);
}

// When nobody can answer, user and password stay untouched. Once the dialog was shown they hold
// what was typed even if the result is false, so callers must check the result before using them.
bool TFormMain::AskLogin(std::string& user, std::string& password, std::string& domain) {
  (void)domain;
  if (!Answerable()) return false;
  return login_ && login_->QueryLogin(user, password);
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  // Set before the handler runs, so that a further show event arriving while it works does not
  // start it again.
  shown_ = true;
  if (OnFirstShow) OnFirstShow();
}

// Unsaved changes are asked about only when no run is active and the window is visible, which
// spares an unattended run with a hidden main window. A refusal ignores the event and keeps the
// window open. During a run the question is skipped and the close goes through.
void TFormMain::closeEvent(QCloseEvent* event) {
  if (!running_ && files_ && isVisible() && !files_->ChangesMayGo()) {
    event->ignore();
    return;
  }
  // A run still walking the commands is asked to stop; the program ends once it has.
  if (running_ && program_ && program_->StopRun) program_->StopRun();
  QMainWindow::closeEvent(event);
}
