#include "ui/gui_start.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <algorithm>

#include "app/stop_signals.h"

namespace {

// Qt calls its cancel button "Zrušit" in Czech; the program's own dialogs say "Storno", and a
// message box or file dialog should not say it otherwise. Installed after Qt's catalogue, it is
// asked first.
class TProgramWords : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    (void)disambiguation;
    (void)n;
    if (qstrcmp(sourceText, "Cancel") == 0 &&
        (qstrcmp(context, "QPlatformTheme") == 0 || qstrcmp(context, "QDialogButtonBox") == 0))
      return QStringLiteral("Storno");
    return {};
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

bool LoadCzechQtTranslations(QApplication& app) {
  // Owned by the application, which keeps using them until it ends.
  auto* translator = new QTranslator(&app);
  // "qt_cs" gathers the catalogues of Qt's modules (qtbase_cs holds the dialogs and buttons).
  if (!translator->load(QLocale(QLocale::Czech), "qt", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  if (!QApplication::installTranslator(translator)) return false;
  return QApplication::installTranslator(new TProgramWords(&app));
}

QRect PlaceOnScreen(const QRect& window, const QRect& available) {
  if (available.isEmpty()) return window;
  QRect placed(window.topLeft(), window.size().boundedTo(available.size()));
  placed.moveLeft(
      std::clamp(placed.left(), available.left(), available.right() - placed.width() + 1));
  placed.moveTop(
      std::clamp(placed.top(), available.top(), available.bottom() - placed.height() + 1));
  return placed;
}

void KeepOnScreen(QWidget& window) {
  QScreen* screen = QGuiApplication::screenAt(window.geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The frame is what must be seen; move() places it, resize() sizes what is inside it.
  const QRect frame = window.frameGeometry();
  const QRect placed = PlaceOnScreen(frame, screen->availableGeometry());
  if (placed.size() != frame.size()) window.resize(window.size() - (frame.size() - placed.size()));
  if (placed.topLeft() != frame.topLeft()) window.move(placed.topLeft());
}

void WatchStopSignals(QObject& owner, std::function<void()> onStop) {
  auto* timer = new QTimer(&owner);
  QObject::connect(timer, &QTimer::timeout, [onStop = std::move(onStop)] {
    if (StopSignalReceived()) onStop();
  });
  timer->start(kStopSignalPollMs);
}

void AnswerModalAsEscape() {
  QWidget* modal = QApplication::activeModalWidget();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    if (QAbstractButton* escape = box->escapeButton())
      escape->click();
    else
      box->reject();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  }
}
