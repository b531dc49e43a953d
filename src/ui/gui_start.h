#pragma once

#include <QRect>
#include <functional>

class QApplication;
class QObject;
class QWidget;

// Qt's own texts (file dialogs, Yes/No, Storno) in Czech, like the rest of the windows. False
// when the translations are not installed; the buttons then stay in English.
bool LoadCzechQtTranslations(QApplication& app);

// The window's saved place moved and shrunk so that it lies wholly on the available area of a
// screen (saved on another monitor, or on a larger screen than today's).
QRect PlaceOnScreen(const QRect& window, const QRect& available);

// Moves a window onto the screen nearest to where it stands, when it is off it.
void KeepOnScreen(QWidget& window);

// Every StopSignalPollMs while the application's events are processed, calls onStop once a
// stop signal has arrived (again at every tick, until the owner of the timer goes).
void WatchStopSignals(QObject& owner, std::function<void()> onStop);
inline constexpr int kStopSignalPollMs = 100;

// Closes the modal window open now (a message box, a dialog) as its Escape key would: a stop
// signal must not wait for an answer that nobody at a logout or a scheduler gives.
void AnswerModalAsEscape();
