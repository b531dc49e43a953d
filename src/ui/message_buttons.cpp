/*
 * Translates message box buttons, answers and icons between the terms of UiHost and those of Qt,
 * and keeps no state. ButtonsOf and IconOf choose by a switch, while ButtonOf and AnswerOf search
 * one shared table in opposite directions. A value with no counterpart gives a fixed result or the
 * caller's fallback, not an error.
 */
#include "ui/message_buttons.h"

#include <utility>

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
  // Reached only by a value that no case lists; the box then still has a button to close it.
  return QMessageBox::Ok;
}

// One table for both directions, so that an answer and its button cannot drift apart.
constexpr std::pair<UiHost::Answer, QMessageBox::StandardButton> kAnswerButtons[] = {
    {UiHost::Answer::Ok, QMessageBox::Ok},         {UiHost::Answer::Cancel, QMessageBox::Cancel},
    {UiHost::Answer::Yes, QMessageBox::Yes},       {UiHost::Answer::No, QMessageBox::No},
    {UiHost::Answer::Retry, QMessageBox::Retry},   {UiHost::Answer::Abort, QMessageBox::Abort},
    {UiHost::Answer::Ignore, QMessageBox::Ignore},
};

QMessageBox::StandardButton ButtonOf(UiHost::Answer answer) {
  for (const auto& [a, button] : kAnswerButtons)
    if (a == answer) return button;
  return QMessageBox::Ok;
}

// The button is an int because that is what QMessageBox::exec() returns. A value outside the
// table, such as NoButton, gives the caller's fallback.
UiHost::Answer AnswerOf(int button, UiHost::Answer fallback) {
  for (const auto& [answer, b] : kAnswerButtons)
    if (b == button) return answer;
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
