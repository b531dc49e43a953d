/*
 * Presents the script's commands to the view and writes check box changes straight back into them.
 * Row count and texts are read live from commands_, while indentations are stored by
 * ComputeIndents, so a change of the list needs RefreshList before they are right again.
 */
#include "ui/TCommandListModel.h"

#include <algorithm>
#include <cstdlib>

// Only a reference is kept, so the command list must outlive the model.
TCommandListModel::TCommandListModel(TPrikazList& commands, QObject* parent)
    : QAbstractListModel(parent), commands_(commands) {}

void TCommandListModel::RefreshList() {
  beginResetModel();
  ComputeIndents();
  endResetModel();
}

void TCommandListModel::ComputeIndents() {
  int n = 0;
  const int count = std::min(commands_.Count(), kIndentedLines);
  for (int i = 0; i < count; ++i) {
    const int kind = std::abs(commands_[i].Kind);
    if (kind == 0 || kind > 1000) continue;
    // An end line stays at the level of the lines it closes.
    indents_[i] = n;
    // The level changes after the line's own entry is stored, so an opening line stays outside its
    // block. Loop, command, end of loop, command get 0, 16, 16, 0.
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
  if (from != to) {
    // The copy keeps the command while it is out of the list. To is its final position: moving 1
    // to 3 turns A B C D E into A C D B E.
    const TPrikaz moved = commands_[from];
    commands_.Delete(from);
    commands_.Insert(to, moved);
  }
  RefreshList();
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
  command->Enabled = value.toInt() == Qt::Checked;
  // Reports one line instead of a reset, so the view keeps its selection.
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TCommandListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
