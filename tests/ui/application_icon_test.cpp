#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include "qt_app.h"
#include "ui/gui_program.h"

namespace {

// The windows show the installed icon's own pictures, not a scaled stand-in.
TEST(ApplicationIcon, HoldsEveryInstalledSize) {
  TestApp();
  const QIcon icon = ApplicationIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    const QImage picture = icon.pixmap(size, size).toImage();
    // The tile is opaque in the middle and clear at the corner, as the SVG draws it.
    EXPECT_EQ(qAlpha(picture.pixel(size / 2, size / 2)), 255) << size;
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << size;
  }
}

}  // namespace
