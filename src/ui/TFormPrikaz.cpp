#include "ui/TFormPrikaz.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

#include "script/command_table.h"
#include "ui/file_dialogs.h"
#include "ui_TFormPrikaz.h"

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string S(const QString& text) {
  return text.toStdString();
}

}  // namespace

TFormPrikaz::TFormPrikaz(QWidget* parent) : QDialog(parent), ui_(new Ui::TFormPrikaz) {
  ui_->setupUi(this);
  // The kinds the editor offers, by their number in the script file, named by the table.
  for (int kind = kFirstEditorKind; kind <= kLastEditorKind; ++kind)
    ui_->ComboBox1->addItem(Q(KindEditorName(kind)));
  // Long captions wrap rather than widen the dialog for one kind.
  for (QWidget* panel : Panels())
    for (QLabel* label : panel->findChildren<QLabel*>()) label->setWordWrap(true);
  // The area below the kind is as tall as the tallest panel, so that switching kinds never
  // moves the buttons or cuts a panel.
  int tallest = 0;
  for (QWidget* panel : Panels()) tallest = std::max(tallest, panel->sizeHint().height());
  ui_->PanelArea->setMinimumHeight(tallest);
  for (QWidget* panel : Panels()) panel->hide();
  ui_->PanelPauza->hide();
  KeepOneSize();

  connect(ui_->ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] {
    BitBtn1Click();
    accept();
  });
  connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  for (QRadioButton* radio : {ui_->Radio1, ui_->Radio2, ui_->Radio3})
    connect(radio, &QRadioButton::toggled, this, [this] { Radio3Click(); });
  ConnectBrowseButtons();
  Radio3Click();
}

TFormPrikaz::~TFormPrikaz() = default;

// The dialog is as large as its largest kind needs from the start, so that switching kinds
// neither moves the buttons nor leaves the dialog grown for the kinds that need less.
void TFormPrikaz::KeepOneSize() {
  QSize needed = minimumSizeHint();
  std::vector<QWidget*> panels = Panels();
  panels.push_back(ui_->PanelPauza);
  for (QWidget* panel : panels) {
    panel->show();
    layout()->invalidate();
    needed = needed.expandedTo(minimumSizeHint());
    panel->hide();
  }
  layout()->invalidate();
  setMinimumSize(needed);
  resize(size().expandedTo(needed));
}

// PanelPauza is not in the list: it takes no part in the height measurement, and code that hides
// the panels must hide it separately.
std::vector<QWidget*> TFormPrikaz::Panels() const {
  return {ui_->PanelCesty,    ui_->PanelUpload, ui_->PanelOdkaz,
          ui_->PanelPodminka, ui_->PanelCyklus, ui_->PanelDialup,
          ui_->PanelINI,      ui_->PanelSoubor, ui_->PanelBatchUpload};
}

// Null means the kind has nothing to show below it, as with hanging up or the end of a loop.
QWidget* TFormPrikaz::PanelOf(int kind) const {
  switch (kind) {
    case pk_Download:
      return ui_->PanelCesty;
    case pk_Upload:
      return ui_->PanelUpload;
    case pk_Link:
      return ui_->PanelOdkaz;
    case pk_Pause:
      return ui_->PanelPauza;
    case pk_Condition:
      return ui_->PanelPodminka;
    case pk_Loop:
      return ui_->PanelCyklus;
    case pk_Dial:
      return ui_->PanelDialup;
    case pk_IniWrite:
      return ui_->PanelINI;
    case pk_DeleteFile:
      return ui_->PanelSoubor;
    case pk_BatchUpload:
      return ui_->PanelBatchUpload;
    default:
      return nullptr;
  }
}

// Prikaz must hold the command to edit before the call. After a cancel it is unchanged.
bool TFormPrikaz::Execute(const TSoubor& soubor) {
  FormShow(soubor);
  ui_->Edit1->setFocus();
  return exec() == QDialog::Accepted;
}

