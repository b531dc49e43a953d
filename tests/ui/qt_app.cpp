/*
 * Creates the test process's single Qt application on first use and saves window pictures under
 * the build folder.
 */
#include "qt_app.h"

#include <QDir>
#include <QPixmap>
#include <cstdlib>

QApplication& TestApp() {
  // QApplication keeps referring to argc and argv for as long as it lives, so they are static.
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Never destroyed: tearing Qt down among the other statics at exit crashes.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::string SaveScreenshot(QWidget& window, const std::string& name) {
  const QString folder = QString(TRANZO_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  const QString file = folder + "/" + QString::fromStdString(name) + ".png";
  window.grab().save(file);
  return file.toStdString();
}
