#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TFormSelectProfil;
}

// Asks which dial-up profile to dial when the script names none or one that does not exist.
class TFormSelectProfil : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSelectProfil(QWidget* parent = nullptr);
  ~TFormSelectProfil() override;

  // The profiles offered, none of them chosen.
  void SetEntries(const QStringList& entries);
  // The index of the chosen profile, or -1 when the dialog was cancelled or none was chosen.
  int Choose(const QStringList& entries);
  QString ChosenText() const;

 private:
  std::unique_ptr<Ui::TFormSelectProfil> ui_;
};
