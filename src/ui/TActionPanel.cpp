/*
 * Sizes one progress panel to the text it shows. The texts and figures live in the child widgets,
 * and the getters read them back from there. Setters that can change the space needed end in
 * UpdateHeight, which lays the children out from top to bottom and fixes the panel's height to the
 * result. grownHeight_ ties the steps together: it is the height of the description block, and the
 * progress message takes its position from it. A resize measures that block afresh, because a new
 * width changes the wrapping.
 */
#include "ui/TActionPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "ui_TActionPanel.h"

TActionPanel::TActionPanel(QWidget* parent) : QFrame(parent), ui_(new Ui::TActionPanel) {
  ui_->setupUi(this);
  ui_->FProgressLabel->setVisible(false);
  ui_->FFiguresBar->setVisible(false);
  ui_->FFiguresLabel->setVisible(false);
  setFixedHeight(kMinimumHeight);
}

// Defaulted here because the header only declares Ui::TActionPanel, and unique_ptr needs the
// complete type to delete it.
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
  // Runs before the comparison below, so figures still showing are cleared even when the message
  // was already empty.
  if (text.isEmpty()) SetFigures({});
  if (text == ui_->FProgressLabel->text()) return;
  ui_->FProgressLabel->setText(text);
  ui_->FProgressLabel->setVisible(!text.isEmpty());
  UpdateHeight();
}

TPanelFigures TActionPanel::Figures() const {
  TPanelFigures f;
  // isVisibleTo tells whether the bar would show along with the panel, so the answer holds while
  // the window itself is hidden. A hidden bar reads as no text and 0, which matches default
  // figures.
  if (ui_->FFiguresBar->isVisibleTo(this)) {
    f.BarText = ui_->FFiguresBar->text();
    f.BarPerMille = ui_->FFiguresBar->value();
  }
  f.Line = ui_->FFiguresLabel->text();
  return f;
}

void TActionPanel::SetFigures(const TPanelFigures& f) {
  if (f == Figures()) return;
  QProgressBar& bar = *ui_->FFiguresBar;
  bar.setFormat(f.BarText);  // "55 %", "3/40": none of the bar's placeholders
  bar.setValue(std::clamp(f.BarPerMille, 0, bar.maximum()));
  bar.setVisible(!f.BarText.isEmpty());
  ui_->FFiguresLabel->setText(f.Line);
  ui_->FFiguresLabel->setVisible(!f.Line.isEmpty());
  UpdateHeight();
}

void TActionPanel::SetState(TActionState state) {
  state_ = state;
  if (images_) {
    // The picture at index i belongs to the state with value i + 1. None, or a state past the end
    // of the list, clears the picture.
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
  // From here on the name palette means this local copy and hides the method, so the panel's
  // colour has to be read above.
  QPalette palette = ui_->FDescriptionLabel->palette();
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
  // SetState writes WindowText for all colour groups at once, so comparing the Active group is
  // enough.
  const QPalette p = ui_->FDescriptionLabel->palette();
  return p.color(QPalette::Active, QPalette::WindowText) !=
         palette().color(QPalette::Active, QPalette::WindowText);
}

int TActionPanel::DescriptionTextHeight() const {
  // Must stay the width PlaceChildren gives the label, or the measured wrapping would differ from
  // the drawn one.
  const int width = std::max(1, this->width() - kDescriptionLeft - 4);
  const QFontMetrics metrics(ui_->FDescriptionLabel->font());
  const QRect r = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                       ui_->FDescriptionLabel->text());
  // Never less than 24 - 2 * 4 = 16, so a one-line description keeps grownHeight_ at 24 or more.
  return std::max(r.height(), kMinimumHeight - 2 * kDescriptionTop);
}

int TActionPanel::ProgressTop() const {
  // With grownHeight_ at 24 the description ends at y 20 and the message starts at 28, 8 pixels
  // lower.
  return grownHeight_ - kDescriptionTop + 8;
}

void TActionPanel::UpdateHeight() {
  const int bottom = PlaceChildren();
  const int height = bottom > 0 ? bottom + 4 : grownHeight_;
  // A changed height comes back through resizeEvent, which calls this method again. The comparison
  // ends that cycle once the height fits.
  if (height != this->height()) setFixedHeight(height);
}

int TActionPanel::LabelHeight(const QLabel& label, int width) {
  // One line at least, and every line of the wrapped text.
  return std::max(QFontMetrics(label.font()).height() + 2, label.heightForWidth(width));
}

int TActionPanel::PlaceChildren() {
  const int descriptionHeight = grownHeight_ - 2 * kDescriptionTop;
  ui_->FDescriptionLabel->setGeometry(kDescriptionLeft, kDescriptionTop,
                                      width() - kDescriptionTop - kDescriptionLeft,
                                      descriptionHeight);
  ui_->FImage->setGeometry(0, kDescriptionTop, 16, 16);
  QLabel& progress = *ui_->FProgressLabel;
  const int progressWidth = std::max(1, width() - kDescriptionTop - kProgressLeft);
  progress.setGeometry(kProgressLeft, ProgressTop(), progressWidth,
                       LabelHeight(progress, progressWidth));
  // 0 cannot be mistaken for a real bottom, since the message starts at 28 or lower.
  if (!progress.isVisibleTo(this)) return 0;
  return PlaceFigures(progress.geometry().bottom() + 1 + kFiguresGap);
}

int TActionPanel::WidestPiece(const QLabel& label) {
  const QFontMetrics metrics(label.font());
  int widest = 0;
  // Only the plain space splits, so words joined by a no-break space count as one piece. Empty
  // text gives 0 and always fits.
  for (const QString& piece : label.text().split(' ', Qt::SkipEmptyParts))
    widest = std::max(widest, metrics.horizontalAdvance(piece));
  return widest;
}

int TActionPanel::PlaceFigures(int top) {
  QProgressBar& bar = *ui_->FFiguresBar;
  QLabel& line = *ui_->FFiguresLabel;
  const bool barShown = bar.isVisibleTo(this);
  const int lineHeight = QFontMetrics(line.font()).height() + 2;
  const int right = width() - kDescriptionTop;
  bar.setGeometry(kProgressLeft, top, kBarWidth, lineHeight);
  // Beside the bar while the widest piece fits there, under it in a narrow window.
  int left = barShown ? kProgressLeft + kBarWidth + kBarToFigures : kProgressLeft;
  int lineTop = top;
  // In a panel 300 wide the line starts at 48 + 72 + 6 = 126 and has 296 - 126 = 170 pixels. A
  // wider piece sends it to the next row, where it starts at 48 and has 248.
  if (barShown && WidestPiece(line) > right - left) {
    left = kProgressLeft;
    lineTop = top + lineHeight + kFiguresGap;
  }
  const int lineWidth = std::max(1, right - left);
  line.setGeometry(left, lineTop, lineWidth, LabelHeight(line, lineWidth));
  int bottom = top - kFiguresGap;  // nothing below the message
  if (barShown) bottom = bar.geometry().bottom() + 1;
  // The line may wrap and end below the bar beside it, so the lower of the two bottoms counts.
  if (line.isVisibleTo(this)) bottom = std::max(bottom, line.geometry().bottom() + 1);
  return bottom;
}

void TActionPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The description wraps anew in the new width: more lines or fewer. (While the list is first
  // laid out the panel passes through narrow widths that must not leave it tall.)
  grownHeight_ = DescriptionTextHeight() + 2 * kDescriptionTop;
  UpdateHeight();
}
