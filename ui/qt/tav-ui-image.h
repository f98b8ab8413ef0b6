// tav-ui-image.h: `CTavUIQtImage`, the toolkit's image on Qt: a `QImage`,
// a `QCursor`, or both, and optionally a parsed SVG document from which it
// makes its `QImage` on demand, at the size it is drawn and at the
// application's device pixel ratio.
//
// Made from a resource path or name (an SVG file, an absolute image file,
// or an image of the resources folder), a numeric id (three cursor ids,
// a system-image loader the program installs, or the resource manager's
// image-id translator), an existing `QImage`, or SVG text. Loading never
// fails loudly: what yields nothing leaves an empty image, which draws
// nothing (`Draw` false) and has a zero size. SVG parser and rasteriser
// errors are dropped.
//
// Rasterisation happens only when the drawn size in points changes.
// Main (GUI) thread only.
#pragma once

#include <QCursor>
#include <QImage>
#include <optional>

#include "portable/core/tav-auto-ptr.h"
#include "portable/images/svg/tav-svg-image.h"
#include "ui/core/tav-ui-geometry.h"
#include "ui/core/tav-ui-resources.h"

class QPainter;

class CTavUIQtImage : public CTavUIImage {
 public:
  // The cursor ids.
  static constexpr unsigned kCursorResizeLeftRight = 32645;
  static constexpr unsigned kCursorOpenHand = 32649;
  static constexpr unsigned kCursorPointingHand = 32650;
  // Fit-to-width scale mode of `SetSVGScaleMode`.
  static constexpr int kScaleFitWidth = -3;

  using LoadSysImageFn = QImage (*)(unsigned int nId);

  CTavUIQtImage() = default;
  // An SVG file (case-insensitive ".svg") rasterised at the size (0 by 0:
  // its own), else what the resource manager finds for the name, else for
  // "vertical" and "horizontal" a resize cursor. An empty path gives an
  // empty image after a soft assertion. The flag has no effect here.
  CTavUIQtImage(const TAV::CStringT<char>& sResourcePath, int nWidth, int nHeight,
                bool bFlag = false);
  // `LoadFromResource` for the id and size.
  CTavUIQtImage(unsigned nId, int nWidth, int nHeight, bool bFlag = false);
  // Keeps `image`.
  explicit CTavUIQtImage(const QImage& image);
  // Shares the other's image and cursor and copies its scale modes; the
  // copy has no SVG source, so it keeps the other's last raster.
  CTavUIQtImage(const CTavUIQtImage& other);
  // Replaces image, cursor and scale modes; keeps this image's SVG source.
  CTavUIQtImage& operator=(const CTavUIQtImage& other);

  static CTavUIQtImage* CursorHand();
  static CTavUIQtImage* CursorPointingHand();
  // Installs the system-image loader (a null function is a fatal caller
  // error).
  static void SetLoadSysImageFn(LoadSysImageFn pfn);

  // Cursor ids need `pCursor`, other ids `pImage` (system loader, then the
  // resource manager). True when something was stored.
  static bool LoadFromResource(unsigned nId, QImage* pImage, std::optional<QCursor>* pCursor,
                               int nWidth, int nHeight);
  // Loads an SVG file as the source and rasterises it; false for another
  // suffix, an unreadable file or a failed rasterisation.
  bool LoadFromFile(const TAV::CStringT<char>& sPath, int nWidth, int nHeight);

  // Replaces the SVG source by the document in `sText`; on failure there
  // is none. The current raster stays until the next rasterisation.
  void SetSourceSVG(const TAV::CStringT<char>& sText);
  // Rasterises at the size in points; remembered on success.
  void SetSizeSVG(int nWidth, int nHeight);
  void SetSVGScaleMode(int nWidthMode, int nHeightMode);
  // Rasterises the source so the view box fits the size with its aspect,
  // from the top left (fit-to-width mode: fills the width, cut below).
  // False without a source or for an empty size; the image stays then.
  bool RasterizeSVG(int nWidth, int nHeight);
  bool HasSVGSource() const { return m_spSVG != nullptr; }

  // Draws into `rect` (rasterising the source first when its size
  // changed); false without an image.
  bool Draw(const TavRect& rect, QPainter& painter);

  const QImage& GetImage() const { return m_image; }
  // Replaces the image; the cursor stays.
  void SetImage(const QImage& image);
  // The cursor; made from the image (hot spot at the top left) when there
  // is none yet, and kept. Null when there is neither.
  const QCursor* GetCursor();
  // The size in points (device-independent), zero without an image.
  TavSize GetSize() const;
  TAV::CStringT<char16_t> ToString() const override;

 private:
  QImage m_image;                          // null when there is none
  std::optional<QCursor> m_cursor;         // empty when there is none
  TAV::CTavAutoPtr<TavSVGImage> m_spSVG;   // the parsed SVG source, or null
  int m_nRasterWidth = 0;                  // points of the last rasterisation
  int m_nRasterHeight = 0;
  int m_nWidthScaleMode = -1;
  int m_nHeightScaleMode = -1;             // stored; rasterisation reads the width mode
};
