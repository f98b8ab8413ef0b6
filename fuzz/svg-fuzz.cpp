// svg-fuzz.cpp: fuzzes the SVG image with the input as a document's text:
// `TavSVGImage::Load`, its size, and one rasterisation into a small
// target at the scale that fits the document into it (or 1 when the
// document states no size), the way the UI draws an icon.
//
// Checks (violations trap): a refused document is kind 6 with "failed to
// parse SVG" and leaves nothing loaded (size 0, "NULL image"); a loaded
// document's size is a number that is not negative; a rasterisation
// either succeeds or fails with kind 6 and a "failed to render SVG: "
// text; after a success every pixel that is fully transparent is 0 in all
// four bytes (straight alpha), and nothing is written outside the target
// (the sanitizers, with a guard word after it).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "portable/images/svg/tav-svg-image.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

constexpr int kSide = 24;
constexpr uint32_t kGuard = 0xA5C3E10Fu;

}  // namespace

// Text is drawn through the font configuration and cairo's font
// machinery, which keep caches (fonts, scaled fonts, glyph patterns) for
// the process's life and never free them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libcairo.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  TavSVGImage svg(72);
  CStr sText;
  sText.Append(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  TavTermErr err = TavTErr_None;
  CStr sErr;
  std::vector<uint32_t> buf(kSide * kSide + 1, 0);
  buf[kSide * kSide] = kGuard;
  if (!svg.Load(sText, err, sErr)) {
    Check(err == TavTErr_Failure);
    Check(std::strcmp(sErr.GetRawString(), "failed to parse SVG") == 0);
    Check(svg.GetViewBoxWidth() == 0 && svg.GetViewBoxHeight() == 0);
    err = TavTErr_None;
    Check(!svg.Rasterize(kSide, kSide, 1, buf.data(), err, sErr));
    Check(std::strcmp(sErr.GetRawString(), "NULL image") == 0);
    return 0;
  }
  const float fWidth = svg.GetViewBoxWidth(), fHeight = svg.GetViewBoxHeight();
  Check(!std::isnan(fWidth) && !std::isnan(fHeight) && fWidth >= 0 && fHeight >= 0);
  const float fLarger = fWidth > fHeight ? fWidth : fHeight;
  float fScale = fLarger > 0 && std::isfinite(fLarger) ? kSide / fLarger : 1;
  if (!(fScale > 0) || !std::isfinite(fScale)) fScale = 1;
  err = TavTErr_None;
  if (!svg.Rasterize(kSide, kSide, fScale, buf.data(), err, sErr)) {
    Check(err == TavTErr_Failure);
    Check(std::strncmp(sErr.GetRawString(), "failed to render SVG: ", 22) == 0);
  } else {
    for (int i = 0; i < kSide * kSide; i++) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(&buf[i]);
      if (p[3] == 0) Check(buf[i] == 0);
    }
  }
  Check(buf[kSide * kSide] == kGuard);
  return 0;
}
