// tav-ui-image.cpp: image loading, SVG rasterisation, drawing and cursors.
#include "ui/qt/tav-ui-image.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <cstring>

#include "portable/files/tav-file-stream.h"
#include "portable/streams/tav-stream.h"
#include "ui/qt/tav-ui-resource-manager.h"

namespace {

// Turns files, resource names, ids and SVG text into a QImage or a cursor, and draws the image.
// All SVG output goes through RasterizeSVG, which replaces m_image only on success. Its callers
// then record the size in points in m_nRasterWidth and m_nRasterHeight, and Draw compares against
// that pair to decide whether to rasterise again, so zeroing the pair forces a new raster. The
// loader held here is shared by all images and is tried before the resource manager.
CTavUIQtImage::LoadSysImageFn g_pfLoadSysImage = nullptr;

// Without an application object the ratio is 1.0, one pixel per point.
double DevicePixelRatio() { return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0; }

bool EndsWithSvg(const TAV::CStringT<char>& s) {
  const int n = s.GetLength();
  // A shorter string would make the comparison below start before the first character. The bare
  // name ".svg" still passes.
  if (n < 4) return false;
  return strncasecmp(s.GetRawString() + n - 4, ".svg", 4) == 0;
}

std::optional<QCursor> CursorForId(unsigned nId) {
  switch (nId) {
    case CTavUIQtImage::kCursorResizeLeftRight: return QCursor(Qt::SizeHorCursor);
    case CTavUIQtImage::kCursorOpenHand: return QCursor(Qt::OpenHandCursor);
    case CTavUIQtImage::kCursorPointingHand: return QCursor(Qt::PointingHandCursor);
    default: return std::nullopt;
  }
}

}  // namespace

CTavUIQtImage::CTavUIQtImage(const TAV::CStringT<char>& sResourcePath, int nWidth, int nHeight,
                             bool) {
  // A missing name is a caller's slip, not a reason to end the program:
  // report it and give the empty image.
  TAV_ASSERT_EX(!sResourcePath.IsEmpty(), 0, "!resourcePath.IsEmpty()", 0);
  if (sResourcePath.IsEmpty()) return;
  // A path without the .svg suffix fails here at once and goes on to the resource manager, as does
  // an SVG file that cannot be loaded.
  if (LoadFromFile(sResourcePath, nWidth, nHeight)) return;
  m_image = CTavUIQtResourceManager::Get()->GetQImage(sResourcePath);
  if (!m_image.isNull()) return;
  // The names cross over: "vertical" gives the left-right resize cursor and "horizontal" the
  // up-down one.
  if (sResourcePath == "vertical") m_cursor = QCursor(Qt::SizeHorCursor);
  if (sResourcePath == "horizontal") m_cursor = QCursor(Qt::SizeVerCursor);
}

CTavUIQtImage::CTavUIQtImage(unsigned nId, int nWidth, int nHeight, bool) {
  LoadFromResource(nId, &m_image, &m_cursor, nWidth, nHeight);
}

CTavUIQtImage::CTavUIQtImage(const QImage& image) : m_image(image) {}

// The raster size is not copied and stays 0 by 0. That has no effect on drawing, because Draw
// looks at it only when there is an SVG source.
CTavUIQtImage::CTavUIQtImage(const CTavUIQtImage& other)
    : CTavUIImage(other),
      m_image(other.m_image),
      m_cursor(other.m_cursor),
      m_nWidthScaleMode(other.m_nWidthScaleMode),
      m_nHeightScaleMode(other.m_nHeightScaleMode) {}

CTavUIQtImage& CTavUIQtImage::operator=(const CTavUIQtImage& other) {
  if (this == &other) return *this;
  m_image = other.m_image;
  m_cursor = other.m_cursor;
  m_nWidthScaleMode = other.m_nWidthScaleMode;
  m_nHeightScaleMode = other.m_nHeightScaleMode;
  return *this;
}

// Made on the first call and shared by all callers. The object is static, so it must not be
// deleted or given to an owner that deletes its images, such as CTavUIImageButton.
CTavUIQtImage* CTavUIQtImage::CursorHand() {
  static CTavUIQtImage s_curHand(kCursorOpenHand, 0, 0);
  return &s_curHand;
}

