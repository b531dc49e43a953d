#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class TProgram;
class TCommandListModel;
class TCommandDelegate;
class TFormNastaveniServeru;
class TFormVolitelne;
class QAction;
class QWidget;
class TDialogFolders;
class UiHost;

// The main menu's script and settings actions: a new script, opening and saving ".osf" files,
// the server settings of the script and the program's options.
class TScriptFileActions : public QObject {
  Q_OBJECT

 public:
  TScriptFileActions(TProgram& program, TCommandListModel& model, TCommandDelegate& delegate,
                     QWidget& window, UiHost& host);
  ~TScriptFileActions() override;

  // Reads the window's position and size into the program before the settings are written.
  std::function<void()> StoreWindowBounds;

  // A new script has no file yet: its first "Uložit" asks for one.
  void NewScript();
  void Open();
  // The script as it is now is the one on disk (it was just loaded, created or saved).
  void MarkSaved();
  // Changes not saved are asked about ("Uložit změny?"): true when they may go (saved, or
  // the user said No); false when the user cancelled or the save failed.
  bool ChangesMayGo();
  bool HasUnsavedChanges();
  // The script as it is now, beside its file as "<name>.osf.obnova" (a new script's in the
  // program folder), for an editor ended at once with changes not saved. False when nothing
  // needed keeping or it could not be written.
  bool KeepRecoveryCopy();
  // A recovery copy left for the script now loaded is offered ("Načíst ji?"): taken, it
  // replaces the editor's script as changes not yet saved, and the copy is removed.
  void OfferRecoveryCopy();
  // Where the recovery copy of the script now loaded goes.
  std::string RecoveryName() const;

  // True when the script was written.
  bool Save();
  // A script without a file takes the one chosen; one with a file keeps saving there.
  bool SaveScriptAs();
  void ServerSettings();
  void Options();
  void SetShowCommands(bool on);

  // The settings dialogs, created with the window and kept. The file dialogs are made for each
  // use and start where the last one ended.
  TFormNastaveniServeru& ServerDialog() { return *server_; }
  TFormVolitelne& OptionsDialog() { return *options_; }

 private:
  bool Overwrite(const QString& file);
  bool LoseCharacters();
  QString ChooseScript(bool save);
  void ShowError(const std::string& text);
  bool SaveTo(const std::string& file);
  void SaveSettingsNow();
  QByteArray ScriptDigest();

  TProgram& program_;
  TCommandListModel& model_;
  TCommandDelegate& delegate_;
  QWidget& window_;
  UiHost& host_;
  TFormNastaveniServeru* server_;
  TFormVolitelne* options_;
  std::unique_ptr<TDialogFolders> folders_;
  QByteArray savedDigest_;  // of the script's bytes as last loaded or saved
};