void TFormPrikaz::FormShow(const TSoubor& soubor) {
  for (QWidget* panel : Panels()) panel->hide();
  ui_->PanelPauza->hide();
  server_ = soubor.Server;
  ftpServer_ = soubor.FTPServer;
  localPath_ = soubor.LocalPath;
  remotePath_ = soubor.RemotePath;
  ftpRemotePath_ = soubor.FTPRemotePath;
  // This and the server settings above must be in place before ComboBox1Change, which takes its
  // default texts from them.
  loaded_ = Prikaz;
  std::vector<std::string> entries;
  // Only the answer matters here; the names are fetched again in FillProfiles.
  hasDialUp_ = DialUpEntries && DialUpEntries(entries);

  const TPrikaz& p = Prikaz;
  ui_->Edit1->setText(Q(p.Description));
  // The raw texts and the number go to each control that could show them, whatever the kind, so a
  // switch from download to upload still finds them.
  ui_->Edit2->setText(Q(p.Strings[0]));
  ui_->EditZdrojLokal->setText(Q(p.Strings[0]));
  ui_->Edit3->setText(Q(p.Strings[1]));
  ui_->EditCilFTP->setText(Q(p.Strings[1]));
  ui_->SpinEdit1->setValue(p.Ints[0]);
  ui_->SpinOpakovat->setValue(p.Ints[0]);

  const bool offered = p.Kind >= kFirstEditorKind && p.Kind <= kLastEditorKind;
  // An offered kind 3 selects position 2. A kind outside the range selects nothing.
  ui_->ComboBox1->setCurrentIndex(offered ? p.Kind - 1 : -1);
  ComboBox1Change();
  // Comes after ComboBox1Change, so that a link's stored address replaces the default put in
  // there.
  LoadKindControls();
  LoadConditionKind();
  FillProfiles();
}

// The kind's controls from what the command table says its fields mean.
void TFormPrikaz::LoadKindControls() {
  const TPrikaz& p = Prikaz;
  switch (p.Kind) {
    case pk_Download:
      ui_->CheckPrepisovat->setChecked(TFileParams::From(p).Flag);
      break;
    case pk_Upload:
      ui_->CheckSmazatSoubor->setChecked(TFileParams::From(p).Flag);
      break;
    case pk_Link: {
      const TLinkParams link = TLinkParams::From(p);
      ui_->EditOdkaz->setText(Q(link.Address));
      ui_->Edit8->setText(Q(link.FormData));
      ui_->EditSaveAs->setText(Q(link.SaveAs));
      break;
    }
    case pk_Condition:
    case pk_Loop: {
      const TConditionParams condition = TConditionParams::From(p);
      (p.Kind == pk_Loop ? ui_->CheckNegaceCyklu : ui_->CheckNegace)->setChecked(condition.Negated);
      // The stored count as it is: the spin box shows what the script holds.
      if (p.Kind == pk_Loop) ui_->SpinOpakovatCyklus->setValue(p.Ints[0]);
      ui_->Edit5->setText(Q(condition.Path));
      break;
    }
    case pk_IniWrite: {
      const TIniWriteParams ini = TIniWriteParams::From(p);
      ui_->EditIniSoubor->setText(Q(ini.File));
      ui_->EditSekce->setText(Q(ini.Section));
      ui_->EditPromenna->setText(Q(ini.Key));
      ui_->EditHodnota->setText(Q(ini.Value));
      ui_->RadioCasIni->setChecked(ini.UseTime);
      // A checked button in an exclusive group ignores setChecked(false), so its partner is
      // checked explicitly.
      ui_->RadioIniHodnota->setChecked(!ini.UseTime);
      break;
    }
    case pk_DeleteFile:
      ui_->EditSoubor->setText(Q(TDeleteFileParams::From(p).Path));
      break;
    case pk_BatchUpload: {
      // The two check boxes of this kind are not set here, because ComboBox1Change has already
      // loaded them.
      const TListParams list = TListParams::From(p);
      ui_->Edit4->setText(Q(list.ListFile));
      ui_->Edit6->setText(Q(list.DoneFile));
      break;
    }
    default:
      break;
  }
}

void TFormPrikaz::LoadConditionKind() {
  // Condition kinds the dialog does not offer leave the buttons as they were.
  switch (TConditionParams::From(Prikaz).ConditionKind) {
    case 0:
      ui_->Radio1->setChecked(true);
      break;
    case 1:
      ui_->Radio2->setChecked(true);
      break;
    case 2:
      ui_->Radio3->setChecked(true);
      break;
    default:
      break;
  }
  // Checking a button that is already checked emits no signal, so the path field is updated by
  // hand.
  Radio3Click();
}