CTavUIQtImage* CTavUIQtImage::CursorPointingHand() {
  static CTavUIQtImage s_curPointingHand(kCursorPointingHand, 0, 0);
  return &s_curPointingHand;
}

void CTavUIQtImage::SetLoadSysImageFn(LoadSysImageFn pfn) {
  TAV_ASSERT_EX(pfn != nullptr, 0, "pfLoadSysImage != NULL", 1);
  g_pfLoadSysImage = pfn;
}

bool CTavUIQtImage::LoadFromResource(unsigned nId, QImage* pImage,
                                     std::optional<QCursor>* pCursor, int nWidth, int nHeight) {
  // Both outputs are cleared first, so a failed load does not leave an earlier image or cursor
  // behind.
  if (pImage != nullptr) *pImage = QImage();
  if (pCursor != nullptr) pCursor->reset();
  if (std::optional<QCursor> cursor = CursorForId(nId)) {
    // A cursor id is settled here: without a place for the cursor the call fails instead of trying
    // the id as an image.
    if (pCursor == nullptr) return false;
    *pCursor = cursor;
    return true;
  }
  if (pImage == nullptr) return false;
  if (g_pfLoadSysImage != nullptr) *pImage = g_pfLoadSysImage(nId);
  // Only the resource manager is given the wanted size; the installed loader sees just the id.
  if (pImage->isNull()) *pImage = CTavUIQtResourceManager::Get()->GetQImage(nId, nWidth, nHeight);
  return !pImage->isNull();
}

bool CTavUIQtImage::LoadFromFile(const TAV::CStringT<char>& sPath, int nWidth, int nHeight) {
  if (sPath.IsEmpty() || !EndsWithSvg(sPath)) return false;
  m_spSVG.Free();
  m_spSVG.Attach(new TavSVGImage(72));
  TAV::CTavAutoPtr<TavStream> spStream;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!TavOpenFileRead(sPath, false, TAV::CStringT<char>(), spStream, err, sErr)) return false;
  if (!m_spSVG->Load(spStream, err, sErr)) return false;
  // Forgets the earlier size, so if the rasterisation below fails, the next Draw at a real size
  // tries again.
  m_nRasterWidth = m_nRasterHeight = 0;
  // The document's own size is used only when both values are 0, and it is cut to whole points:
  // 24.5 by 24.5 becomes 24 by 24. A single 0, as in 0 by 32, makes RasterizeSVG fail.
  if (nWidth == 0 && nHeight == 0) {
    nWidth = static_cast<int>(m_spSVG->GetViewBoxWidth());
    nHeight = static_cast<int>(m_spSVG->GetViewBoxHeight());
  }
  if (!RasterizeSVG(nWidth, nHeight)) return false;
  m_nRasterWidth = nWidth;
  m_nRasterHeight = nHeight;
  return true;
}

void CTavUIQtImage::SetSourceSVG(const TAV::CStringT<char>& sText) {
  m_spSVG.Free();
  // Declared before the stream, so the text is destroyed after the stream opened on it.
  TAV::CStringT<char> sCopy(sText);
  TAV::CTavAutoPtr<TavStream> spStream;
  TavOpenStrRead(sCopy, spStream);
  TAV::CTavAutoPtr<TavSVGImage> spSVG;
  spSVG.Attach(new TavSVGImage(72));
  TavTermErr err;
  TAV::CStringT<char> sErr;
  // The document is parsed into a local object and becomes the source only when that succeeds.
  if (!spSVG->Load(spStream, err, sErr)) return;
  m_spSVG.Attach(spSVG.Detach());
  // Makes the next Draw rasterise the new document even at an unchanged size.
  m_nRasterWidth = m_nRasterHeight = 0;
}

void CTavUIQtImage::SetSizeSVG(int nWidth, int nHeight) {
  if (!RasterizeSVG(nWidth, nHeight)) return;
  m_nRasterWidth = nWidth;
  m_nRasterHeight = nHeight;
}

void CTavUIQtImage::SetSVGScaleMode(int nWidthMode, int nHeightMode) {
  m_nWidthScaleMode = nWidthMode;
  m_nHeightScaleMode = nHeightMode;
}

