/*
 * Edits a private copy of the options record in a modal dialog. Execute copies the caller's record
 * in, FormShow puts it into the controls, and ReadControls brings the controls back before either
 * OK or the save button uses the copy. Only OK writes to the caller's record; the save button
 * passes the copy to a callback and leaves the dialog open.
 */
#include "ui/TFormVolitelne.h"

#include <QFileDialog>

#include "ui_TFormVolitelne.h"
#include "util/cp1250.h"

namespace {

// The options record keeps at most this many single-byte characters of a text.
constexpr size_t kMaxOptionText = 255;

std::string Cut(const QString& text) {
  // The limit is applied in the single-byte encoding, so the cut can't split a character: 300
  // letters "ř" take 600 bytes in UTF-8 but 300 here, and 255 whole letters remain.
  const std::string bytes = Utf8ToCp1250(text.toStdString());
  return Cp1250ToUtf8(bytes.substr(0, kMaxOptionText));
}

}  // namespace

TFormVolitelne::TFormVolitelne(QWidget* parent) : QDialog(parent), ui_(new Ui::TFormVolitelne) {
  ui_->setupUi(this);
  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] {
    // The controls must be read before accept ends exec, because Execute then copies Options out
    // at once.
    ReadControls();
    accept();
  });
  connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Browse(ui_->EditSoubor); });
  connect(ui_->Button3, &QPushButton::clicked, this, [this] { Browse(ui_->EditLogFile); });
}

TFormVolitelne::~TFormVolitelne() = default;

bool TFormVolitelne::Execute(TOptions& options) {
  Options = options;
  FormShow();
  if (exec() != QDialog::Accepted) return false;
  options = Options;
  return true;
}

void TFormVolitelne::FormShow() {
  ui_->Checkukladat->setChecked(Options.SaveOnExit);
  ui_->EditSoubor->setText(QString::fromStdString(Options.StartFile));
  ui_->CheckBox1->setChecked(Options.OpenAtStart);
  ui_->EditLogFile->setText(QString::fromStdString(Options.LogFile));
  ui_->CheckUkladatLog->setChecked(Options.SaveLog);
  ui_->SpinConnections->setValue(Options.Connections);
}

void TFormVolitelne::ReadControls() {
  Options.OpenAtStart = ui_->CheckBox1->isChecked();
  Options.StartFile = Cut(ui_->EditSoubor->text());
  Options.SaveOnExit = ui_->Checkukladat->isChecked();
  Options.SaveLog = ui_->CheckUkladatLog->isChecked();
  Options.LogFile = Cut(ui_->EditLogFile->text());
  Options.Connections = ui_->SpinConnections->value();
}

void TFormVolitelne::Button2Click() {
  ReadControls();
  if (SaveNow) SaveNow(Options);
}

void TFormVolitelne::Browse(QLineEdit* edit) {
  QFileDialog od1(this, "Zvolte soubor", BrowseFolder);
  od1.setOption(QFileDialog::DontUseNativeDialog);
  // Accepts a name that does not exist yet, such as a log still to be created.
  od1.setFileMode(QFileDialog::AnyFile);
  od1.setDefaultSuffix("osf");
  if (od1.exec() == QDialog::Accepted && !od1.selectedFiles().isEmpty())
    edit->setText(od1.selectedFiles().first());
}
