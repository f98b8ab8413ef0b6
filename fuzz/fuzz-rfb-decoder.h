// fuzz-rfb-decoder.h: what the RFB decoder targets share. The input's
// first byte picks the pixel format (8, 16 or 32 bits), the next eight the
// rectangle (x, y, width, height, 16 bits each, big-endian, so that sizes
// past the frame buffer come up too); the rest is the server's data,
// decoded rectangle after rectangle into a 64 by 48 frame buffer until a
// rectangle fails or the data runs out (the zlib streams of ZRLE and Tight
// go on from rectangle to rectangle).
//
// Besides the sanitizers: a decoder never writes outside the rectangle it
// decodes (every pixel outside keeps its sentinel value), a failure
// carries a text, and a rectangle that does not fit the buffer fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rfb/rfb-decoders.h"

namespace zemo_fuzz {

inline void RfbCheck(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

template <typename D>
int FuzzRfbDecoder(const uint8_t* data, size_t size) {
  if (size < 9 || size > 1 << 20) return 0;
  static const PixelFormat kFormats[3] = {PixelFormat::make256Color(), PixelFormat::makeHighColor(),
                                          PixelFormat::makeTrueColor()};
  const PixelFormat pf = kFormats[data[0] % 3];
  auto u16 = [&](size_t at) { return uint16_t(data[at] << 8 | data[at + 1]); };
  const TAV_VNC::Rect r(u16(1), u16(3), int32_t(u16(1)) + u16(5), int32_t(u16(3)) + u16(7));
  FrameBuffer fb;
  fb.setProperties(TAV_VNC::Dimension(64, 48), pf);
  memset(fb.getBuffer(), 0xA5, fb.getBufferSize());
  TAV_VNC::LogWriter log;
  D decoder(&log);
  TAV_VNC::MemoryInputStream mem(data + 9, size - 9);
  TAV_VNC::RfbInputGate in(&mem);
  for (int i = 0; i < 64; ++i) {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    const bool ok = decoder.readRectangle(&in, &fb, r, err, sErr);
    const uint32_t bpp = fb.getBytesPerPixel();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) continue;
        const uint8_t* p = fb.getBufferPtr(x, y);
        for (uint32_t b = 0; b < bpp; ++b) RfbCheck(p[b] == 0xA5);
      }
    if (!ok) {
      RfbCheck(!sErr.IsEmpty());
      break;
    }
    // CopyRect reads only its source position; the others draw in place
    // (an empty rectangle draws nothing, wherever it lies).
    if (decoder.getCode() != kEncCopyRect && !r.isEmpty()) RfbCheck(fb.containsRect(r));
  }
  return 0;
}

}  // namespace zemo_fuzz
