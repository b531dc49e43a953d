#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class TProgram;

// The shop's workspace as a folder of this system; empty when the shop has none or it lies on
// a drive this machine does not map.
QString WorkspaceFolder(const TProgram& program);

// Where a file dialog starts: the folder a file was last chosen in, else the shop's workspace,
// else the program's folder (hidden under the user's data folder, so only as the last resort).
class TDialogFolders {
 public:
  explicit TDialogFolders(const TProgram& program) : program_(program) {}
  QString Start() const;
  void Used(const QString& file);

 private:
  const TProgram& program_;
  QString last_;
};

// Qt's own file dialog, the same on every desktop, with the program's filters; nothing is put
// into the name field (a filter typed there would be taken as part of the name).
void PrepareFileDialog(QFileDialog& dialog, const QStringList& filters, const QString& suffix);
// Shows the dialog modally and returns the file chosen, empty for Storno. The name field's
// completion list is closed with the dialog, so it cannot stay on screen and take the next
// click.
QString ExecFileDialog(QFileDialog& dialog);
