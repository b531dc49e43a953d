#include "ui/TFormMain.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <cstdio>

#include "ui/TDialWnd.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormPrihlaseni.h"
#include "ui/TFormSelectProfil.h"
#include "ui/gui_program.h"
#include "ui_TFormMain.h"

namespace {

QString Q(const std::string& text) {
  // Messages carry Windows line ends; Qt breaks lines on a line feed alone.
  return QString::fromStdString(text).replace("\r\n", "\n");
}

QMessageBox::StandardButtons ButtonsOf(UiHost::Buttons buttons) {
  switch (buttons) {
    case UiHost::Buttons::Ok:
      return QMessageBox::Ok;
    case UiHost::Buttons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case UiHost::Buttons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case UiHost::Buttons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case UiHost::Buttons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    case UiHost::Buttons::AbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

QMessageBox::StandardButton ButtonOf(UiHost::Answer answer) {
  switch (answer) {
    case UiHost::Answer::Ok:
      return QMessageBox::Ok;
    case UiHost::Answer::Cancel:
      return QMessageBox::Cancel;
    case UiHost::Answer::Yes:
      return QMessageBox::Yes;
    case UiHost::Answer::No:
      return QMessageBox::No;
    case UiHost::Answer::Retry:
      return QMessageBox::Retry;
    case UiHost::Answer::Abort:
      return QMessageBox::Abort;
    case UiHost::Answer::Ignore:
      return QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

UiHost::Answer AnswerOf(int button, UiHost::Answer fallback) {
  switch (button) {
    case QMessageBox::Ok:
      return UiHost::Answer::Ok;
    case QMessageBox::Cancel:
      return UiHost::Answer::Cancel;
    case QMessageBox::Yes:
      return UiHost::Answer::Yes;
    case QMessageBox::No:
      return UiHost::Answer::No;
    case QMessageBox::Retry:
      return UiHost::Answer::Retry;
    case QMessageBox::Abort:
      return UiHost::Answer::Abort;
    case QMessageBox::Ignore:
      return UiHost::Answer::Ignore;
  }
  return fallback;
}

QMessageBox::Icon IconOf(UiHost::Icon icon) {
  switch (icon) {
    case UiHost::Icon::None:
      return QMessageBox::NoIcon;
    case UiHost::Icon::Information:
      return QMessageBox::Information;
    case UiHost::Icon::Warning:
      return QMessageBox::Warning;
    case UiHost::Icon::Error:
      return QMessageBox::Critical;
    case UiHost::Icon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), ui_(new Ui::TFormMain) {
  ui_->setupUi(this);
}

TFormMain::~TFormMain() = default;

void TFormMain::AttachWindows(TFormExchangeProgress* progress, TDialWnd* dial,
                              TFormPrihlaseni* login) {
  progress_ = progress;
  dial_ = dial;
  login_ = login;
}

QString TFormMain::StatusText() const {
  return ui_->StatusBar1->currentMessage();
}

TFormSelectProfil* TFormMain::ProfileChooser() {
  if (!profiles_) profiles_ = new TFormSelectProfil(this);
  return profiles_;
}

void TFormMain::ProcessMessages() {
  QCoreApplication::processEvents();
}

bool TFormMain::CanAsk() {
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

UiHost::Answer TFormMain::MessageBoxWithDefault(const std::string& text, const std::string& caption,
                                                Buttons buttons, Icon icon, Answer defaultButton) {
  // The message also goes to standard error: a run started by a scheduler keeps a trace of it,
  // and on a display nobody sees (offscreen) it is the only place it appears.
  std::fprintf(stderr, "%s\n", Q(caption.empty() ? text : caption + ": " + text).toUtf8().data());
  std::fflush(stderr);
  if (!CanAsk()) return defaultButton;
  QMessageBox box(IconOf(icon), Q(caption), Q(text), ButtonsOf(buttons), this);
  box.setDefaultButton(ButtonOf(defaultButton));
  return AnswerOf(box.exec(), defaultButton);
}

void TFormMain::SetStatusText(const std::string& text) {
  ui_->StatusBar1->showMessage(QString::fromStdString(text));
}

void TFormMain::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TFormMain::RunStarted() {
  if (progress_ && progress_->PanelCount() > 0) progress_->StartRun();
}

void TFormMain::RunEnded() {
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
    dial_->WaitAndHide();
    return;
  }
  if (!text.empty()) dial_->ShowText(0, QString::fromStdString(text));
  dial_->show();
  if (CanAsk()) dial_->raise();
}

int TFormMain::ChooseProfile(const std::vector<std::string>& entries) {
  QStringList items;
  for (const std::string& e : entries) items << QString::fromStdString(e);
  return ProfileChooser()->Choose(items);
}

bool TFormMain::AskLogin(std::string& user, std::string& password, std::string& domain) {
  (void)domain;
  return login_ && login_->QueryLogin(user, password);
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (OnFirstShow) OnFirstShow();
}