void TFormPrikaz::FillProfiles() {
  ui_->ComboProfily->clear();
  std::vector<std::string> entries;
  if (DialUpEntries && DialUpEntries(entries))
    for (const std::string& e : entries) ui_->ComboProfily->addItem(Q(e));
  // MatchFixedString compares the whole name without regard to case, so "Work" finds "work". An
  // unknown profile gives -1 and selects nothing.
  ui_->ComboProfily->setCurrentIndex(
      ui_->ComboProfily->findText(Q(TDialParams::From(Prikaz).Profile), Qt::MatchFixedString));
}

// Only the third choice uses a path, so the field and its browse button follow Radio3.
void TFormPrikaz::Radio3Click() {
  const bool file = ui_->Radio3->isChecked();
  ui_->Edit5->setEnabled(file);
  ui_->Button3->setEnabled(file);
}

// The FTP server the transfers go to (with its port), else the web server it defaults to, and
// the shop's FTP folder, joined by one "/".
QString TFormPrikaz::FtpServerAddress() const {
  QString server = Q(ftpServer_.empty() ? server_ : ftpServer_);
  QString path = Q(ftpRemotePath_);
  while (server.endsWith('/') || server.endsWith('\\')) server.chop(1);
  while (path.startsWith('/') || path.startsWith('\\')) path.remove(0, 1);
  // A server written with its scheme (ftps://, ftpes://) keeps it.
  if (!server.contains("://")) server.prepend("ftp://");
  return server + "/" + path;
}

// The web server (with its scheme when it names one, https://) and the shop's folder on it,
// joined by one "/": "//obchod/" would be asked for as it stands.
QString TFormPrikaz::PageAddress() const {
  QString server = Q(server_);
  QString path = Q(remotePath_);
  while (server.endsWith('/')) server.chop(1);
  while (path.startsWith('/')) path.remove(0, 1);
  if (!server.contains("://")) server.prepend("http://");
  return server + "/" + path;
}

void TFormPrikaz::ComboBox1Change() {
  for (QWidget* panel : Panels()) panel->hide();
  ui_->PanelPauza->hide();
  const int kind = ui_->ComboBox1->currentIndex() + 1;
  // The shop's workspace, where its data are, when the script names no local folder.
  const QString local = localPath_.empty() ? QString("<workspace>\\") : Q(localPath_);
  switch (kind) {
    case pk_Download:
      if (ui_->Edit2->text().isEmpty()) ui_->Edit2->setText(FtpServerAddress());
      if (ui_->Edit3->text().isEmpty()) ui_->Edit3->setText(local);
      ui_->LabelZdroj->setText("Cesta k souboru na serveru");
      ui_->LabelCil->setText("Cílový soubor (lokální)");
      ui_->Edit3->setEnabled(true);
      break;
    case pk_Upload:
      if (ui_->EditZdrojLokal->text().isEmpty()) ui_->EditZdrojLokal->setText(local);
      if (ui_->EditCilFTP->text().isEmpty()) ui_->EditCilFTP->setText(FtpServerAddress());
      ui_->LabelZdroj->setText("Cesta k lokálnímu souboru");
      ui_->LabelCil->setText("Cílový soubor (na serveru)");
      ui_->Edit3->setEnabled(true);
      break;
    case pk_Link:
      if (ui_->EditOdkaz->text().isEmpty()) ui_->EditOdkaz->setText(PageAddress());
      ui_->EditSaveAs->setText(Q(TLinkParams::From(loaded_).SaveAs));
      break;
    case pk_Condition:
      MoveConditionGroup(ui_->PanelPodminka);
      break;
    case pk_Loop:
      MoveConditionGroup(ui_->PanelCyklus);
      break;
    case pk_Dial:
    case pk_HangUp:
      if (!hasDialUp_) DialUpMissingWarning();
      break;
    case pk_BatchUpload: {
      const TListParams list = TListParams::From(loaded_);
      ui_->Edit4->setText(Q(list.ListFile));
      ui_->Edit6->setText(Q(list.DoneFile));
      ui_->CheckRenameBatch->setChecked(list.RewriteList);
      ui_->CheckCryptingDisabled->setChecked(!list.Encrypt);
      break;
    }
    default:
      break;
  }
  if (QWidget* panel = PanelOf(kind)) panel->show();
}

