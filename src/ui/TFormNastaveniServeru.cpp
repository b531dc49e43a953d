/*
 * Moves the connection settings between a TSoubor and the dialog's controls, one modal round at a
 * time. Execute fills the controls, runs the dialog and copies them back only after OK. The
 * AccessLoaded flag steers both directions: it decides which controls can be edited on the way in
 * and which fields are written on the way out.
 */
#include "ui/TFormNastaveniServeru.h"

#include "ui_TFormNastaveniServeru.h"

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string S(const QLineEdit* edit) {
  return edit->text().toStdString();
}

}  // namespace

TFormNastaveniServeru::TFormNastaveniServeru(QWidget* parent)
    : QDialog(parent), ui_(new Ui::TFormNastaveniServeru) {
  ui_->setupUi(this);
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFormNastaveniServeru::~TFormNastaveniServeru() = default;

bool TFormNastaveniServeru::Execute(TSoubor& soubor) {
  FormShow(soubor);
  ui_->EditServer->setFocus();
  // Storno or closing the window leaves here, before anything has been written to soubor.
  if (exec() != QDialog::Accepted) return false;
  StoreInto(soubor);
  return true;
}

// While the shop's own files supply the connection, what they say is shown but cannot be
// changed here: a change would be saved nowhere and undone by the next load.
void TFormNastaveniServeru::ShowShopValuesFixed(bool fixed) {
  // EditLokalniCesta is left out on purpose: StoreInto takes the local folder even when the rest
  // is fixed, so it must stay editable.
  for (QLineEdit* edit :
       {ui_->EditServer, ui_->EditVzdalenaCesta, ui_->EditFTPServer, ui_->EditFTPCesta,
        ui_->EditJmeno, ui_->EditHeslo, ui_->EditProxy, ui_->EditPortHTTP, ui_->EditPortFTP}) {
    edit->setReadOnly(fixed);
    QPalette palette = edit->palette();
    // The colour comes from the dialog's palette, not the edit's own, so a later call with fixed
    // false gets the normal background back.
    palette.setColor(QPalette::Base, fixed ? this->palette().color(QPalette::Window)
                                           : this->palette().color(QPalette::Base));
    edit->setPalette(palette);
  }
  ui_->CheckProxy->setEnabled(!fixed);
  ui_->CheckPasv->setEnabled(!fixed);
  ui_->LabelShopFiles->setVisible(fixed);
}

void TFormNastaveniServeru::FormShow(const TSoubor& s) {
  ShowShopValuesFixed(s.AccessLoaded);
  ui_->EditServer->setText(Q(s.Server));
  ui_->EditVzdalenaCesta->setText(Q(s.RemotePath));
  ui_->EditFTPServer->setText(Q(s.FTPServer));
  ui_->EditFTPCesta->setText(Q(s.FTPRemotePath));
  ui_->EditLokalniCesta->setText(Q(s.LocalPath));
  ui_->EditJmeno->setText(Q(s.UserName));
  ui_->EditHeslo->setText(Q(s.Password));
  ui_->CheckProxy->setChecked(s.UseProxy);
  ui_->EditProxy->setText(Q(s.Proxy));
  ui_->EditPortHTTP->setText(Q(s.HTTPPort));
  ui_->EditPortFTP->setText(Q(s.FTPPort));
  ui_->CheckPasv->setChecked(s.Passive);
}

void TFormNastaveniServeru::StoreInto(TSoubor& s) const {
  // Must test the same flag as FormShow, so that exactly the fields left editable are stored.
  if (s.AccessLoaded) {
    // The local folder is the script's own: it is used and saved with the script.
    s.LocalPath = s.ScriptOwn.LocalPath = S(ui_->EditLokalniCesta);
    return;
  }
  s.Server = S(ui_->EditServer);
  s.RemotePath = S(ui_->EditVzdalenaCesta);
  s.FTPServer = S(ui_->EditFTPServer);
  s.FTPRemotePath = S(ui_->EditFTPCesta);
  s.LocalPath = S(ui_->EditLokalniCesta);
  s.UserName = S(ui_->EditJmeno);
  s.Password = S(ui_->EditHeslo);
  s.UseProxy = ui_->CheckProxy->isChecked();
  s.Proxy = S(ui_->EditProxy);
  // Ports are kept as text, so they go back as typed, with no number parsed; an emptied field
  // stores an empty string.
  s.HTTPPort = S(ui_->EditPortHTTP);
  s.FTPPort = S(ui_->EditPortFTP);
  s.Passive = ui_->CheckPasv->isChecked();
}
