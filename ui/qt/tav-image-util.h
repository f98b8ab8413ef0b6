// tav-image-util.h: choosing the representation of an image for a size.
//
// An image may come in several representations (an icon's pixmaps, the
// same drawing at 1x and 2x). `TavBestRepresentationForSize` picks the one
// to draw at a size in points: among those whose pixels cover the size at
// the pixel ratio, the smallest; when none covers it, the largest. Ties
// keep the earlier one; null images are passed over. The chosen image's
// `deviceIndependentSize` is the size it draws at.
//
// Main (GUI) thread, like the widgets that draw the images.
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QSizeF>

// Null when there is no image that is not null.
const QImage* TavBestRepresentationForSize(const QList<QImage>& reps, const QSizeF& size,
                                           qreal dPixelRatio = 1.0);
// The icon's pixmaps of its available sizes, as images; a null image for
// an icon without any.
QImage TavBestRepresentationForSize(const QIcon& icon, const QSizeF& size, qreal dPixelRatio = 1.0);
