#include "ui/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <exception>

#include "app/access.h"
#include "app/program.h"
#include "platform/paths.h"

QString WorkspaceFolder(const TProgram& program) {
  if (program.WorkspacePath.empty()) return {};
  try {
    const QString folder =
        QString::fromStdString(NativePath(ResolvePath(program, program.WorkspacePath)));
    return QFileInfo(folder).isDir() ? folder : QString();
  } catch (const std::exception&) {
    return {};  // a drive this machine does not map
  }
}

QString TDialogFolders::Start() const {
  if (!last_.isEmpty() && QFileInfo(last_).isDir()) return last_;
  const QString workspace = WorkspaceFolder(program_);
  return workspace.isEmpty() ? QString::fromStdString(ProgramFolder()) : workspace;
}

void TDialogFolders::Used(const QString& file) {
  if (!file.isEmpty()) last_ = QFileInfo(file).absolutePath();
}

void PrepareFileDialog(QFileDialog& dialog, const QStringList& filters, const QString& suffix) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());
  dialog.setDefaultSuffix(suffix);
}

namespace {

void CloseCompletions(QFileDialog& dialog) {
  for (QCompleter* completer : dialog.findChildren<QCompleter*>())
    if (completer->popup()) completer->popup()->hide();
}

}  // namespace

QString ExecFileDialog(QFileDialog& dialog) {
  QObject::connect(&dialog, &QDialog::finished, &dialog, [&dialog] { CloseCompletions(dialog); });
  const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  CloseCompletions(dialog);
  return ok ? dialog.selectedFiles().first() : QString();
}
