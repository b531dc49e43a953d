#pragma once

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/user_interface.h"
#include "ui/TActionPanel.h"

namespace Ui {
class TFormExchangeProgress;
}

// The window an unattended run shows instead of the main window when its script has action
// groups: one panel per group with its state, the progress on the current one (its message and
// a transfer's figures), a turning globe while the script runs, and a button that stops the run
// after asking.
class TFormExchangeProgress : public QWidget, public TRunEventSubscriber {
  Q_OBJECT

 public:
  explicit TFormExchangeProgress(QWidget* parent = nullptr);
  ~TFormExchangeProgress() override;

  // Called once the script is loaded, before the window is shown.
  void BuildPanels(const QStringList& descriptions);
  // The script's title replaces the group box's caption.
  void SetTitle(const QString& text);
  void StartRun();
  void EndRun();
  void SetCurrentGroup(int index);
  void SetPanelState(int index, UiHost::PanelState state);
  // Shows text on the current panel.
  void SetProgressText(const QString& text);
  // Shows a transfer's report on the current panel: its text as SetProgressText does, and under
  // it the figures of the file in progress (bytes of the size, percent, rate, time left) or the
  // batch's line of all. A report without text (an upload's first KiB) shows nothing.
  void ShowTransferProgress(const TRunProgress& progress);
  // A transfer's progress among the run's events.
  void OnRunEvent(const TRunEvent& event) override;
  void ClearPanels();

  int PanelCount() const { return panels_.size(); }
  TActionPanel* Panel(int index) const { return panels_.value(index); }
  int CurrentGroup() const { return currentGroup_; }
  bool Animating() const { return animation_.isActive(); }
  // Whether the panel is inside the visible part of the list.
  bool PanelInView(int index) const;

  // The stop button's request, once the user said yes.
  std::function<void()> OnStopRequested;
  // Asks "really stop?"; unset: a message box.
  std::function<bool()> ConfirmStop;
  // The time a rate is measured in; unset: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> Clock;

  static constexpr int kMinWidth = 250;
  static constexpr int kMinHeight = 150;
  static constexpr int kMaxWidth = 600;
  static constexpr int kMaxHeight = 400;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void BtnStopClick();
  void btnCloseClick();
  void NextFrame();

 private:
  bool AskStop();
  void FormResize();
  TPanelFigures FiguresOf(const TRunProgress& progress, const std::string& file);
  TPanelFigures ByteFiguresOf(const TRunProgress& progress, const std::string& file);
  // A panel that grew or shrank: the window makes room for it, and the list keeps it in view.
  void KeepInView(TActionPanel* panel, int heightBefore);

  std::unique_ptr<Ui::TFormExchangeProgress> ui_;
  QWidget* panelList_;  // inside the scroll box; its height covers the panels
  QList<TActionPanel*> panels_;
  QList<QPixmap> ImageList1;
  QList<QPixmap> globe_;
  int frame_ = 0;
  QTimer animation_;
  int currentGroup_ = -1;
  // The transfer the figures belong to, for its rate: it starts anew with another file or a
  // count that goes back.
  struct TTransferStart {
    std::string file;
    long long value = 0;
    std::chrono::steady_clock::time_point at{};
  } transfer_;
  // The current group's last batch line, named beside the bytes of that line's file.
  TRunProgress batchLine_;
  std::string batchFile_;
};
