#pragma once

#include <QDialog>
#include <memory>

#include "script/soubor.h"

namespace Ui {
class TFormNastaveniServeru;
}

// The connection settings of the loaded script: servers, paths, FTP login, proxy and passive
// mode. Every show loads them afresh; OK lets the caller copy them back, Storno changes nothing.
class TFormNastaveniServeru : public QDialog {
  Q_OBJECT

 public:
  explicit TFormNastaveniServeru(QWidget* parent = nullptr);
  ~TFormNastaveniServeru() override;

  // Loads the controls from soubor, shows the dialog modally and, on OK, copies the twelve
  // values back into soubor (only the local folder when the shop's files supply the rest,
  // which are then shown read-only). True for OK.
  bool Execute(TSoubor& soubor);

  void FormShow(const TSoubor& soubor);
  // The controls' values written into soubor.
  void StoreInto(TSoubor& soubor) const;

 private:
  void ShowShopValuesFixed(bool fixed);

  std::unique_ptr<Ui::TFormNastaveniServeru> ui_;
};
