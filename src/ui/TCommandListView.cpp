/*
 * Turns mouse and key input on the command list into requests, leaving the commands themselves to
 * whoever receives the signals. A left press on the selected line arms a drag, moves beyond the
 * start distance track the nearest gap, and the release turns that gap into a MoveRequested.
 * lastGapY_ links this to painting: the drag steps set it and ask for a repaint, and paintEvent
 * draws the drop line from it.
 */
#include "ui/TCommandListView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

TCommandListView::TCommandListView(QWidget* parent) : QListView(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Enter and double-click emit EditRequested instead of opening Qt's editor inside the line.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(false);
}

int TCommandListView::SelectedLine() const {
  if (!selectionModel()) return -1;
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void TCommandListView::SelectLine(int row) {
  if (!model() || row < 0 || row >= model()->rowCount()) return;
  const QModelIndex index = model()->index(row, 0);
  setCurrentIndex(index);
  selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

int TCommandListView::DraggedLine() const {
  return dragLine_ >= 0 ? dragLine_ : SelectedLine();
}

int TCommandListView::LineAt(const QPoint& pos, bool pastEnd) const {
  const int count = model() ? model()->rowCount() : 0;
  if (pos.y() < 0 || count == 0) return -1;
  // A point left of the list counts as its left edge, so a drag that strays sideways still finds
  // its line.
  const QModelIndex index = indexAt(QPoint(std::max(pos.x(), 0), pos.y()));
  if (index.isValid()) return index.row();
  const QRect last = visualRect(model()->index(count - 1, 0));
  return pastEnd && pos.y() > last.bottom() ? count : -1;
}

int TCommandListView::GapNear(const QPoint& pos) const {
  const QRect line = visualRect(model()->index(LineAt(pos), 0));
  // For a line covering y 32 to 47, a point at 36 gives up 5 and down 12, so the gap is 32; at 44
  // it is 13 against 4, so the gap is 48.
  const int up = pos.y() - line.top() + 1;
  const int down = line.bottom() + 1 - pos.y();
  return up < down ? line.top() : line.bottom() + 1;
}

bool TCommandListView::DragOverAt(const QPoint& pos) {
  if (!dragArmed_) return false;
  const int line = LineAt(pos);
  if (line < 0 || line == DraggedLine()) return false;
  const int gap = GapNear(pos);
  // A gap within two pixels of the drawn one counts as the same, which spares a repaint on every
  // mouse move.
  if (std::abs(gap - lastGapY_) > 2) {
    EraseDropLine();
    DrawDropLine(gap);
  }
  return true;
}

void TCommandListView::DropAt(const QPoint& pos) {
  if (DragOverAt(pos)) {
    const int gap = GapNear(pos);
    // Three pixels to either side of the gap find the line above it, a, and the line below it, b.
    // Past the last line b is the line count.
    const int a = LineAt(QPoint(pos.x(), gap - 3), true);
    const int b = LineAt(QPoint(pos.x(), gap + 3), true);
    const int c = DraggedLine();
    // A gap that borders the dragged line would leave the order as it is.
    if (a != c && b != c) {
      const int target = a >= c ? a : b;
      emit MoveRequested(c, target);
      SelectLine(std::min(target, model()->rowCount() - 1));
      lastGapY_ = -1;
    }
  }
  EraseDropLine();
}

void TCommandListView::EndDrag() {
  if (lastGapY_ >= 0) EraseDropLine();
}

// The drop line inverts what is under it; painting happens on the next repaint of the list.
void TCommandListView::DrawDropLine(int y) {
  lastGapY_ = y;
  viewport()->update();
}

void TCommandListView::EraseDropLine() {
  lastGapY_ = -1;
  viewport()->update();
}

void TCommandListView::paintEvent(QPaintEvent* event) {
  // The list is painted first, since the XOR with white inverts the pixels already there.
  QListView::paintEvent(event);
  if (lastGapY_ < 0) return;
  QPainter painter(viewport());
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.fillRect(QRect(0, lastGapY_ - 2, viewport()->width(), 4), Qt::white);
}

void TCommandListView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    const int line = LineAt(pos);
    // Has to be asked before the base class handles the press, which selects the line under the
    // mouse and would make the test true for a line not selected until now.
    if (line >= 0 && line == SelectedLine()) {
      lastGapY_ = -1;
      dragArmed_ = true;
      dragLine_ = line;
    }
    pressed_ = true;
    dragging_ = false;
    pressPos_ = pos;
  }
  QListView::mousePressEvent(event);
}

void TCommandListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (pressed_ && (event->buttons() & Qt::LeftButton)) {
    if (!dragging_ && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
      dragging_ = true;
    }
    // A drag that is not armed ends at once: nothing moves and nothing is drawn.
    if (dragging_ && dragArmed_) DragOverAt(pos);
    // An armed press keeps its line selected: the list would otherwise let the selection
    // follow the mouse before the drag begins, and a slow drag would carry another line.
    if (dragging_ || dragArmed_) return;
  }
  QListView::mouseMoveEvent(event);
}

void TCommandListView::mouseReleaseEvent(QMouseEvent* event) {
  const bool dropped = dragging_ && event->button() == Qt::LeftButton;
  if (dropped && dragArmed_) DropAt(event->position().toPoint());
  if (dropped) EndDrag();
  pressed_ = false;
  dragging_ = false;
  // Cleared only after DropAt, which reads it through DraggedLine.
  dragLine_ = -1;
  if (!dropped) QListView::mouseReleaseEvent(event);
}

void TCommandListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  // The first press of the double-click may have armed a drag; it is dropped before a receiver of
  // EditRequested runs.
  dragArmed_ = false;
  if (SelectedLine() >= 0) emit EditRequested();
}

void TCommandListView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Insert:
      emit InsertRequested();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit EditRequested();
      return;
    case Qt::Key_Delete:
      emit DeleteKeyPressed();
      return;
    case Qt::Key_Menu:
      OpenMenuFromKeyboard();
      return;
    case Qt::Key_F10:
      // Shift must be the only modifier; other F10 combinations go on to the base class.
      if (event->modifiers() == Qt::ShiftModifier) {
        OpenMenuFromKeyboard();
        return;
      }
      break;
    default:
      break;
  }
  QListView::keyPressEvent(event);
}

// The Menu key and Shift+F10 open the list's menu at the selected line, as the right button
// does under the mouse.
void TCommandListView::OpenMenuFromKeyboard() {
  const QModelIndex current = currentIndex();
  const QPoint at = current.isValid() ? visualRect(current).center() : QPoint(0, 0);
  emit customContextMenuRequested(at);
}
