#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class TDialWnd;
}

// The window shown while a dial-up connection is being made: the latest state of the dial.
class TDialWnd : public QWidget {
  Q_OBJECT

 public:
  explicit TDialWnd(QWidget* parent = nullptr);
  ~TDialWnd() override;

  void ShowText(int code, const QString& text);
  QString Text() const;
  // Hides the window once the last text has been readable for a moment; the windows stay
  // live meanwhile.
  void WaitAndHide();

  // How long the last text stays before WaitAndHide hides the window.
  int HoldMilliseconds = 1500;

 private:
  std::unique_ptr<Ui::TDialWnd> ui_;
  QElapsedTimer LastShown;
};
