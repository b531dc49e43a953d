/*
 * Presents the script's commands to Qt as rows and changes them in place through the shared
 * commands_ reference. Reordering goes through moveRows, which tells the views about the move
 * before and after it touches the list. The indentations are the one thing computed here; they
 * depend on the order of all lines above, so both a refresh and a move compute them again.
 */
#include "ui/TCommandListModel.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

TCommandListModel::TCommandListModel(TPrikazList& commands, QObject* parent)
    : QAbstractListModel(parent), commands_(commands) {}

void TCommandListModel::RefreshList() {
  beginResetModel();
  ComputeIndents();
  endResetModel();
}

// Walks the lines with a running level n. A loop, a command, the end of the loop and another
// command get 0, 16, 16 and 0. The sign of Kind does not matter here.
void TCommandListModel::ComputeIndents() {
  int n = 0;
  const int count = std::min(commands_.Count(), kIndentedLines);
  for (int i = 0; i < count; ++i) {
    const int kind = std::abs(commands_[i].Kind);
    if (kind == 0 || kind > 1000) continue;
    // An end line stays at the level of the lines it closes.
    indents_[i] = n;
    if (kind == pk_Condition || kind == pk_Loop) n += kIndentStep;
    if (kind == pk_EndCondition || kind == pk_EndLoop) n -= kIndentStep;
  }
}

int TCommandListModel::Indent(int index) const {
  if (index < 0) return 0;
  return indents_[std::min(index, kIndentedLines - 1)];
}

void TCommandListModel::MoveCommand(int from, int to) {
  const int count = commands_.Count();
  if (from < 0 || from >= count) return;
  to = std::max(0, std::min(to, count - 1));
  // Qt counts the destination before the row is taken out, so a move down needs one more: from 1
  // to 3 passes 4, while from 3 to 1 passes 1.
  if (from != to) moveRows({}, from, 1, {}, to > from ? to + 1 : to);
}

bool TCommandListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                 const QModelIndex& destinationParent, int destinationChild) {
  const int rows = commands_.Count();
  if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0 ||
      sourceRow + count > rows || destinationChild < 0 || destinationChild > rows)
    return false;
  // Onto itself: nothing moves, and Qt refuses such a move.
  if (destinationChild >= sourceRow && destinationChild <= sourceRow + count) return false;
  // Has to come before commands_ changes, and takes the last moved row, not the one after it.
  beginMoveRows({}, sourceRow, sourceRow + count - 1, {}, destinationChild);
  std::vector<TPrikaz> moved;
  for (int i = 0; i < count; ++i) moved.push_back(commands_[sourceRow + i]);
  // The same index each time, because the next command slides into the gap.
  for (int i = 0; i < count; ++i) commands_.Delete(sourceRow);
  // Taking the block out shifts later rows up: rows 1 and 2 moved to before row 5 are inserted at
  // 5 - 2 = 3.
  const int at = destinationChild > sourceRow ? destinationChild - count : destinationChild;
  for (int i = 0; i < count; ++i) commands_.Insert(at + i, moved[i]);
  endMoveRows();
  // Blocks may have moved: every line's indentation is computed again.
  ComputeIndents();
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, 0), {IndentRole});
  return true;
}

int TCommandListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : commands_.Count();
}

QVariant TCommandListModel::data(const QModelIndex& index, int role) const {
  const TPrikaz* command = commands_.Items(index.row());
  if (!index.isValid() || !command) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(command->Description);
    case Qt::CheckStateRole:
      return command->Enabled ? Qt::Checked : Qt::Unchecked;
    case IndentRole:
      return Indent(index.row());
    case KindRole:
      return command->Kind;
    case Strings0Role:
      return QString::fromStdString(command->Strings[0]);
    case Strings1Role:
      return QString::fromStdString(command->Strings[1]);
    default:
      return {};
  }
}

bool TCommandListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TPrikaz* command = commands_.Items(index.row());
  if (!index.isValid() || !command || role != Qt::CheckStateRole) return false;
  // A partly checked value counts as disabled.
  command->Enabled = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TCommandListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
