/*
 * Runs a modal choice from a list and turns the outcome into an index into that list.
 */
#include "ui/TFormSelectProfil.h"

#include "ui_TFormSelectProfil.h"

TFormSelectProfil::TFormSelectProfil(QWidget* parent)
    : QDialog(parent), ui_(new Ui::TFormSelectProfil) {
  ui_->setupUi(this);
  setFixedSize(size());
}

TFormSelectProfil::~TFormSelectProfil() = default;

void TFormSelectProfil::SetEntries(const QStringList& entries) {
  ui_->ComboProfily->clear();
  ui_->ComboProfily->addItems(entries);
  // Filling an emptied combo box selects its first entry; resetting to -1 lets Choose tell OK
  // without a pick from a pick.
  ui_->ComboProfily->setCurrentIndex(-1);
}

QString TFormSelectProfil::ChosenText() const {
  return ui_->ComboProfily->currentText();
}

int TFormSelectProfil::Choose(const QStringList& entries) {
  SetEntries(entries);
  if (exec() != QDialog::Accepted || ChosenText().isEmpty()) return -1;
  return ui_->ComboProfily->currentIndex();
}
