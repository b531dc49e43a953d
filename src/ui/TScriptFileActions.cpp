/*
 * Carries out the script and settings actions on the shared program object and brings the command
 * list up to date afterwards. Unsaved changes are found by comparing the script's serialised bytes
 * with those kept by MarkSaved, and NewScript and Open go on only if ChangesMayGo allows it. Both
 * ways of saving end in SaveTo, which turns an exception into a message and a false result. The
 * dialogs are children of the window and are reused, so they keep their state between calls.
 */
#include "ui/TScriptFileActions.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

#include "app/program.h"
#include "app/program_script.h"
#include "app/settings.h"
#include "app/startup.h"
#include "platform/paths.h"
#include "ui/TCommandDelegate.h"
#include "ui/TCommandListModel.h"
#include "ui/TFormNastaveniServeru.h"
#include "ui/TFormVolitelne.h"

namespace {

const QStringList kScriptFilters = {"Příkazový soubor (*.osf)", "Všechny soubory (*.*)"};

QFileDialog* ScriptDialog(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // The overwrite question is the program's own.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  dialog->setAcceptMode(mode);
  // Saving must accept a name that does not exist yet, while opening requires an existing file.
  dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                      : QFileDialog::ExistingFile);
  dialog->setNameFilters(kScriptFilters);
  dialog->selectNameFilter(kScriptFilters.first());
  dialog->setDefaultSuffix("osf");
  return dialog;
}

// A dialog without a folder of its own starts in the program's folder.
void StartInProgramFolder(QFileDialog& dialog, bool& started) {
  // The folder is set only before the first showing; later showings start where the user last left
  // the dialog.
  if (started) return;
  dialog.setDirectory(QString::fromStdString(ProgramFolder()));
  started = true;
}

}  // namespace

TScriptFileActions::TScriptFileActions(TProgram& program, TCommandListModel& model,
                                       TCommandDelegate& delegate, QWidget& window, UiHost& host)
    : QObject(&window),
      program_(program),
      model_(model),
      delegate_(delegate),
      window_(window),
      host_(host),
      od1_(ScriptDialog(&window, "Otevřít soubor", QFileDialog::AcceptOpen)),
      sd1_(ScriptDialog(&window, "Uložit jako...", QFileDialog::AcceptSave)),
      server_(new TFormNastaveniServeru(&window)),
      options_(new TFormVolitelne(&window)) {
  options_->BrowseFolder = QString::fromStdString(ProgramFolder());
  options_->SaveNow = [this](const TOptions& options) {
    // SaveSettingsNow writes what the program object holds, so the dialog's copy has to be stored
    // there first. These options stay in force even if the dialog is then cancelled.
    program_.Options = options;
    SaveSettingsNow();
  };
}

void TScriptFileActions::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, kErrorCaption,
                  QString::fromStdString(text).replace("\r\n", "\n"), QMessageBox::Ok, &window_);
  box.exec();
}

void TScriptFileActions::MarkSaved() {
  savedBytes_ = ScriptBytes(program_);
}

bool TScriptFileActions::ChangesMayGo() {
  // The comparison is of content, not of a changed flag: an edit that was undone by hand gives
  // equal bytes and asks nothing.
  if (ScriptBytes(program_) == savedBytes_) return true;
  QMessageBox box(QMessageBox::Question, kErrorCaption, "Skript byl změněn. Uložit změny?",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window_);
  box.setDefaultButton(QMessageBox::Yes);
  switch (box.exec()) {
    case QMessageBox::Yes:
      // The answer Yes is not enough by itself: a failed write, or a cancelled file dialog for a
      // script without a name, returns false and stops the caller's action.
      return Save();
    case QMessageBox::No:
      return true;
    // Cancel, and closing the box with Escape, keep the current script.
    default:
      return false;
  }
}

void TScriptFileActions::NewScript() {
  if (!ChangesMayGo()) return;
  try {
    ::NewScript(program_);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  // Also reached after an error, so the list shows whatever the program holds by then.
  model_.RefreshList();
}

void TScriptFileActions::Open() {
  if (!ChangesMayGo()) return;
  StartInProgramFolder(*od1_, od1Started_);
  od1_->selectFile("*.osf");
  if (od1_->exec() != QDialog::Accepted || od1_->selectedFiles().isEmpty()) return;
  const std::string file = od1_->selectedFiles().first().toStdString();
  try {
    // The file name changes only when loading reports success; otherwise a later Save would write
    // to a file whose script was not loaded.
    if (LoadScript(program_, file)) program_.Soubor.FileName = file;
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  model_.RefreshList();
}

bool TScriptFileActions::Save() {
  if (program_.Soubor.FileName.empty()) return SaveScriptAs();
  return SaveTo(program_.Soubor.FileName);
}

bool TScriptFileActions::SaveScriptAs() {
  StartInProgramFolder(*sd1_, sd1Started_);
  if (sd1_->exec() != QDialog::Accepted || sd1_->selectedFiles().isEmpty()) return false;
  const QString file = sd1_->selectedFiles().first();
  // The file dialog's own confirmation is switched off, so this is the only question before an
  // existing file is replaced.
  if (QFileInfo::exists(file) && !Overwrite(file)) return false;
  // The script keeps its file name: "Uložit" goes on writing where it was opened from.
  return SaveTo(file.toStdString());
}

bool TScriptFileActions::Overwrite(const QString& file) {
  QMessageBox box(QMessageBox::Question, "Pozor",
                  "Soubor " + file + " již existuje. Mám jej přepsat?",
                  QMessageBox::Yes | QMessageBox::No, &window_);
  return box.exec() != QMessageBox::No;
}

bool TScriptFileActions::SaveTo(const std::string& file) {
  try {
    SaveScript(program_, file);
    // Must follow the write: if SaveScript throws, the old bytes stay and the changes still count
    // as unsaved.
    MarkSaved();
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

void TScriptFileActions::ServerSettings() {
  // The label in the main window repeats the script's server, so it is updated once OK has stored
  // the new settings.
  if (server_->Execute(program_.Soubor)) host_.SetServerLabel(program_.Soubor.Server);
}

void TScriptFileActions::Options() {
  // The result is not needed: OK has already updated the program's options in memory, and this
  // call writes no file itself.
  options_->Execute(program_.Options);
}

void TScriptFileActions::SaveSettingsNow() {
  // Runs before the write so that the settings file gets the window's present bounds; without a
  // callback the stored ones are written.
  if (StoreWindowBounds) StoreWindowBounds();
  try {
    SaveSettings(program_);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TScriptFileActions::SetShowCommands(bool on) {
  // The choice is kept in two places: the options record holds it for saving, and the delegate
  // uses its own copy. Both must change together before the refresh.
  program_.Options.ShowCommands = on;
  delegate_.ShowCommands = on;
  model_.RefreshList();
}
