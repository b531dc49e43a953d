#pragma once

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <memory>

#include "platform/user_interface.h"

namespace Ui {
class TActionPanel;
}

// One action group in the progress window: a state picture, the group's description and,
// while the group is current, one line of progress. The panel grows to fit a description
// that wraps, and by one line while a progress message shows.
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
  void SetProgressMessage(const QString& text);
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

  int DescriptionTextHeight() const;
  int ProgressTop() const;
  void UpdateHeight();
  void PlaceChildren();

  std::unique_ptr<Ui::TActionPanel> ui_;
  const QList<QPixmap>* images_ = nullptr;
  TActionState state_ = TActionState::None;
  int grownHeight_ = kMinimumHeight;  // the height the wrapped description needs
};
