/*
 * Carries the list view's requests over into program_.Commands. Adding, inserting and editing fill
 * the dialog's Prikaz, show the dialog and, on OK, pass that same object to the step that changes
 * the commands. The list is refreshed after the change, and rows are selected by number only after
 * that.
 */
#include "ui/TScriptEditor.h"

#include <QMessageBox>

#include "app/program.h"
#include "ui/TCommandListModel.h"
#include "ui/TCommandListView.h"
#include "ui/TFormPrikaz.h"

TScriptEditor::TScriptEditor(TProgram& program, TCommandListModel& model, TCommandListView& list,
                             QWidget& window)
    : QObject(&window), program_(program), model_(model), list_(list), window_(window) {
  connect(&list_, &TCommandListView::InsertRequested, this, &TScriptEditor::Insert);
  connect(&list_, &TCommandListView::EditRequested, this, &TScriptEditor::Edit);
  connect(&list_, &TCommandListView::DeleteKeyPressed, this, &TScriptEditor::DeleteAsked);
  connect(&list_, &TCommandListView::MoveRequested, this, &TScriptEditor::MoveCommand);
}

TFormPrikaz& TScriptEditor::Dialog() {
  if (!dialog_) {
    // PrepareDialog runs once, right after creation, so it has to be set before the first call
    // that needs the dialog.
    dialog_ = new TFormPrikaz(&window_);
    if (PrepareDialog) PrepareDialog(*dialog_);
  }
  return *dialog_;
}

bool TScriptEditor::ShowDialog() {
  return Dialog().Execute(program_.Soubor);
}

void TScriptEditor::Add() {
  Dialog().Prikaz.Clear();
  if (ShowDialog()) AppendCommand(Dialog().Prikaz);
}

void TScriptEditor::Insert() {
  const int line = list_.SelectedLine();
  if (line < 0) return;
  TPrikaz& command = Dialog().Prikaz;
  // Clear has to follow Assign: only what Clear leaves alone carries over from the selected
  // command.
  command.Assign(program_.Commands[line]);
  command.Clear();
  if (ShowDialog()) InsertCommand(line, command);
}

void TScriptEditor::Edit() {
  const int line = list_.SelectedLine();
  if (line < 0) return;
  Dialog().Prikaz.Assign(program_.Commands[line]);
  if (!ShowDialog()) return;
  ReplaceCommand(line, Dialog().Prikaz);
  model_.RefreshList();
  list_.SelectLine(line);
}

void TScriptEditor::Delete() {
  const int line = list_.SelectedLine();
  if (line >= 0) DeleteCommand(line);
}

void TScriptEditor::DeleteAsked() {
  QMessageBox box(QMessageBox::Question, "Odstranit", "Odstranit příkaz ?",
                  QMessageBox::Ok | QMessageBox::Cancel, &window_);
  if (box.exec() != QMessageBox::Ok) return;
  Delete();
}

void TScriptEditor::AppendCommand(const TPrikaz& command) {
  program_.Commands.Add(command);
  model_.RefreshList();
}

void TScriptEditor::InsertCommand(int index, const TPrikaz& command) {
  program_.Commands.Insert(index, command);
  model_.RefreshList();
  list_.SelectLine(index);
}

// Does not refresh the list itself; Edit does so after calling it.
void TScriptEditor::ReplaceCommand(int index, const TPrikaz& command) {
  program_.Commands.Overwrite(index, command);
}

void TScriptEditor::DeleteCommand(int index) {
  program_.Commands.Delete(index);
  model_.RefreshList();
  const int count = program_.Commands.Count();
  // The count is taken after the deletion. Deleting row 2 of 3 leaves 2 rows, so row 1 is
  // selected; deleting the only row passes -1.
  list_.SelectLine(index < count ? index : count - 1);
  list_.setFocus();
}

void TScriptEditor::MoveCommand(int from, int to) {
  model_.MoveCommand(from, to);
}

void TScriptEditor::MoveSelected(int delta) {
  const int line = list_.SelectedLine();
  const int target = line + delta;
  if (line < 0 || target < 0 || target >= program_.Commands.Count()) return;
  // moveRows names the row to insert before, counted before the move. Row 2 going down to 3
  // therefore passes 4, while going up to 1 passes 1.
  model_.moveRows({}, line, 1, {}, delta > 0 ? target + 1 : target);
  list_.SelectLine(target);
}
