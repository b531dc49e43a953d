#pragma once

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>
#include <memory>

#include "platform/user_interface.h"

class QLabel;

namespace Ui {
class TActionPanel;
}

// The figures under a progress message: a bar with its own text ("55 %", "3/40") and a line
// beside it ("10.6 MiB z 19.1 MiB  2.1 MiB/s  zbývá 0:04"). An empty text hides its part.
struct TPanelFigures {
  QString BarText;
  int BarPerMille = 0;  // how much of the bar is filled, 0 to 1000
  QString Line;
  bool operator==(const TPanelFigures&) const = default;
};

// One action group in the progress window: a state picture, the group's description and,
// while the group is current, its progress: the message and, for a transfer, its figures. The
// panel grows to fit a description that wraps, and to fit the progress while it shows; no text
// is cut, a longer one wraps onto another line.
class TActionPanel : public QFrame {
  Q_OBJECT

 public:
  using TActionState = UiHost::PanelState;

  explicit TActionPanel(QWidget* parent = nullptr);
  ~TActionPanel() override;

  QPixmap Picture() const;
  void SetPicture(const QPixmap& picture);
  QString Description() const;
  void SetDescription(const QString& text);
  QString ProgressMessage() const;
  // An empty message hides the figures too: they belong to it.
  void SetProgressMessage(const QString& text);
  TPanelFigures Figures() const;
  void SetFigures(const TPanelFigures& figures);
  TActionState State() const { return state_; }
  void SetState(TActionState state);
  // Where the state pictures come from; nullptr leaves the picture alone.
  void SetImageList(const QList<QPixmap>* images) { images_ = images; }

  // Whether the description is bold and greyed out (what the state chose).
  bool DescriptionBold() const;
  bool DescriptionGreyed() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kDescriptionLeft = 24;
  static constexpr int kDescriptionTop = 4;
  static constexpr int kProgressLeft = 48;
  static constexpr int kMinimumHeight = 24;
  static constexpr int kBarWidth = 72;
  static constexpr int kFiguresGap = 2;  // between the message and the figures
  static constexpr int kBarToFigures = 6;

  int DescriptionTextHeight() const;
  int ProgressTop() const;
  void UpdateHeight();
  // Lays the children out; returns the bottom of the progress shown, or 0 when none is.
  int PlaceChildren();
  int PlaceFigures(int top);
  static int LabelHeight(const QLabel& label, int width);
  // The widest part of the label's text that cannot wrap.
  static int WidestPiece(const QLabel& label);

  std::unique_ptr<Ui::TActionPanel> ui_;
  const QList<QPixmap>* images_ = nullptr;
  TActionState state_ = TActionState::None;
  int grownHeight_ = kMinimumHeight;  // the height the wrapped description needs
};
