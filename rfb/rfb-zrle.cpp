// rfb-zrle.cpp: the ZRLE decoder.
//
// Each rectangle's zlib block is read whole from the message and inflated
// (the stream continues from rectangle to rectangle) into at most what its
// 64 by 64 tiles can take; the tiles are then decoded from memory, so a
// short block ends the rectangle with the memory stream's end-of-stream
// error and never reads past the data. Runs are bounded by their tile and
// palette indices by their palette.
#include <algorithm>
#include <cstring>

#include "rfb/rfb-decoders.h"

using TAV_VNC::Rect;
using CStr = TAV::CStringT<char>;

namespace {
bool Fail(TavTermErr& err, CStr& sErr, const char* psz) {
  err = TavTErr_Failure;
  sErr = psz;
  return false;
}

// The inflated data of one rectangle, read in place: running out is the
// memory stream's end-of-stream error.
struct CBytes {
  const uint8_t* p;
  const uint8_t* end;
  bool take(size_t n, const uint8_t*& at, TavTermErr& err, CStr& sErr) {
    if (size_t(end - p) < n) {
      err = TavTErr_Failure;
      sErr = "End of stream reached";
      return false;
    }
    at = p;
    p += n;
    return true;
  }
  bool byte(uint8_t& v, TavTermErr& err, CStr& sErr) {
    const uint8_t* at;
    if (!take(1, at, err, sErr)) return false;
    v = *at;
    return true;
  }
};

struct CPixelReader {
  CBytes* in;
  int size;
  bool high;
  uint32_t load(const uint8_t* b) const {
    if (size == 1) return b[0];
    if (size == 2) return uint32_t(b[0]) | uint32_t(b[1]) << 8;
    if (size == 4) return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (high) return uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
  }
  bool read(uint32_t& v, TavTermErr& err, CStr& sErr) const {
    const uint8_t* b;
    if (!in->take(size_t(size), b, err, sErr)) return false;
    v = load(b);
    return true;
  }
};

bool ReadRunLength(CBytes* in, uint64_t& n, TavTermErr& err, CStr& sErr) {
  n = 1;
  for (;;) {
    uint8_t b;
    if (!in->byte(b, err, sErr)) return false;
    n += b;
    if (b != 255) return true;
    // A run longer than any tile is a broken stream; stop counting there.
    if (n > 64 * 64 + 255) return true;
  }
}

// A tile's pixels written in order straight into the frame buffer's rows
// (pixels of type T): runs go on across the tile's rows.
template <typename T>
struct CTileOut {
  uint8_t* row;
  uint64_t stride;
  int32_t w;
  int32_t x = 0;
  T* rowAt(int32_t y) const { return reinterpret_cast<T*>(row + uint64_t(y) * stride); }
  void fill(uint32_t v, uint64_t n) {
    while (n) {
      const uint64_t k = std::min<uint64_t>(n, uint64_t(w - x));
      std::fill_n(reinterpret_cast<T*>(row) + x, k, T(v));
      n -= k;
      x += int32_t(k);
      if (x == w) {
        x = 0;
        row += stride;
      }
    }
  }
};

// Decodes one tile `t` (inside `fb`, checked by the caller) of subencoding
// `sub` into `fb`.
template <typename T>
bool DecodeTile(uint8_t sub, CBytes& typed, const CPixelReader& px, FrameBuffer* fb, const Rect& t,
                TavTermErr& err, CStr& sErr) {
  const int32_t w = int32_t(t.getWidth()), h = int32_t(t.getHeight());
  const size_t nPixels = size_t(w) * size_t(h);
  CTileOut<T> out{fb->getBufferPtr(t.left, t.top), fb->getBytesPerRow(), w};
  uint32_t palette[128] = {};
  if (sub == 0) {
    // The whole tile's pixels are taken at once and converted row by row.
    const uint8_t* b;
    if (!typed.take(nPixels * size_t(px.size), b, err, sErr)) return false;
    for (int32_t y = 0; y < h; ++y) {
      T* o = out.rowAt(y);
      if (px.size == 3 && !px.high)
        for (int32_t x = 0; x < w; ++x, b += 3)
          o[x] = T(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16);
      else
        for (int32_t x = 0; x < w; ++x, b += px.size) o[x] = T(px.load(b));
    }
  } else if (sub == 1) {
    uint32_t v;
    if (!px.read(v, err, sErr)) return false;
    fb->fillRect(t, v);
  } else if (sub <= 16) {
    for (int i = 0; i < sub; ++i)
      if (!px.read(palette[i], err, sErr)) return false;
    const int bits = sub == 2 ? 1 : sub <= 4 ? 2 : 4;
    for (int32_t y = 0; y < h; ++y) {
      T* o = out.rowAt(y);
      uint8_t byte = 0;
      int nLeft = 0;
      for (int32_t x = 0; x < w; ++x) {
        if (nLeft == 0) {
          if (!typed.byte(byte, err, sErr)) return false;
          nLeft = 8;
        }
        nLeft -= bits;
        const int idx = (byte >> nLeft) & ((1 << bits) - 1);
        o[x] = T(idx < sub ? palette[idx] : 0);
      }
    }
  } else if (sub < 128) {
    // Unused values: nothing is read, the tile is drawn black.
    fb->fillRect(t, 0);
  } else if (sub == 128) {
    for (size_t i = 0; i < nPixels;) {
      uint32_t v;
      uint64_t n;
      if (!px.read(v, err, sErr) || !ReadRunLength(&typed, n, err, sErr)) return false;
      if (n > nPixels - i)
        return Fail(err, sErr, "Bad data received from the server: ZRLE run length is too long in plain RLE tile.");
      out.fill(v, n);
      i += n;
    }
  } else if (sub == 129) {
    err = TavTErr_Failure;
    sErr.Format("Bad data received from the server: Unused ZRLE subencoding type (%d).", sub);
    return false;
  } else {
    const int nPalette = sub - 128;
    for (int i = 0; i < nPalette; ++i)
      if (!px.read(palette[i], err, sErr)) return false;
    for (size_t i = 0; i < nPixels;) {
      uint8_t b;
      if (!typed.byte(b, err, sErr)) return false;
      uint64_t n = 1;
      const int idx = b & 0x7F;
      if (b & 0x80) {
        if (!ReadRunLength(&typed, n, err, sErr)) return false;
        if (n > nPixels - i)
          return Fail(err, sErr, "Bad data received from the server: ZRLE run length is too long in palette RLE tile.");
      }
      out.fill(idx < nPalette ? palette[idx] : 0, n);
      i += n;
    }
  }
  return true;
}
}  // namespace

