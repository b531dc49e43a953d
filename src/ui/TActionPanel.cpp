/*
 * Keeps the panel's height in step with its text. The text and state setters change a label and
 * then call UpdateHeight, which places the children and fixes the height. DescriptionTextHeight
 * measures the wrapped text, and grownHeight_ holds the result with its margins, so it must be
 * brought up to date before UpdateHeight reads it. A new height can lead back through resizeEvent,
 * which measures again.
 */
#include "ui/TActionPanel.h"

#include <QFontMetrics>

#include "ui_TActionPanel.h"

TActionPanel::TActionPanel(QWidget* parent) : QFrame(parent), ui_(new Ui::TActionPanel) {
  ui_->setupUi(this);
  ui_->FProgressLabel->setVisible(false);
  setFixedHeight(kMinimumHeight);
}

// Defined here because deleting ui_ needs the complete Ui::TActionPanel, which the header only
// declares.
TActionPanel::~TActionPanel() = default;

QPixmap TActionPanel::Picture() const {
  return ui_->FImage->pixmap();
}

void TActionPanel::SetPicture(const QPixmap& picture) {
  ui_->FImage->setPixmap(picture);
}

QString TActionPanel::Description() const {
  return ui_->FDescriptionLabel->text();
}

void TActionPanel::SetDescription(const QString& text) {
  ui_->FDescriptionLabel->setText(text);
  // The panel grows to the wrapped text; it never shrinks here.
  grownHeight_ = std::max(grownHeight_, DescriptionTextHeight() + 2 * kDescriptionTop);
  UpdateHeight();
}

QString TActionPanel::ProgressMessage() const {
  return ui_->FProgressLabel->text();
}

void TActionPanel::SetProgressMessage(const QString& text) {
  if (text == ui_->FProgressLabel->text()) return;
  ui_->FProgressLabel->setText(text);
  ui_->FProgressLabel->setVisible(!text.isEmpty());
  UpdateHeight();
}

void TActionPanel::SetState(TActionState state) {
  state_ = state;
  if (images_) {
    // A state with value n takes picture n - 1, so value 2 shows images_->at(1). None, or a list
    // that is too short, gives an empty pixmap.
    const int index = static_cast<int>(state) - 1;
    SetPicture(state != TActionState::None && index < images_->size() ? images_->at(index)
                                                                      : QPixmap());
  }
  QFont font = ui_->FDescriptionLabel->font();
  font.setBold(state == TActionState::Executing || state == TActionState::Success ||
               state == TActionState::Fail);
  ui_->FDescriptionLabel->setFont(font);
  // The panel's own palette is never changed: it keeps the system's colours to pick from.
  const QColor text = palette().color(
      state == TActionState::Skipped ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
  // From here the local palette hides the method palette(), so the text colour has to be read
  // before.
  QPalette palette = ui_->FDescriptionLabel->palette();
  // Without a colour group this sets all groups, which is why DescriptionGreyed can compare the
  // Active colours.
  palette.setColor(QPalette::WindowText, text);
  ui_->FDescriptionLabel->setPalette(palette);
  // Bold text is wider and may wrap onto another line.
  grownHeight_ = std::max(grownHeight_, DescriptionTextHeight() + 2 * kDescriptionTop);
  UpdateHeight();
}

bool TActionPanel::DescriptionBold() const {
  return ui_->FDescriptionLabel->font().bold();
}

bool TActionPanel::DescriptionGreyed() const {
  const QPalette p = ui_->FDescriptionLabel->palette();
  return p.color(QPalette::Active, QPalette::WindowText) !=
         palette().color(QPalette::Active, QPalette::WindowText);
}

int TActionPanel::DescriptionTextHeight() const {
  // Must equal the label's width in PlaceChildren, 172 in a panel of 200, or the measured lines
  // would differ from the drawn ones.
  const int width = std::max(1, this->width() - kDescriptionLeft - 4);
  const QFontMetrics metrics(ui_->FDescriptionLabel->font());
  const QRect r = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                       ui_->FDescriptionLabel->text());
  // At least 24 - 8 = 16, which keeps grownHeight_ from falling below kMinimumHeight.
  return std::max(r.height(), kMinimumHeight - 2 * kDescriptionTop);
}

int TActionPanel::ProgressTop() const {
  return grownHeight_ - kDescriptionTop + 8;
}

void TActionPanel::UpdateHeight() {
  const int progressHeight = QFontMetrics(ui_->FProgressLabel->font()).height() + 2;
  const int height =
      ui_->FProgressLabel->isVisible() ? ProgressTop() + progressHeight + 4 : grownHeight_;
  PlaceChildren();
  // Setting the height can call resizeEvent and so this method again; the comparison ends that
  // chain once the height fits.
  if (height != this->height()) setFixedHeight(height);
}

void TActionPanel::PlaceChildren() {
  const int descriptionHeight = grownHeight_ - 2 * kDescriptionTop;
  ui_->FDescriptionLabel->setGeometry(kDescriptionLeft, kDescriptionTop,
                                      width() - kDescriptionTop - kDescriptionLeft,
                                      descriptionHeight);
  const int progressHeight = QFontMetrics(ui_->FProgressLabel->font()).height() + 2;
  ui_->FProgressLabel->setGeometry(kProgressLeft, ProgressTop(),
                                   width() - kDescriptionTop - kProgressLeft, progressHeight);
  ui_->FImage->setGeometry(0, kDescriptionTop, 16, 16);
}

void TActionPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The description wraps anew in the new width: more lines or fewer. (While the list is first
  // laid out the panel passes through narrow widths that must not leave it tall.)
  grownHeight_ = DescriptionTextHeight() + 2 * kDescriptionTop;
  UpdateHeight();
}
