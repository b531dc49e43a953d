#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TFormPrihlaseni;
}

// The network login of a dial-up entry that has no stored password: a name and the password
// typed twice.
class TFormPrihlaseni : public QDialog {
  Q_OBJECT

 public:
  explicit TFormPrihlaseni(QWidget* parent = nullptr);
  ~TFormPrihlaseni() override;

  // Shows the dialog with the given name and password. Afterwards both hold what was typed,
  // whatever the outcome; true only for OK with a password that is not empty and was typed
  // the same twice.
  bool QueryLogin(std::string& userName, std::string& password);

 private:
  std::unique_ptr<Ui::TFormPrihlaseni> ui_;
};
