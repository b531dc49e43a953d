#pragma once

#include <QMessageBox>

#include "platform/user_interface.h"

// The core's message box buttons, answers and icons in Qt's terms.
QMessageBox::StandardButtons ButtonsOf(UiHost::Buttons buttons);
QMessageBox::StandardButton ButtonOf(UiHost::Answer answer);
UiHost::Answer AnswerOf(int button, UiHost::Answer fallback);
QMessageBox::Icon IconOf(UiHost::Icon icon);