// Sizes come in as points and are scaled to pixels. At a ratio of 2, 50 by 20 points gives 100 by
// 40 pixels. For a 24 by 24 view box, 100/40 = 2.5 exceeds 24/24 = 1, so the height decides: the
// scale is 40/24, about 1.67, and the picture is 40 pixels wide. In fit-to-width mode the scale is
// 100/24, about 4.17, and what falls below 40 pixels is cut.
bool CTavUIQtImage::RasterizeSVG(int nWidth, int nHeight) {
  if (m_spSVG == nullptr) return false;
  const double fRatio = DevicePixelRatio();
  const int nPixelWidth = static_cast<int>(nWidth * fRatio);
  const int nPixelHeight = static_cast<int>(nHeight * fRatio);
  // Tested after the conversion, so a size that truncates to no pixels is refused too.
  if (nPixelWidth <= 0 || nPixelHeight <= 0) return false;
  const float fBoxWidth = m_spSVG->GetViewBoxWidth();
  const float fBoxHeight = m_spSVG->GetViewBoxHeight();
  if (fBoxWidth <= 0 || fBoxHeight <= 0) return false;
  float fScale;
  if (m_nWidthScaleMode == kScaleFitWidth) {
    fScale = static_cast<float>(nPixelWidth) / fBoxWidth;
  } else if (static_cast<float>(nPixelWidth) / static_cast<float>(nPixelHeight) >
             fBoxWidth / fBoxHeight) {
    fScale = static_cast<float>(nPixelHeight) / fBoxHeight;
  } else {
    fScale = static_cast<float>(nPixelWidth) / fBoxWidth;
  }
  // The rasteriser writes straight-alpha RGBA in memory order, which is
  // what this format holds; the image owns its buffer.
  QImage raster(nPixelWidth, nPixelHeight, QImage::Format_RGBA8888);
  // Rasterize is given no row length, so the rows must follow each other without padding, at four
  // bytes a pixel.
  if (raster.isNull() || raster.bytesPerLine() != nPixelWidth * 4) return false;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!m_spSVG->Rasterize(nPixelWidth, nPixelHeight, fScale,
                          reinterpret_cast<uint32_t*>(raster.bits()), err, sErr))
    return false;
  // With the ratio set, the image measures in points again: 100 pixels at a ratio of 2 count as 50
  // in GetSize.
  raster.setDevicePixelRatio(fRatio);
  m_image = raster;
  return true;
}

bool CTavUIQtImage::Draw(const TavRect& rect, QPainter& painter) {
  const int nWidth = static_cast<int>(rect.width);
  const int nHeight = static_cast<int>(rect.height);
  // Whole points are compared, so a rect 20.5 wide uses the 20-point raster, stretched slightly by
  // drawImage. If rasterising fails, the previous image is drawn stretched to the rect, and since
  // the remembered size is unchanged the next call tries again.
  if (m_spSVG != nullptr &&
      (m_image.isNull() || nWidth != m_nRasterWidth || nHeight != m_nRasterHeight)) {
    if (RasterizeSVG(nWidth, nHeight)) {
      m_nRasterWidth = nWidth;
      m_nRasterHeight = nHeight;
    }
  }
  if (m_image.isNull()) return false;
  painter.drawImage(QRectF(rect.x, rect.y, rect.width, rect.height), m_image);
  return true;
}

void CTavUIQtImage::SetImage(const QImage& image) {
  // Equal cache keys mean that both already share the same pixel data, so there is nothing to
  // replace.
  if (image.cacheKey() != m_image.cacheKey()) m_image = image;
}

// The returned pointer refers to m_cursor inside this object, so it must not be used after the
// image is gone.
const QCursor* CTavUIQtImage::GetCursor() {
  if (!m_cursor && !m_image.isNull()) m_cursor = QCursor(QPixmap::fromImage(m_image), 0, 0);
  return m_cursor ? &*m_cursor : nullptr;
}

TavSize CTavUIQtImage::GetSize() const {
  if (m_image.isNull()) return TavSize();
  const QSizeF size = m_image.deviceIndependentSize();
  return TavSize::FromDoubles(size.width(), size.height());
}

TAV::CStringT<char16_t> CTavUIQtImage::ToString() const {
  const TavSize size = GetSize();
  TAV::CStringT<char16_t> s;
  s.Format(u"%dx%d", static_cast<int>(size.width), static_cast<int>(size.height));
  return s;
}
