/*
 * Asks for a user name and a password typed twice in a modal dialog, and returns both through the
 * caller's strings.
 */
#include "ui/TFormPrihlaseni.h"

#include "ui_TFormPrihlaseni.h"

TFormPrihlaseni::TFormPrihlaseni(QWidget* parent) : QDialog(parent), ui_(new Ui::TFormPrihlaseni) {
  ui_->setupUi(this);
}

TFormPrihlaseni::~TFormPrihlaseni() = default;

bool TFormPrihlaseni::QueryLogin(std::string& userName, std::string& password) {
  ui_->Edit1->setText(QString::fromStdString(userName));
  ui_->Edit2->setText(QString::fromStdString(password));
  // Both fields start with the given password, so OK without retyping passes the comparison.
  ui_->Edit3->setText(QString::fromStdString(password));
  ui_->Edit1->setFocus();
  const bool accepted = exec() == QDialog::Accepted;
  password = ui_->Edit2->text().toStdString();
  userName = ui_->Edit1->text().toStdString();
  // Compared before the fields are cleared below.
  const bool ok = accepted && !password.empty() && ui_->Edit2->text() == ui_->Edit3->text();
  // The typed password does not stay in the dialog's fields once it is handed over.
  ui_->Edit2->clear();
  ui_->Edit3->clear();
  return ok;
}
