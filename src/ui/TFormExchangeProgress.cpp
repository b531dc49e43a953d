#include "ui/TFormExchangeProgress.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "app/transfer_figures.h"
#include "script/command_table.h"
#include "ui/state_pictures.h"
#include "ui_TFormExchangeProgress.h"
#include "util/secret_mask.h"

namespace {

constexpr int kFrameMilliseconds = 500;
const char* const kStopQuestion = "Opravdu přerušit probíhající výměnu dat?";

// A piece of the figures kept on one line: "10.6 MiB" never wraps between number and unit.
QString Unbroken(const std::string& piece) {
  return QString::fromStdString(piece).replace(' ', QChar(0x00A0));
}

int PerMille(long long value, long long total) {
  if (total <= 0) return 0;
  return static_cast<int>(std::clamp(static_cast<double>(value) * 1000.0 / total, 0.0, 1000.0));
}

}  // namespace

TFormExchangeProgress::TFormExchangeProgress(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui_(new Ui::TFormExchangeProgress),
      ImageList1(StatePictures()),
      globe_(GlobeFrames()) {
  ui_->setupUi(this);
  setMinimumSize(kMinWidth, kMinHeight);
  setMaximumSize(kMaxWidth, kMaxHeight);

  panelList_ = new QWidget;
  auto* layout = new QVBoxLayout(panelList_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The stretch stays last and takes the spare height, which keeps the panels together at the top.
  layout->addStretch(1);
  ui_->sbActions->setWidget(panelList_);
  ui_->sbActions->verticalScrollBar()->setTracking(true);

  ui_->AnimPanel1->setVisible(false);
  ui_->AnimImage1->setPixmap(globe_.value(0));
  ui_->btnClose->setVisible(false);
  animation_.setInterval(kFrameMilliseconds);
  connect(&animation_, &QTimer::timeout, this, &TFormExchangeProgress::NextFrame);
  connect(ui_->BtnStop, &QPushButton::clicked, this, &TFormExchangeProgress::BtnStopClick);
  connect(ui_->btnClose, &QPushButton::clicked, this, &TFormExchangeProgress::btnCloseClick);
}

TFormExchangeProgress::~TFormExchangeProgress() = default;

void TFormExchangeProgress::ClearPanels() {
  for (TActionPanel* panel : panels_) delete panel;
  panels_.clear();
  currentGroup_ = -1;
  batchLine_ = {};
}

void TFormExchangeProgress::BuildPanels(const QStringList& descriptions) {
  // Measured before the window is resized: the space from the top of the Close button to the
  // window's lower edge.
  const int bottom = height() - ui_->btnClose->y();
  ClearPanels();
  auto* layout = static_cast<QVBoxLayout*>(panelList_->layout());
  // The viewport is laid out only once shown; the scroll box itself has its width already.
  const int width = ui_->sbActions->contentsRect().width();
  for (int i = 0; i < descriptions.size(); ++i) {
    auto* panel = new TActionPanel(panelList_);
    panel->setObjectName(QString("ActionPanel%1").arg(i + 1));
    // Has to come before SetDescription, which measures the wrapped text in the panel's current
    // width; the total below relies on these heights.
    panel->resize(width, panel->height());  // the description wraps in the list's width
    panel->SetImageList(&ImageList1);
    panel->SetDescription(descriptions[i]);
    panel->SetState(UiHost::PanelState::None);
    // Inserts before the stretch, so the panels keep the order of the descriptions.
    layout->insertWidget(layout->count() - 1, panel);
    panels_.append(panel);
  }
  int total = 0;
  for (const TActionPanel* panel : panels_) total += panel->height();
  // Room for every panel; the size limits cap the window and longer lists scroll.
  resize(this->width(), ui_->gb1->y() + bottom + ui_->sbActions->y() + total + 54);
}

void TFormExchangeProgress::SetTitle(const QString& text) {
  ui_->gb1->setTitle(text);
}

void TFormExchangeProgress::StartRun() {
  for (TActionPanel* panel : panels_) panel->SetState(UiHost::PanelState::None);
  frame_ = 0;
  ui_->AnimImage1->setPixmap(globe_.value(0));
  animation_.start();
  ui_->AnimPanel1->setVisible(true);
  ui_->AnimPanel1->raise();
  ui_->BtnStop->setVisible(true);
  // BtnStopClick disables the button, so each run has to enable it again.
  ui_->BtnStop->setEnabled(true);
  ui_->btnClose->setVisible(false);
}

void TFormExchangeProgress::EndRun() {
  animation_.stop();
  ui_->AnimPanel1->setVisible(false);
  ui_->btnClose->setVisible(true);
  ui_->BtnStop->setVisible(false);
}

void TFormExchangeProgress::SetCurrentGroup(int index) {
  if (index != currentGroup_ && panels_.value(currentGroup_))
    panels_[currentGroup_]->SetProgressMessage({});
  if (index != currentGroup_) batchLine_ = {};
  currentGroup_ = index;
  if (TActionPanel* panel = panels_.value(index)) {
    panel->SetProgressMessage({});
    panelList_->layout()->activate();
    ui_->sbActions->ensureWidgetVisible(panel, 0, 0);
    panel->SetState(UiHost::PanelState::Executing);
  }
}

void TFormExchangeProgress::SetPanelState(int index, UiHost::PanelState state) {
  if (TActionPanel* panel = panels_.value(index)) panel->SetState(state);
}

void TFormExchangeProgress::SetProgressText(const QString& text) {
  TActionPanel* panel = panels_.value(currentGroup_);
  if (!panel) return;
  const int before = panel->height();
  panel->SetProgressMessage(text);
  panel->SetFigures({});  // a text of its own is not about the last transfer's figures
  KeepInView(panel, before);
}

void TFormExchangeProgress::OnRunEvent(const TRunEvent& event) {
  if (const auto* progress = std::get_if<TRunProgress>(&event)) ShowTransferProgress(*progress);
}

void TFormExchangeProgress::ShowTransferProgress(const TRunProgress& progress) {
  TActionPanel* panel = panels_.value(currentGroup_);
  if (!panel) return;
  // A name as the script wrote it may be an address with its password, which the window leaves
  // out as the log does.
  TRunProgress shown = progress;
  shown.File = MaskSecrets(progress.File);
  // Also a report not shown starts the file's clock: an upload's first block has no text.
  const TPanelFigures figures = FiguresOf(shown, ShownFileName(shown.File));
  const QString text = QString::fromStdString(ProgressText(shown));
  if (text.isEmpty()) return;
  const int before = panel->height();
  panel->SetProgressMessage(text);
  panel->SetFigures(figures);
  KeepInView(panel, before);
}

TPanelFigures TFormExchangeProgress::FiguresOf(const TRunProgress& p, const std::string& file) {
  if (p.Kind != TProgressKind::BatchLine) return ByteFiguresOf(p, file);
  batchLine_ = p;
  batchFile_ = file;
  return {QString::fromStdString(BatchPositionOf(p)), PerMille(p.Done, p.Total), {}};
}

TPanelFigures TFormExchangeProgress::ByteFiguresOf(const TRunProgress& p, const std::string& file) {
  const auto now = Clock ? Clock() : std::chrono::steady_clock::now();
  if (file != transfer_.file || p.Done < transfer_.value) transfer_ = {file, p.Done, now};
  const double seconds = std::chrono::duration<double>(now - transfer_.at).count();
  const TTransferFigures f = TransferFiguresOf(p, transfer_.value, seconds);
  QStringList pieces;
  if (batchLine_.Done > 0 && batchFile_ == file) pieces << Unbroken(BatchPositionOf(batchLine_));
  pieces << Unbroken(f.Total.empty() ? f.Done : f.Done + " z " + f.Total);
  if (!f.Rate.empty()) pieces << Unbroken(f.Rate);
  if (!f.Left.empty()) pieces << Unbroken("zbývá " + f.Left);
  return {QString::fromStdString(f.PercentText), PerMille(p.Done, p.Total), pieces.join("  ")};
}

void TFormExchangeProgress::KeepInView(TActionPanel* panel, int heightBefore) {
  if (panel->height() == heightBefore) return;
  // As when the panels were built: the window takes the room they need up to its size limit,
  // and only past it does the list scroll. It never shrinks back during a run, so that a text
  // wrapping onto one line fewer does not make it jump.
  int total = 0;
  for (const TActionPanel* p : panels_) total += p->height();
  const int missing = total - ui_->sbActions->viewport()->height();
  if (missing > 0 && height() < maximumHeight())
    resize(width(), std::min(maximumHeight(), height() + missing));
  panelList_->layout()->activate();
  // The scroll box learns the list's new height from a posted layout request; its range must
  // cover the grown panel before the panel can be scrolled to.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ui_->sbActions->ensureWidgetVisible(panel, 0, 0);
}

bool TFormExchangeProgress::PanelInView(int index) const {
  const TActionPanel* panel = panels_.value(index);
  if (!panel) return false;
  // The panel's position within the visible part. At y = 72 with the bar at 48 it is 24, so a
  // panel of height 24 just fits a viewport of 48.
  const int top = panel->y() - ui_->sbActions->verticalScrollBar()->value();
  return top >= 0 && top + panel->height() <= ui_->sbActions->viewport()->height();
}

bool TFormExchangeProgress::AskStop() {
  // A ConfirmStop callback, if set, answers in place of the message box.
  if (ConfirmStop) return ConfirmStop();
  QMessageBox box(QMessageBox::Warning, kRunMessageCaption, kStopQuestion,
                  QMessageBox::Yes | QMessageBox::No, this);
  return box.exec() == QMessageBox::Yes;
}

void TFormExchangeProgress::BtnStopClick() {
  if (!AskStop()) return;
  if (OnStopRequested) OnStopRequested();
  // The run is not ended here, only asked to stop. The disabled button prevents a second request
  // until the next StartRun.
  ui_->BtnStop->setEnabled(false);
}

void TFormExchangeProgress::btnCloseClick() {
  hide();
}

void TFormExchangeProgress::NextFrame() {
  // Without pictures the remainder below would divide by zero.
  if (globe_.isEmpty()) return;
  frame_ = (frame_ + 1) % globe_.size();
  ui_->AnimImage1->setPixmap(globe_[frame_]);
}

void TFormExchangeProgress::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
  // The panels wrap anew at the new width, which moves the current one as much as a text of
  // its own does; no report may follow to bring it back (the user dragged the border, or the
  // window system answered a resize late).
  if (TActionPanel* panel = panels_.value(currentGroup_)) {
    panelList_->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ui_->sbActions->ensureWidgetVisible(panel, 0, 0);
  }
}

void TFormExchangeProgress::FormResize() {
  QGroupBox* gb1 = ui_->gb1;
  QScrollArea* sb = ui_->sbActions;
  QPushButton* close = ui_->btnClose;
  // The order matters: the scroll box takes its size from the group box, and the button its place
  // from the group box's lower edge. The 16 pixels are 4 above the button and 12 below it.
  gb1->resize(width() - 2 * gb1->x(), height() - gb1->y() - close->height() - 16);
  sb->resize(gb1->width() - 2 * sb->x(), gb1->height() - sb->y() - 4);
  // QRect's bottom() is the last row inside, hence the + 1. With height 400, gb1 at y = 8 and a
  // button 25 high, the box ends before 359 and the button starts at 363.
  close->move(width() - gb1->x() - close->width(), gb1->geometry().bottom() + 1 + 4);
  // Both buttons share one place, since StartRun and EndRun show just one of them.
  ui_->BtnStop->move(close->pos());
  // The globe sits on the group box's right border.
  ui_->AnimPanel1->move(gb1->geometry().right() + 1 - ui_->AnimPanel1->width() / 2,
                        ui_->AnimPanel1->y());
}
