#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/prikaz.h"
#include "script/soubor.h"

namespace Ui {
class TFormPrikaz;
}
class QLineEdit;
class QWidget;

// Edits one script command: the kind is picked in a combo box and the panel of that kind shows
// the command's parameters, with empty paths filled from the script's connection settings. OK
// writes the controls back into Prikaz; every field the dialog does not edit keeps its value.
class TFormPrikaz : public QDialog {
  Q_OBJECT

 public:
  explicit TFormPrikaz(QWidget* parent = nullptr);
  ~TFormPrikaz() override;

  // The dialog's own command: filled by the caller before Execute, read after OK.
  TPrikaz Prikaz;

  // The phone book's entries; false when the machine has no dial-up support. Unset: none.
  std::function<bool(std::vector<std::string>& entries)> DialUpEntries;
  // Shows a warning; unset: a message box.
  std::function<void(const std::string& text, const std::string& caption)> Warn;
  // The folder a browse button starts in for the text of its edit (empty text: the workspace).
  std::function<QString(const QString& text)> BrowseFolder;
  // The shop's workspace folder (empty: none), where the chooser of a page answer's file starts.
  std::function<QString()> Workspace;

  // Loads the controls from Prikaz and the five defaults of soubor, shows the dialog modally
  // and stores the controls on OK. True for OK.
  bool Execute(const TSoubor& soubor);

  // The steps of the dialog, as its events run them.
  void FormShow(const TSoubor& soubor);
  void ComboBox1Change();
  void BitBtn1Click();
  void Radio3Click();

  // The panel of a kind (nullptr for kinds without one) and every panel.
  QWidget* PanelOf(int kind) const;
  std::vector<QWidget*> Panels() const;

 private:
  void LoadKindControls();
  void LoadConditionKind();
  void FillProfiles();
  void StoreConditionAndLoop(TPrikaz& p) const;
  void StoreKindControls(TPrikaz& p) const;
  void MoveConditionGroup(QWidget* panel);
  void DialUpMissingWarning();
  void Browse(QLineEdit* edit, const QString& filter, const QString& suffix);
  void ConnectBrowseButtons();
  void BrowseAnswerFile();
  QString AnswerStartFolder() const;
  QString FtpServerAddress() const;
  QString PageAddress() const;
  void KeepOneSize();

  std::unique_ptr<Ui::TFormPrikaz> ui_;
  TPrikaz loaded_;  // the command as the last show loaded it
  // Defaults copied from the script's settings at every show.
  std::string server_, ftpServer_, localPath_, remotePath_, ftpRemotePath_;
  bool hasDialUp_ = false;
  QString answerFolder_;  // where a page answer's file was last chosen
};
