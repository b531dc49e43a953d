#include "ui/message_buttons.h"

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
