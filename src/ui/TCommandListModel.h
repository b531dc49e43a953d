#pragma once

#include <QAbstractListModel>
#include <array>

#include "script/prikaz.h"

// The editor's command list as Qt sees it: line i is command i of the script, showing its
// description with a check box for Enabled. The model holds no data of its own; after every
// change of the commands the editor calls RefreshList.
class TCommandListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // Indentations are computed for this many lines; later lines use the last one.
  static constexpr int kIndentedLines = 201;
  static constexpr int kIndentStep = 16;

  enum Role { IndentRole = Qt::UserRole + 1, KindRole, Strings0Role, Strings1Role };

  explicit TCommandListModel(TPrikazList& commands, QObject* parent = nullptr);

  // Rebuilds every line from the commands.
  void RefreshList();
  // Moves command From to To (clamped to the list) through moveRows.
  void MoveCommand(int from, int to);
  // Left indentation in pixels of the line of command index.
  int Indent(int index) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Moves count commands from sourceRow to before destinationChild; the keys, the menu and drag
  // and drop all move commands this one way, and a selection follows what it moved.
  bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                const QModelIndex& destinationParent, int destinationChild) override;

 private:
  void ComputeIndents();

  TPrikazList& commands_;
  // A note or a kind above 1000 gets no entry of its own and shows what the entry last held.
  std::array<int, kIndentedLines> indents_{};
};