// There is a single condition group for both panels. Adding it to the other panel's layout also
// changes its parent, so the user's choices move along with it.
void TFormPrikaz::MoveConditionGroup(QWidget* panel) {
  if (ui_->GroupBox1->parentWidget() == panel) return;
  panel->layout()->addWidget(ui_->GroupBox1);
}

void TFormPrikaz::DialUpMissingWarning() {
  const std::string text = "Není nainstalována podpora pro telefonické připojení sítě.";
  // With Warn set the host decides how the text is shown; the dialog's own box is the fallback.
  if (Warn) {
    Warn(text, "Výměna dat");
    return;
  }
  QMessageBox::warning(this, "Výměna dat", Q(text), QMessageBox::Ok);
}

// Works in layers on a copy: the general fields first, then whatever the chosen kind stores over
// them. Prikaz is replaced only at the end.
void TFormPrikaz::BitBtn1Click() {
  TPrikaz p = Prikaz;  // fields the dialog does not edit keep their loaded values
  const int item = ui_->ComboBox1->currentIndex();
  p.Kind = item + 1;
  p.Strings[0] = S(ui_->Edit2->text());
  p.Strings[1] = S(ui_->Edit3->text());
  // An empty description takes the kind's name from the combo box, or stays empty if no kind is
  // selected.
  p.Description = ui_->Edit1->text().isEmpty() ? (item >= 0 ? S(ui_->ComboBox1->currentText()) : "")
                                               : S(ui_->Edit1->text());
  p.Ints[0] = ui_->SpinEdit1->value();
  StoreConditionAndLoop(p);
  StoreKindControls(p);
  Prikaz = p;
}

// BitBtn1Click has just put the text of Edit2 and Edit3 into p, which means nothing to a condition
// or a loop and is therefore cleared before the condition is stored.
void TFormPrikaz::StoreConditionAndLoop(TPrikaz& p) const {
  if (p.Kind != pk_Condition && p.Kind != pk_Loop) return;
  // The text the kind does not read stays empty.
  p.Strings[0].clear();
  p.Strings[1].clear();
  const bool loop = p.Kind == pk_Loop;
  TConditionParams condition;
  // The reverse of LoadConditionKind: Radio3 gives 2, Radio2 gives 1, and anything else gives 0,
  // even if no button is checked.
  condition.ConditionKind = ui_->Radio3->isChecked() ? 2 : ui_->Radio2->isChecked() ? 1 : 0;
  condition.Path = ui_->Radio3->isChecked() ? S(ui_->Edit5->text()) : "";
  condition.Negated = (loop ? ui_->CheckNegaceCyklu : ui_->CheckNegace)->isChecked();
  condition.MaxPasses = ui_->SpinOpakovatCyklus->value();
  condition.StoreIn(p);
}

// The kind's fields through the command table; fields the dialog does not show keep their
// loaded values.
void TFormPrikaz::StoreKindControls(TPrikaz& p) const {
  switch (p.Kind) {
    case pk_Download: {
      // p already holds the texts of Edit2 and Edit3, so only the flag is left to set.
      TFileParams file = TFileParams::From(p);
      file.Flag = ui_->CheckPrepisovat->isChecked();
      file.StoreIn(p);
      break;
    }
    case pk_Upload:
      // Upload has its own two path fields, so its values replace what came from Edit2 and Edit3.
      TFileParams{S(ui_->EditZdrojLokal->text()), S(ui_->EditCilFTP->text()),
                  ui_->CheckSmazatSoubor->isChecked()}
          .StoreIn(p);
      break;
    case pk_Link:
      TLinkParams{S(ui_->EditOdkaz->text()), S(ui_->Edit8->text()), S(ui_->EditSaveAs->text())}
          .StoreIn(p);
      break;
    case pk_EndCondition:
    case pk_EndLoop:
      // An end marker carries no text, so the general fields' contents are removed.
      p.Strings[0].clear();
      p.Strings[1].clear();
      break;
    case pk_Dial:
      // Cleared because it still holds the text of Edit3, which a dial command does not use.
      p.Strings[1].clear();
      TDialParams{S(ui_->ComboProfily->currentText()), ui_->SpinOpakovat->value()}.StoreIn(p);
      break;
    case pk_IniWrite: {
      // Starts from the command's present values and replaces only the fields the dialog shows.
      TIniWriteParams ini = TIniWriteParams::From(p);
      ini.File = S(ui_->EditIniSoubor->text());
      ini.Section = S(ui_->EditSekce->text());
      ini.Key = S(ui_->EditPromenna->text());
      ini.Value = S(ui_->EditHodnota->text());
      ini.UseTime = ui_->RadioCasIni->isChecked();
      ini.StoreIn(p);
      break;
    }
    case pk_DeleteFile:
      p.Strings[1].clear();
      TDeleteFileParams{S(ui_->EditSoubor->text())}.StoreIn(p);
      break;
    case pk_BatchUpload:
      TListParams{S(ui_->Edit4->text()), S(ui_->Edit6->text()), ui_->CheckRenameBatch->isChecked(),
                  !ui_->CheckCryptingDisabled->isChecked()}
          .StoreIn(p);
      break;
    default:
      break;
  }
}

