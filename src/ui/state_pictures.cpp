/*
 * Paints small pixmaps with QPainter on transparent squares, so no image has to be loaded.
 * StatePictures returns three fixed pictures whose list order is their meaning to the caller.
 * GlobeFrames calls Globe with seven evenly spaced turns to make one looping animation.
 */
#include "ui/state_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace {

QPixmap Blank(int size) {
  QPixmap p(size, size);
  // A new QPixmap has undefined pixels, so it must be filled before anything is painted on it.
  p.fill(Qt::transparent);
  return p;
}

QPixmap Clock() {
  QPixmap p = Blank(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(40, 40, 40), 1.2));
  g.setBrush(QColor(255, 255, 240));
  g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  g.setPen(QPen(QColor(20, 20, 120), 1.6, Qt::SolidLine, Qt::RoundCap));
  g.drawLine(QPointF(8, 8), QPointF(8, 3.8));
  g.drawLine(QPointF(8, 8), QPointF(11, 9.5));
  return p;
}

QPixmap CheckMark() {
  QPixmap p = Blank(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(0, 140, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
  return p;
}

QPixmap WarningTriangle() {
  QPixmap p = Blank(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(120, 90, 0), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(QColor(255, 210, 0));
  g.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 14.5), QPointF(1, 14.5)}));
  g.setPen(QPen(QColor(210, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
  g.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
  g.drawPoint(QPointF(8, 12.3));
  return p;
}

// One view of the globe: the meridians and the land move by `turn` (0..1) of a revolution.
QPixmap Globe(double turn) {
  QPixmap p = Blank(32);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const QRectF ball(2, 2, 28, 28);
  QPainterPath clip;
  clip.addEllipse(ball);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(40, 110, 210));
  g.drawEllipse(ball);
  g.setClipPath(clip);
  g.setBrush(QColor(60, 160, 60));
  // The left edge runs from -8 to just under 32 while the ball spans 2 to 30, so the jump back to
  // the left happens outside the clip and is not seen.
  for (int i = 0; i < 3; ++i) {
    // Continents drift from left to right and come round again.
    const double x = std::fmod(turn + i / 3.0, 1.0) * 40 - 8;
    g.drawEllipse(QRectF(x, 6 + i * 7, 11 - i * 2, 7));
  }
  g.setBrush(Qt::NoBrush);
  g.setPen(QPen(QColor(220, 235, 255, 170), 0.8));
  for (int i = 0; i < 3; ++i) {
    const double phase = std::fmod(turn + i / 3.0, 1.0);
    // Half the meridian's width: 0 at phase 0, about 12.1 at 1/3 and the ball's full 14 at 1/2,
    // then narrowing again.
    const double half = 14 * std::sin(phase * M_PI);
    g.drawEllipse(QRectF(16 - half, 2, 2 * half, 28));
  }
  g.drawLine(QPointF(2, 16), QPointF(30, 16));
  g.setClipping(false);
  g.setPen(QPen(QColor(20, 50, 110), 1.0));
  g.drawEllipse(ball);
  return p;
}

}  // namespace

QList<QPixmap> StatePictures() {
  return {Clock(), CheckMark(), WarningTriangle()};
}

QList<QPixmap> GlobeFrames() {
  QList<QPixmap> frames;
  // The turns go from 0 to 6/7; a turn of 1 would repeat frame 0 and make the loop pause there.
  for (int i = 0; i < 7; ++i) frames.append(Globe(i / 7.0));
  return frames;
}