int ZrleDecoder::cpixelSize(const PixelFormat& pf, bool& bHigh) {
  bHigh = false;
  if (pf.bitsPerPixel == 8) return 1;
  if (pf.bitsPerPixel == 16) return 2;
  const uint64_t mask = uint64_t(pf.redMax) << pf.redShift | uint64_t(pf.greenMax) << pf.greenShift |
                        uint64_t(pf.blueMax) << pf.blueShift;
  if (mask < 0x1000000) return 3;
  if (mask & 0xFF) return 4;
  bHigh = true;
  return 3;
}

bool ZrleDecoder::readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const Rect& r,
                                TavTermErr& err, CStr& sErr) {
  uint32_t nLength;
  if (!in->readUInt32(nLength, err, sErr)) return false;
  // The bound of the inflated data follows from the rectangle: one that
  // does not fit the buffer is refused before anything is inflated.
  if (!r.isEmpty() && (!fb->containsRect(r) || !fb->getBuffer()))
    return Fail(err, sErr, "Incorrect size of ZRLE tile.");
  // The block is read as it comes, so a length that the server does not
  // send ends at the end of the stream instead of claiming memory first.
  // The buffer only grows: its bytes are overwritten, never cleared first.
  for (uint64_t done = 0; done < nLength;) {
    const uint64_t n = std::min<uint64_t>(nLength - done, 1 << 20);
    if (m_packed.size() < done + n) m_packed.resize(done + n);
    if (!in->readFully(m_packed.data() + done, n, err, sErr)) return false;
    done += n;
  }
  if (m_packed.empty()) m_packed.push_back(0);
  const uint64_t tilesX = (uint64_t(std::max<int64_t>(r.getWidth(), 0)) + 63) / 64;
  const uint64_t tilesY = (uint64_t(std::max<int64_t>(r.getHeight(), 0)) + 63) / 64;
  m_inflater.setUnpackedSize(tilesX * tilesY * 20481 + 4);
  m_inflater.setInput(m_packed.data(), nLength);
  if (nLength && !m_inflater.inflate(err, sErr)) return false;
  const uint64_t nOut = nLength ? m_inflater.getOutputSize() : 0;
  if (nOut == 0) {
    m_log->info(u"Empty unpacked data in ZRLE decoder");
    if (r.isEmpty()) return true;
    return Fail(err, sErr, "Bad data received from the server: Empty unpacked data in ZRLE decoder.");
  }
  CBytes typed{m_inflater.getOutput(), m_inflater.getOutput() + nOut};
  bool bHigh;
  const PixelFormat pf = fb->getPixelFormat();
  const int nCPixel = cpixelSize(pf, bHigh);
  const uint32_t bpp = fb->getBytesPerPixel();
  if (bpp != 1 && bpp != 2 && bpp != 4) return Fail(err, sErr, "Incorrect size of ZRLE tile.");
  const CPixelReader px{&typed, nCPixel, bHigh};
  for (int32_t ty = r.top; ty < r.bottom; ty += 64) {
    for (int32_t tx = r.left; tx < r.right; tx += 64) {
      const Rect t(tx, ty, std::min(tx + 64, r.right), std::min(ty + 64, r.bottom));
      if (!fb->containsRect(t) || !fb->getBuffer()) return Fail(err, sErr, "Incorrect size of ZRLE tile.");
      // A tile that fails part-way leaves the rectangle unfinished in the
      // decoding buffer; the session ends and it is never copied out.
      uint8_t sub;
      if (!typed.byte(sub, err, sErr)) return false;
      const bool bOk = bpp == 4   ? DecodeTile<uint32_t>(sub, typed, px, fb, t, err, sErr)
                       : bpp == 2 ? DecodeTile<uint16_t>(sub, typed, px, fb, t, err, sErr)
                                  : DecodeTile<uint8_t>(sub, typed, px, fb, t, err, sErr);
      if (!bOk) return false;
    }
  }
  return true;
}
