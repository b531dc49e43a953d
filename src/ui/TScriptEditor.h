#pragma once

#include <QObject>
#include <functional>

#include "script/prikaz.h"

class TProgram;
class TCommandListModel;
class TCommandListView;
class TFormPrikaz;
class QWidget;

// The editing side of the command list: adding, inserting, editing, deleting and moving
// commands through the command dialog. Every change of the commands is followed by a refresh of
// the list, which holds nothing of its own.
class TScriptEditor : public QObject {
  Q_OBJECT

 public:
  TScriptEditor(TProgram& program, TCommandListModel& model, TCommandListView& list,
                QWidget& window);

  // The command dialog, created on first use and kept; Prepare sets up a new one.
  TFormPrikaz& Dialog();
  std::function<void(TFormPrikaz&)> PrepareDialog;

  // "Přidat...": a cleared command through the dialog, appended on OK.
  void Add();
  // "Vložit" and Insert: a cleared command keeping the selected one's name, inserted before it.
  void Insert();
  // "Opravit...", Enter and double-click: the selected command through the dialog.
  void Edit();
  // "Odstranit": deletes the selected command at once.
  void Delete();
  // The Delete key: asks first.
  void DeleteAsked();

  void AppendCommand(const TPrikaz& command);
  void InsertCommand(int index, const TPrikaz& command);
  void ReplaceCommand(int index, const TPrikaz& command);
  void DeleteCommand(int index);
  void MoveCommand(int from, int to);
  // "Posunout nahoru" / "Posunout dolů" (Alt+Up, Alt+Down): the selected command one line up
  // (delta -1) or down (+1); it stays selected.
  void MoveSelected(int delta);

 private:
  bool ShowDialog();

  TProgram& program_;
  TCommandListModel& model_;
  TCommandListView& list_;
  QWidget& window_;
  TFormPrikaz* dialog_ = nullptr;  // owned by the window
};
