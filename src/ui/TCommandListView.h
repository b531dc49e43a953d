#pragma once

#include <QListView>

// The editor's command list box: one line per command, keys and double-click for editing, and
// reordering by dragging the selected line; while dragging, a drop line shows the gap between
// two lines where the command will land.
class TCommandListView : public QListView {
  Q_OBJECT

 public:
  explicit TCommandListView(QWidget* parent = nullptr);

  // The selected line, -1 for none.
  int SelectedLine() const;
  void SelectLine(int row);

  // y of the drop line currently drawn, -1 for none.
  int LastGapY() const { return lastGapY_; }
  // A drag may move a command: the mouse went down on the selected line.
  bool DragArmed() const { return dragArmed_; }

  // The steps of a drag, as the mouse events drive them; the drag moves the line it started on,
  // however slowly the mouse leaves it. DragOverAt answers whether a drop
  // there would be accepted; DropAt moves the command when the drop is accepted.
  bool DragOverAt(const QPoint& pos);
  void DropAt(const QPoint& pos);
  void EndDrag();

 signals:
  void InsertRequested();
  void EditRequested();
  void DeleteKeyPressed();
  // Move the command on line from to line to.
  void MoveRequested(int from, int to);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The line under the point: -1 for none (above the first line or an empty list), the line
  // count below the last line when pastEnd is set, -1 there otherwise.
  int LineAt(const QPoint& pos, bool pastEnd = false) const;
  // The line being dragged: where the armed press was, else the selected line.
  int DraggedLine() const;
  // The gap between two lines nearest to the point, which must be over a line.
  int GapNear(const QPoint& pos) const;
  void OpenMenuFromKeyboard();
  void DrawDropLine(int y);
  void EraseDropLine();

  int lastGapY_ = -1;
  bool dragArmed_ = false;
  int dragLine_ = -1;  // the line the armed drag started on
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint pressPos_;
};
