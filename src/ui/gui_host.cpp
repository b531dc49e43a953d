#include "ui/gui_host.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "ui/TDialWnd.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormMain.h"
#include "ui/TFormPrihlaseni.h"
#include "ui/TFormSelectProfil.h"
#include "ui/message_buttons.h"
#include "ui/window_placement.h"
#include "util/secret_mask.h"

namespace {

QString Q(const std::string& text) {
  // Messages carry Windows line ends; Qt breaks lines on a line feed alone.
  return QString::fromStdString(text).replace("\r\n", "\n");
}

// A run's texts name remote addresses as the script wrote them, password and all; a window shows
// them to whoever stands at the screen, so the password is left out as in the log.
QString Shown(const std::string& text) {
  return QString::fromStdString(MaskSecrets(text));
}

}  // namespace

TGuiHost::TGuiHost(TFormMain& main)
    : main_(main),
      progress_(std::make_unique<TFormExchangeProgress>()),
      login_(new TFormPrihlaseni(&main)),
      dial_(new TDialWnd(&main)) {
  CentreOnScreen(*dial_);
}

TGuiHost::~TGuiHost() = default;

TFormSelectProfil& TGuiHost::ProfileChooser() {
  if (!profiles_) profiles_ = new TFormSelectProfil(&main_);
  return *profiles_;
}

bool TGuiHost::CanAsk() {
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

bool TGuiHost::Answerable() const {
  return AskOffscreen || CanAsk();
}

void TGuiHost::ProcessMessages() {
  QCoreApplication::processEvents();
}

// A box belongs over the window the user is looking at: during an unattended run that is the
// progress or the dialling window, and the main window stays hidden.
QWidget* TGuiHost::BoxParent() {
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  for (QWidget* window : {static_cast<QWidget*>(&main_), static_cast<QWidget*>(progress_.get()),
                          static_cast<QWidget*>(dial_)})
    if (window->isVisible()) return window;
  return &main_;
}

UiHost::Answer TGuiHost::MessageBoxWithDefault(const std::string& text, const std::string& caption,
                                               Buttons buttons, Icon icon, Answer defaultButton) {
  // The message also goes to standard error: a run started by a scheduler keeps a trace of it,
  // and on a display nobody sees (offscreen) it is the only place it appears.
  const std::string shown = MaskSecrets(text);
  std::fprintf(stderr, "%s\n", Q(caption.empty() ? shown : caption + ": " + shown).toUtf8().data());
  std::fflush(stderr);
  if (!Answerable()) return defaultButton;
  QMessageBox box(IconOf(icon), Q(caption), Q(shown), ButtonsOf(buttons), BoxParent());
  box.setDefaultButton(ButtonOf(defaultButton));
  return AnswerOf(box.exec(), defaultButton);
}

void TGuiHost::SetStatusText(const std::string& text) {
  main_.ShowStatus(Shown(text));
}

void TGuiHost::SetCaption(const std::string& caption) {
  main_.setWindowTitle(QString::fromStdString(caption));
}

void TGuiHost::SetServerLabel(const std::string& text) {
  main_.ShowServer(Shown(text));
}

void TGuiHost::ShowMainWindow() {
  main_.ApplyBounds();
  main_.show();
}

void TGuiHost::RefillCommandList() {
  main_.RefillList();
}

void TGuiHost::SelectCommand(int index) {
  main_.SelectLine(index);
}

void TGuiHost::RunStarted() {
  main_.SetRunning(true);
  if (progress_->PanelCount() > 0) progress_->StartRun();
}

void TGuiHost::RunEnded() {
  main_.SetRunning(false);
  if (progress_->PanelCount() > 0) progress_->EndRun();
}

void TGuiHost::BuildPanels(const std::vector<std::string>& captions) {
  QStringList descriptions;
  for (const std::string& c : captions) descriptions << QString::fromStdString(c);
  progress_->BuildPanels(descriptions);
}

void TGuiHost::SetProgressTitle(const std::string& title) {
  progress_->SetTitle(QString::fromStdString(title));
}

void TGuiHost::ShowProgressWindow(bool visible) {
  // Centred once its panels have given it its height.
  if (visible && !progress_->isVisible()) CentreOnScreen(*progress_);
  progress_->setVisible(visible);
  if (visible && CanAsk()) progress_->raise();
}

void TGuiHost::SetCurrentGroup(int index) {
  progress_->SetCurrentGroup(index);
}

void TGuiHost::SetPanelState(int index, PanelState state) {
  progress_->SetPanelState(index, state);
}

void TGuiHost::ShowProgressText(const std::string& text) {
  progress_->SetProgressText(Shown(text));
}

TRunEventSubscriber* TGuiHost::ProgressDisplay() {
  return progress_.get();
}

void TGuiHost::ShowDialWindow(bool visible, const std::string& text) {
  if (!visible) {
    dial_->WaitAndHide();
    return;
  }
  if (!text.empty()) dial_->ShowText(0, Shown(text));
  dial_->show();
  if (CanAsk()) dial_->raise();
}

int TGuiHost::ChooseProfile(const std::vector<std::string>& entries) {
  // On a display nobody sees the chooser would wait for ever: it is left as an unanswered one.
  if (!Answerable()) return -1;
  QStringList items;
  for (const std::string& e : entries) items << QString::fromStdString(e);
  return ProfileChooser().Choose(items);
}

bool TGuiHost::AskLogin(std::string& user, std::string& password, std::string& domain) {
  (void)domain;
  if (!Answerable()) return false;
  return login_->QueryLogin(user, password);
}
