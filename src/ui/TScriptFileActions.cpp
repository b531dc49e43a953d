/*
 * Runs the script's file commands and the settings dialogs, and guards unsaved work. Whether
 * something is unsaved is decided by comparing a digest of the script's bytes with the one taken
 * at the last save. New and Open first ask ChangesMayGo, then replace the script, refresh the list
 * and finally look for a recovery copy belonging to the file name now set. Both ways of saving end
 * in SaveTo, whose false result travels back up and stops the action that wanted to discard the
 * script.
 */
#include "ui/TScriptFileActions.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

#include "app/program.h"
#include "app/program_script.h"
#include "app/settings.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pending_file.h"
#include "ui/TCommandDelegate.h"
#include "ui/TCommandListModel.h"
#include "ui/TFormNastaveniServeru.h"
#include "ui/TFormVolitelne.h"
#include "ui/file_dialogs.h"

namespace {

const QStringList kScriptFilters = {"Příkazový soubor (*.osf)", "Všechny soubory (*.*)"};
const char* const kCaption = "Výměna dat s www serverem";
// A new script's recovery copy, in the program folder.
const char* const kNewScriptName = "novy_skript.osf";

}  // namespace

TScriptFileActions::TScriptFileActions(TProgram& program, TCommandListModel& model,
                                       TCommandDelegate& delegate, QWidget& window, UiHost& host)
    : QObject(&window),
      program_(program),
      model_(model),
      delegate_(delegate),
      window_(window),
      host_(host),
      server_(new TFormNastaveniServeru(&window)),
      options_(new TFormVolitelne(&window)),
      folders_(std::make_unique<TDialogFolders>(program)) {
  options_->BrowseFolder = QString::fromStdString(ProgramFolder());
  // Pressing the dialog's save button puts the options into program_ first, because SaveSettings
  // writes what program_ holds.
  options_->SaveNow = [this](const TOptions& options) {
    program_.Options = options;
    SaveSettingsNow();
  };
}

TScriptFileActions::~TScriptFileActions() = default;

void TScriptFileActions::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, kErrorCaption,
                  QString::fromStdString(text).replace("\r\n", "\n"), QMessageBox::Ok, &window_);
  box.exec();
}

