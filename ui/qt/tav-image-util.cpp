// tav-image-util.cpp: the representation of an image for a size.
#include "ui/qt/tav-image-util.h"

#include <cmath>

namespace {
qint64 Area(const QSize& s) { return static_cast<qint64>(s.width()) * s.height(); }
}  // namespace

const QImage* TavBestRepresentationForSize(const QList<QImage>& reps, const QSizeF& size,
                                           qreal dPixelRatio) {
  const int nNeedW = static_cast<int>(std::ceil(size.width() * dPixelRatio));
  const int nNeedH = static_cast<int>(std::ceil(size.height() * dPixelRatio));
  const QImage* pCovering = nullptr;  // the smallest that covers the size
  const QImage* pLargest = nullptr;
  for (const QImage& image : reps) {
    if (image.isNull()) continue;
    const QSize px = image.size();
    if (px.width() >= nNeedW && px.height() >= nNeedH &&
        (pCovering == nullptr || Area(px) < Area(pCovering->size()))) {
      pCovering = &image;
    }
    if (pLargest == nullptr || Area(px) > Area(pLargest->size())) pLargest = &image;
  }
  return pCovering != nullptr ? pCovering : pLargest;
}

QImage TavBestRepresentationForSize(const QIcon& icon, const QSizeF& size, qreal dPixelRatio) {
  QList<QImage> reps;
  for (const QSize& s : icon.availableSizes()) reps.append(icon.pixmap(s).toImage());
  const QImage* pBest = TavBestRepresentationForSize(reps, size, dPixelRatio);
  return pBest != nullptr ? *pBest : QImage();
}
