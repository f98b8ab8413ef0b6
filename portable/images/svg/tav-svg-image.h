// tav-svg-image.h: `TavSVGImage`, one SVG document, rasterised at any
// size.
//
// The UI's image object keeps one for icons given as SVG files or text and
// rasterises it again whenever it needs a new size. The document is parsed
// and drawn by librsvg through cairo; this class adds the checks around it
// and reports failures in the system's form. It lives in a library of its
// own, `tav_images_svg`, which only user-interface programs link.
//
// Sizes: the document's size in pixels (`GetViewBoxWidth`, ...Height) is
// its width and height attributes converted at the DPI given at
// construction (every caller uses 72), else its viewBox, else 0. A
// rasterisation draws that size times the scale factor from the top left
// corner of the target, clipped to the target.
//
// Output: 4 bytes per pixel, red, green, blue, alpha in memory order,
// straight (not premultiplied) alpha; pixels the document leaves are 0.
//
// Usage:
//   TavSVGImage svg(72);
//   if (!svg.Load(sText, err, sErr)) ...
//   const float fScale = 32 / svg.GetViewBoxWidth();
//   std::vector<uint32_t> buf(32 * 32);
//   if (!svg.Rasterize(32, 32, fScale, buf.data(), err, sErr)) ...
//
// Thread-safety: none; an image belongs to one thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

struct _RsvgHandle;

class TavSVGImage {
 public:
  // Nothing loaded; `fDpi` converts physical units (in, mm, pt) to pixels.
  explicit TavSVGImage(float fDpi) : m_fDpi(fDpi) {}
  ~TavSVGImage() { Init(); }
  TavSVGImage(const TavSVGImage&) = delete;
  TavSVGImage& operator=(const TavSVGImage&) = delete;

  // Drops the document held, if any.
  void Init();
  // Reads the whole stream (until its end, kind 19) and loads it as text.
  // Failure: a null stream gives kind 6 and "NULL in stream"; a read that
  // fails otherwise gives the stream's error and text (nothing is loaded
  // then, the document held before stays); else as `Load` from text.
  bool Load(TavStream* pStream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Parses the SVG text (UTF-8); the document held before is dropped first,
  // also when this one fails. Failure: kind 6 and "failed to parse SVG"
  // for text that is not a well-formed SVG document, empty text included;
  // nothing is held then.
  bool Load(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Draws the document into `pBuffer` (`nWidth` × `nHeight` words, cleared
  // first) at `fScale` times its size. Failure, kind 6, checked in this
  // order: "NULL image" (nothing loaded), "bad target width" (below 1),
  // "bad target height", "NULL target buffer", "bad scale factor" (not a
  // positive number), "failed to create rasterizer" (cairo refuses the
  // size: above 32767 pixels a side), "failed to render SVG: ..." with
  // librsvg's reason. The buffer is unspecified after a failure past the
  // checks.
  bool Rasterize(int nWidth, int nHeight, float fScale, uint32_t* pBuffer, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
  // The document's size in pixels (see above); 0 when nothing is loaded.
  float GetViewBoxWidth() const;
  float GetViewBoxHeight() const;

 private:
  // The width and height in pixels; false when the document states none.
  bool Size(double& fWidth, double& fHeight) const;

  float m_fDpi;                     // fixed at construction
  _RsvgHandle* m_pImage = nullptr;  // the parsed document, owned; null when none
};
