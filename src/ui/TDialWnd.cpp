/*
 * Shows the latest dial text and delays hiding until it has stood for HoldMilliseconds.
 */
#include "ui/TDialWnd.h"

#include <QCoreApplication>
#include <QThread>

#include "ui_TDialWnd.h"

TDialWnd::TDialWnd(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      ui_(new Ui::TDialWnd) {
  ui_->setupUi(this);
  setFixedSize(size());
  LastShown.start();
}

TDialWnd::~TDialWnd() = default;

void TDialWnd::ShowText(int code, const QString& text) {
  (void)code;
  ui_->Label1->setText(text);
  LastShown.restart();
}

QString TDialWnd::Text() const {
  return ui_->Label1->text();
}

void TDialWnd::WaitAndHide() {
  // Events are handled while waiting, so a ShowText call during the wait restarts the clock and
  // prolongs it.
  while (LastShown.elapsed() <= HoldMilliseconds) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  hide();
}
