#pragma once

#include <QStyledItemDelegate>

// Draws and sizes the lines of the editor's command list: the check box, then the description
// moved right by the line's indentation; with the detailed display three lines per command (the
// description in bold, the two path parameters below it, a small blue picture for transfers and
// links, a silver rule at the bottom).
class TCommandDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kBaseItemHeight = 16;
  static constexpr int kCheckWidth = 20;  // the check box's column, left of every line

  explicit TCommandDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  // The detailed, three-line display ("Ukaž příkazy").
  bool ShowCommands = false;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Where the check box of a line with this rectangle is drawn.
  static QRect CheckRect(const QRect& line);

 private:
  void DrawCheck(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const;
  void DrawDetails(QPainter* painter, const QRect& r, const QModelIndex& index) const;
  static void DrawTransferArrow(QPainter* painter, int left, int top);
  static void DrawLinkTick(QPainter* painter, int left, int top);
};
