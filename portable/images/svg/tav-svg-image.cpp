// tav-svg-image.cpp: SVG through librsvg and cairo.
//
// librsvg draws into a cairo image surface laid over the caller's buffer;
// cairo's pixels are premultiplied native-endian words (alpha on top), so
// each is turned into straight red, green, blue, alpha bytes afterwards,
// in place.
#include "portable/images/svg/tav-svg-image.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>

namespace {

bool Fail(TavTermErr& err, TAV::CStringT<char>& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// Premultiplied ARGB words to straight RGBA bytes, in place.
void ToStraightRgba(uint32_t* pPixels, size_t nCount) {
  for (size_t i = 0; i < nCount; i++) {
    const uint32_t w = pPixels[i];
    const uint32_t a = w >> 24;
    unsigned char* p = reinterpret_cast<unsigned char*>(pPixels + i);
    if (a == 0) {
      std::memset(p, 0, 4);
      continue;
    }
    const uint32_t c[3] = {(w >> 16) & 255, (w >> 8) & 255, w & 255};
    for (int k = 0; k < 3; k++) {
      const uint32_t v = (c[k] * 255 + a / 2) / a;
      p[k] = static_cast<unsigned char>(v > 255 ? 255 : v);
    }
    p[3] = static_cast<unsigned char>(a);
  }
}

}  // namespace

void TavSVGImage::Init() {
  if (m_pImage != nullptr) g_object_unref(m_pImage);
  m_pImage = nullptr;
}

bool TavSVGImage::Load(TavStream* pStream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (pStream == nullptr) return Fail(err, sErr, "NULL in stream");
  TAV::CStringT<char> sText;
  unsigned char ch;
  while (pStream->GetChar(ch, err, sErr)) sText.AppendChar(static_cast<char>(ch));
  if (err != TavTErr_EndOfData) return false;
  err = TavTErr_None;
  return Load(sText, err, sErr);
}

bool TavSVGImage::Load(const TAV::CStringT<char>& sText, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  Init();
  if (sText.IsEmpty()) return Fail(err, sErr, "failed to parse SVG");
  GError* pError = nullptr;
  RsvgHandle* pHandle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(sText.GetRawString()),
                                static_cast<gsize>(sText.GetLength()), &pError);
  if (pError != nullptr) g_error_free(pError);
  if (pHandle == nullptr) return Fail(err, sErr, "failed to parse SVG");
  rsvg_handle_set_dpi(pHandle, m_fDpi);
  m_pImage = pHandle;
  return true;
}

bool TavSVGImage::Size(double& fWidth, double& fHeight) const {
  fWidth = fHeight = 0;
  if (m_pImage == nullptr) return false;
  if (rsvg_handle_get_intrinsic_size_in_pixels(m_pImage, &fWidth, &fHeight)) return true;
  gboolean bHasWidth, bHasHeight, bHasViewBox;
  RsvgLength width, height;
  RsvgRectangle viewBox;
  rsvg_handle_get_intrinsic_dimensions(m_pImage, &bHasWidth, &width, &bHasHeight, &height,
                                       &bHasViewBox, &viewBox);
  if (!bHasViewBox) {
    fWidth = fHeight = 0;
    return false;
  }
  fWidth = viewBox.width;
  fHeight = viewBox.height;
  return true;
}

float TavSVGImage::GetViewBoxWidth() const {
  double fWidth, fHeight;
  Size(fWidth, fHeight);
  return static_cast<float>(fWidth);
}

float TavSVGImage::GetViewBoxHeight() const {
  double fWidth, fHeight;
  Size(fWidth, fHeight);
  return static_cast<float>(fHeight);
}

bool TavSVGImage::Rasterize(int nWidth, int nHeight, float fScale, uint32_t* pBuffer,
                            TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (m_pImage == nullptr) return Fail(err, sErr, "NULL image");
  if (nWidth < 1) return Fail(err, sErr, "bad target width");
  if (nHeight < 1) return Fail(err, sErr, "bad target height");
  if (pBuffer == nullptr) return Fail(err, sErr, "NULL target buffer");
  if (!(fScale > 0) || !std::isfinite(fScale)) return Fail(err, sErr, "bad scale factor");

  // Rows of whole words without padding: cairo's stride must be the width
  // in bytes (it is -1 for a width it refuses).
  const int nStride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, nWidth);
  if (nStride < 0 || nStride / 4 != nWidth) return Fail(err, sErr, "failed to create rasterizer");
  cairo_surface_t* pSurface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pBuffer), CAIRO_FORMAT_ARGB32, nWidth, nHeight, nStride);
  if (cairo_surface_status(pSurface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pSurface);
    return Fail(err, sErr, "failed to create rasterizer");
  }
  const size_t nPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
  std::memset(pBuffer, 0, nPixels * 4);
  cairo_t* pCairo = cairo_create(pSurface);
  cairo_scale(pCairo, fScale, fScale);
  // The document is laid out at its own size (or, stating none, the
  // target's), and the scale enlarges it.
  double fWidth, fHeight;
  if (!Size(fWidth, fHeight)) {
    fWidth = nWidth / fScale;
    fHeight = nHeight / fScale;
  } else if (!(fWidth > 0) || !(fHeight > 0)) {
    // A document of no area draws nothing; librsvg ends the whole program
    // when it lays a filter out on such a surface.
    cairo_destroy(pCairo);
    cairo_surface_destroy(pSurface);
    return true;
  }
  const RsvgRectangle viewport = {0, 0, fWidth, fHeight};
  GError* pError = nullptr;
  const bool bDrawn = rsvg_handle_render_document(m_pImage, pCairo, &viewport, &pError);
  const bool bCairoOk = cairo_status(pCairo) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(pCairo);
  cairo_surface_flush(pSurface);
  cairo_surface_destroy(pSurface);
  if (!bDrawn || !bCairoOk) {
    err = TavTErr_Failure;
    sErr.Format("failed to render SVG: %s", pError != nullptr ? pError->message : "cairo error");
    if (pError != nullptr) g_error_free(pError);
    return false;
  }
  ToStraightRgba(pBuffer, nPixels);
  return true;
}
