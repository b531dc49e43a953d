/*
 * Paints each command line from the model's roles and turns a click in the check box column into a
 * change of the model. Geometry is built from the row height H: sizeHint reserves one or three
 * rows, and paint and its helpers place everything by offsets from the line's top left corner.
 * ShowCommands decides both the size and the drawing, and nothing here tells the view when it
 * changes.
 */
#include "ui/TCommandDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "script/prikaz.h"
#include "ui/TCommandListModel.h"

namespace {

constexpr int H = TCommandDelegate::kBaseItemHeight;

QString LineText(const QModelIndex& index, int role) {
  return index.data(role).toString();
}

}  // namespace

QRect TCommandDelegate::CheckRect(const QRect& line) {
  // Centred in the first row even when the line is three rows high: (16 - 13) / 2 puts the box 1
  // pixel below the line's top.
  return QRect(line.left() + 2, line.top() + (H - 13) / 2, 13, 13);
}

QSize TCommandDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  (void)index;
  return QSize(option.rect.width(), ShowCommands ? 3 * H : H);
}

void TCommandDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // Pen and font change below, and the painter goes on to other lines, so its state is put back at
  // the end.
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;
  painter->fillRect(option.rect, pal.brush(QPalette::Base));
  DrawCheck(painter, option, index);

  // The highlight starts right of the check box column and is filled before the indentation is
  // added, so it covers the indentation too. In a line starting at 0 with indentation 32, the
  // highlight begins at 20 and the text at 52.
  QRect r = option.rect.adjusted(kCheckWidth, 0, 0, 0);
  painter->fillRect(r, selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
  r.setLeft(r.left() + index.data(TCommandListModel::IndentRole).toInt());
  painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));

  const QRect firstLine(r.left(), r.top(), r.width(), H);
  if (!ShowCommands) {
    painter->drawText(firstLine, Qt::AlignLeft | Qt::AlignVCenter,
                      LineText(index, Qt::DisplayRole));
  } else {
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->drawText(firstLine, Qt::AlignLeft | Qt::AlignVCenter,
                      LineText(index, Qt::DisplayRole));
    painter->setFont(option.font);
    DrawDetails(painter, r, index);
  }
  painter->restore();
}

void TCommandDelegate::DrawCheck(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem box(option);
  box.rect = CheckRect(option.rect);
  // Replaces the line's state, so selection or hovering does not alter the look of the box.
  box.state = QStyle::State_Enabled;
  box.state |=
      index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
}

void TCommandDelegate::DrawDetails(QPainter* painter, const QRect& r,
                                   const QModelIndex& index) const {
  const int left = r.left(), top = r.top();
  const int textWidth = std::max(0, r.width() - 16);
  // The paths use the pen that paint chose for selected or plain text, so they must be drawn
  // before the pen changes for the rule and the picture.
  painter->drawText(QRect(left + 16, top + H, textWidth, H), Qt::AlignLeft | Qt::AlignVCenter,
                    LineText(index, TCommandListModel::Strings0Role));
  painter->drawText(QRect(left + 16, top + 2 * H, textWidth, H), Qt::AlignLeft | Qt::AlignVCenter,
                    LineText(index, TCommandListModel::Strings1Role));
  painter->setPen(QPen(QColor(192, 192, 192), 1));
  painter->drawLine(left, r.bottom(), r.right(), r.bottom());

  painter->setPen(QPen(QColor(0, 0, 255), 1));
  const int kind = index.data(TCommandListModel::KindRole).toInt();
  if (kind == pk_Download || kind == pk_Upload) DrawTransferArrow(painter, left, top);
  if (kind == pk_Link) DrawLinkTick(painter, left, top);
}

// A curved arrow in the margin before the two paths: from the source down to the target.
void TCommandDelegate::DrawTransferArrow(QPainter* painter, int left, int top) {
  // Only the left half is drawn, so the arc stays left of the paths, which start at left + 16.
  const QRect ellipse(QPoint(left + 3, top + H + 6), QPoint(left + 26, top + 3 * H - 6));
  // The left half of the ellipse, from its top point round to its bottom point.
  painter->drawArc(ellipse, 90 * 16, 180 * 16);
  // The middle point is the tip, next to the arc's lower end at top + 42.
  const QPoint head[] = {
      {left + 9, top + 3 * H - 11}, {left + 13, top + 3 * H - 7}, {left + 8, top + 3 * H - 5}};
  painter->drawPolyline(head, 3);
}

void TCommandDelegate::DrawLinkTick(QPainter* painter, int left, int top) {
  // Lies within the second row, from top + 18 to top + 31, beside the first path.
  const QPoint tick[] = {{left + 1, top + 2 * H - 5},
                         {left + 4, top + 2 * H - 1},
                         {left + 6, top + 2 * H - 1},
                         {left + 15, top + H + 2}};
  painter->drawPolyline(tick, 4);
}

bool TCommandDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  // The whole column of the first row reacts, 20 by 16 pixels, not just the box of 13. Other
  // events return false and are left to the view.
  const QRect area(option.rect.left(), option.rect.top(), kCheckWidth, H);
  if (!area.contains(mouse->position().toPoint())) return false;
  const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