void TFormPrikaz::ConnectBrowseButtons() {
  const struct {
    QPushButton* button;
    QLineEdit* edit;
    const char* filter;
    const char* suffix;
  } buttons[] = {
      {ui_->Button1, ui_->Edit3, "*.*", ""},
      {ui_->Button2, ui_->EditIniSoubor, "*.ini", "ini"},
      {ui_->Button3, ui_->Edit5, "*.*", ""},
      {ui_->Button4, ui_->EditZdrojLokal, "*.*", ""},
      {ui_->Button6, ui_->EditSoubor, "*.*", ""},
      {ui_->Button7, ui_->Edit4, "*.txt", ""},
      {ui_->Button8, ui_->Edit6, "*.txt", ""},
  };
  for (const auto& b : buttons) {
    QLineEdit* edit = b.edit;
    const QString filter = b.filter, suffix = b.suffix;
    connect(b.button, &QPushButton::clicked, this,
            [this, edit, filter, suffix] { Browse(edit, filter, suffix); });
  }
  connect(ui_->ButtonSaveAs, &QPushButton::clicked, this, [this] { BrowseAnswerFile(); });
}

void TFormPrikaz::Browse(QLineEdit* edit, const QString& filter, const QString& suffix) {
  QFileDialog od1(this, "Otevřít soubor");
  od1.setOption(QFileDialog::DontUseNativeDialog);
  // AnyFile also accepts a name that does not exist yet, as a download target may not.
  od1.setFileMode(QFileDialog::AnyFile);
  od1.setNameFilter(filter);
  // With "ini" a typed "shop" becomes "shop.ini"; an empty suffix adds nothing.
  od1.setDefaultSuffix(suffix);
  // The field's present text decides the start folder. Without the callback the dialog opens in
  // its own default folder.
  if (BrowseFolder) od1.setDirectory(BrowseFolder(edit->text()));
  // A cancel leaves the field as it was, and the list is tested because first() needs at least one
  // entry.
  if (od1.exec() == QDialog::Accepted && !od1.selectedFiles().isEmpty())
    edit->setText(od1.selectedFiles().first());
}

// A field that names a folder starts the chooser there; otherwise it starts where an answer file
// was last chosen, and the first time in the shop's workspace, where its data are.
QString TFormPrikaz::AnswerStartFolder() const {
  const QString text = ui_->EditSaveAs->text();
  const bool namesFolder = text.contains('\\') || text.contains('/');
  if (namesFolder && BrowseFolder) return BrowseFolder(text);
  if (!answerFolder_.isEmpty() && QFileInfo(answerFolder_).isDir()) return answerFolder_;
  const QString workspace = Workspace ? Workspace() : QString();
  if (!workspace.isEmpty()) return workspace;
  return BrowseFolder ? BrowseFolder(QString()) : QString();
}

// The field takes the chosen file's full path: the run saves a bare name beside the program and
// does not replace "<workspace>" in this field, so only the full path keeps the folder chosen.
void TFormPrikaz::BrowseAnswerFile() {
  QFileDialog dialog(this, "Uložit jako");
  PrepareFileDialog(dialog, {"Všechny soubory (*)"}, QString());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Every run replaces the answer's file; asking about it now would only mislead.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDirectory(AnswerStartFolder());
  const QString text = ui_->EditSaveAs->text();
  if (!text.isEmpty() && !text.contains('\\') && !text.contains('/')) dialog.selectFile(text);
  const QString file = ExecFileDialog(dialog);
  if (file.isEmpty()) return;
  answerFolder_ = QFileInfo(file).absolutePath();
  ui_->EditSaveAs->setText(file);
}
