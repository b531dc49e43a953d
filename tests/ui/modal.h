#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

// Plays the user at the next modal window of type T once it is open (the caller then opens it
// and waits in its exec). Other modal windows are left alone, so answers to a sequence of
// windows can be queued at once.
template <class T>
void WhenModalOpens(std::function<void(T&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(*modal);
  });
  timer->start();
}

// Answers the next message box with button; its text and caption land in seen when given.
inline void AnswerMessageBox(QMessageBox::StandardButton button, QString* seen = nullptr,
                             QString* caption = nullptr) {
  WhenModalOpens<QMessageBox>([button, seen, caption](QMessageBox& box) {
    if (seen) *seen = box.text();
    if (caption) *caption = box.windowTitle();
    box.button(button)->click();
  });
}

// Picks file in the next file dialog.
inline void ChooseFile(const std::string& file) {
  WhenModalOpens<QFileDialog>([file](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(file));
    // The name typed, as the user would: a file that does not exist yet is not selectable.
    if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit"))
      name->setText(QString::fromStdString(file));
    // Closed as OK without the dialog's own checks of the name, which may ask questions of
    // their own; the caller takes selectedFiles() as always.
    static_cast<QDialog&>(dialog).done(QDialog::Accepted);
  });
}

// Makes window the active one before keys are sent to it: a dialog that just closed may still
// have its deactivation queued, and a short-cut pressed meanwhile would go nowhere. The queued
// window events are handled first, so a stale "active" does not count.
inline bool ActivateMain(QWidget& window) {
  QCoreApplication::processEvents();
  window.activateWindow();
  const auto active = [&window] {
    QCoreApplication::processEvents();
    return !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
           QApplication::activeWindow() == &window &&
           QGuiApplication::focusWindow() == window.windowHandle();
  };
  return QTest::qWaitFor(active, 5000);
}
