#pragma once

#include <QList>
#include <QPixmap>

// The pictures of the progress window, drawn here rather than shipped as image files.

// The panels' state pictures, 16 x 16, in image-list order: 0 a clock (running), 1 a green
// check mark (succeeded), 2 a yellow warning triangle with a red exclamation mark (failed).
QList<QPixmap> StatePictures();

// The turning globe shown while a script runs: seven frames, 32 x 32.
QList<QPixmap> GlobeFrames();
