#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "app/options.h"

namespace Ui {
class TFormVolitelne;
}

// The program's own options: the file to open at start, saving the settings at exit, and the
// exchange log's file, the connections of a batch. It edits its own copy of the options; "Uložit"
// hands the copy over and writes the settings files at once, while the dialog stays open.
class TFormVolitelne : public QDialog {
  Q_OBJECT

 public:
  explicit TFormVolitelne(QWidget* parent = nullptr);
  ~TFormVolitelne() override;

  // The dialog's copy of the options record.
  TOptions Options;

  // "Uložit": takes the options and writes the settings files (errors reach the caller).
  std::function<void(const TOptions& options)> SaveNow;
  // The folder the browse buttons start in (the program's folder).
  QString BrowseFolder;

  // Shows the dialog modally with options loaded; on OK options receives the dialog's copy.
  // True for OK.
  bool Execute(TOptions& options);

  void FormShow();
  // The controls read into the dialog's copy; texts longer than 255 bytes once encoded are cut.
  void ReadControls();
  void Button2Click();

 private:
  void Browse(class QLineEdit* edit);

  std::unique_ptr<Ui::TFormVolitelne> ui_;
};