// A digest, not a copy: a script of many commands would otherwise be held twice more, as the
// bytes last saved and as the bytes to compare them with.
QByteArray TScriptFileActions::ScriptDigest() {
  QCryptographicHash digest(QCryptographicHash::Sha256);
  // WriteScriptBytes also produces the recovery copy, so the digest covers the script in its
  // written form. The pieces are hashed as they come; where one ends and the next begins does not
  // affect the result.
  WriteScriptBytes(program_, [&digest](std::string_view piece) {
    digest.addData(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
  });
  return digest.result();
}

void TScriptFileActions::MarkSaved() {
  savedDigest_ = ScriptDigest();
}

// A change that is undone by hand gives the same bytes again and no longer counts as unsaved.
bool TScriptFileActions::HasUnsavedChanges() {
  return ScriptDigest() != savedDigest_;
}

// The name follows the script's current file: "a.osf" gives "a.osf.obnova", and a script without a
// file gives "novy_skript.osf.obnova". Writing and offering the copy both rely on this, so
// FileName must be settled before either runs.
std::string TScriptFileActions::RecoveryName() const {
  const std::string& file = program_.Soubor.FileName;
  return (file.empty() ? std::string(kNewScriptName) : file) + ".obnova";
}

// True only when a copy was written; false stands both for nothing to keep and for a failed write.
bool TScriptFileActions::KeepRecoveryCopy() {
  if (!HasUnsavedChanges()) return false;
  try {
    TPendingFile copy(ExpandToProgramFolder(RecoveryName()));
    // Set before the first byte is appended, so that the content is never written under wider
    // permissions.
    copy.AllowedMode = 0600;  // it may hold a password
    WriteScriptBytes(program_,
                     [&copy](std::string_view piece) { copy.Append(piece.data(), piece.size()); });
    copy.Commit();
    return true;
  } catch (const std::exception&) {
    return false;  // ending at once: nobody is left to tell
  }
}

void TScriptFileActions::OfferRecoveryCopy() {
  const std::string name = RecoveryName();
  try {
    if (!FileExists(ExpandToProgramFolder(name))) return;
  } catch (const std::exception&) {
    return;  // a drive this machine does not map
  }
  QMessageBox box(QMessageBox::Question, "Obnova",
                  "Editor byl ukončen s neuloženými změnami, které zůstaly v souboru " +
                      QString::fromStdString(ExpandToProgramFolder(name)) + ". Načíst je?",
                  QMessageBox::Yes | QMessageBox::No, &window_);
  if (box.exec() != QMessageBox::Yes) return;
  // The copy is loaded under its own name, so the real file name and the digest of the last save
  // are set aside here and put back afterwards. Recovered content that differs from the saved
  // state then still counts as unsaved, and saving goes to the original file.
  const std::string file = program_.Soubor.FileName;
  const QByteArray saved = savedDigest_;
  try {
    LoadScript(program_, name);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  // The script is still the one in its file, with the changes not saved yet.
  program_.Soubor.FileName = file;
  if (!file.empty())
    host_.SetCaption(program_.Soubor.Title.empty()
                         ? std::string(kCaption) + " - [" + ExtractFileName(file) + "]"
                         : program_.Soubor.Title);
  savedDigest_ = saved;
  model_.RefreshList();
  DeleteFile(ExpandToProgramFolder(name));
}

bool TScriptFileActions::ChangesMayGo() {
  if (!HasUnsavedChanges()) return true;
  QMessageBox box(QMessageBox::Question, kErrorCaption, "Skript byl změněn. Uložit změny?",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window_);
  box.setDefaultButton(QMessageBox::Yes);
  switch (box.exec()) {
    case QMessageBox::Yes:
      // Yes lets the caller go on only if the save succeeded; a cancelled file chooser or a write
      // error keeps the current script open.
      return Save();
    case QMessageBox::No:
      return true;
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
  // Saving the new script must not replace the one that was open before.
  program_.Soubor.FileName.clear();
  model_.RefreshList();
  OfferRecoveryCopy();
}

// Serves both opening and saving. An empty result means that no file was chosen, and the callers
// then stop without touching the script.
QString TScriptFileActions::ChooseScript(bool save) {
  QFileDialog dialog(&window_, save ? "Uložit jako..." : "Otevřít soubor", folders_->Start());
  PrepareFileDialog(dialog, kScriptFilters, "osf");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The overwrite question is the program's own.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QString file = ExecFileDialog(dialog);
  folders_->Used(file);
  return file;
}

void TScriptFileActions::Open() {
  if (!ChangesMayGo()) return;
  const QString chosen = ChooseScript(false);
  if (chosen.isEmpty()) return;
  const std::string file = chosen.toStdString();
  try {
    // The file name changes only when the load reports success; otherwise a later save would write
    // to a file that was not loaded.
    if (LoadScript(program_, file)) program_.Soubor.FileName = file;
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  // Reached after a load error too, so the list shows whatever commands program_ holds by then.
  model_.RefreshList();
  OfferRecoveryCopy();
}

bool TScriptFileActions::Save() {
  if (program_.Soubor.FileName.empty()) return SaveScriptAs();
  return SaveTo(program_.Soubor.FileName);
}

bool TScriptFileActions::SaveScriptAs() {
  const QString file = ChooseScript(true);
  if (file.isEmpty()) return false;
  // This question comes before the one about lost characters in SaveTo, and No to either leaves
  // the existing file as it was.
  if (QFileInfo::exists(file) && !Overwrite(file)) return false;
  if (!SaveTo(file.toStdString())) return false;
  // A script with a file keeps it: "Uložit" goes on writing where it was opened from. A new
  // one has its file now.
  if (program_.Soubor.FileName.empty()) {
    program_.Soubor.FileName = file.toStdString();
    host_.SetCaption(std::string(kCaption) + " - [" + QFileInfo(file).fileName().toStdString() +
                     "]");
  }
  return true;
}

bool TScriptFileActions::Overwrite(const QString& file) {
  QMessageBox box(QMessageBox::Question, "Pozor",
                  "Soubor " + file + " již existuje. Mám jej přepsat?",
                  QMessageBox::Yes | QMessageBox::No, &window_);
  return box.exec() != QMessageBox::No;
}

// Windows-1250 has no byte for some characters (arrows, Greek, emoji); they would be saved as
// "?", so the user says first whether that may happen.
bool TScriptFileActions::LoseCharacters() {
  // Despite the name, true means that saving may go ahead: either every character fits or the user
  // accepted the question marks.
  if (ScriptFitsCodePage(program_)) return true;
  QMessageBox box(QMessageBox::Warning, "Pozor",
                  "Skript obsahuje znaky, které kódování Windows-1250 nezná. V souboru budou "
                  "nahrazeny otazníkem (?). Uložit přesto?",
                  QMessageBox::Yes | QMessageBox::No, &window_);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool TScriptFileActions::SaveTo(const std::string& file) {
  if (!LoseCharacters()) return false;
  try {
    SaveScript(program_, file);
    // Comes after SaveScript, so an exception skips it and the script still counts as unsaved.
    MarkSaved();
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

void TScriptFileActions::ServerSettings() {
  // The label is updated only when the dialog reports that its settings were accepted.
  if (server_->Execute(program_.Soubor)) host_.SetServerLabel(program_.Soubor.Server);
}

void TScriptFileActions::Options() {
  // The result is not needed: on OK, Execute has already placed the dialog's copy in
  // program_.Options. Writing the settings files is left to SaveSettingsNow.
  options_->Execute(program_.Options);
}

void TScriptFileActions::SaveSettingsNow() {
  // The optional hook runs first, so the window's bounds are stored before the settings are
  // written.
  if (StoreWindowBounds) StoreWindowBounds();
  try {
    SaveSettings(program_);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TScriptFileActions::SetShowCommands(bool on) {
  // The flag is kept twice, in the options and in the delegate that draws the rows, and both must
  // agree before the list is refreshed.
  program_.Options.ShowCommands = on;
  delegate_.ShowCommands = on;
  model_.RefreshList();
}
