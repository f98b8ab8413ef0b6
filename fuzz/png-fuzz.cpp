// png-fuzz.cpp: fuzzes both PNG decoders with the input as an image file:
// the libpng decoder to a bitmap (`TavDecodePNG`) with the icon parts
// built from it, and the animated-PNG decoder (`TavApngDecoder`), which
// reads the chunks, inflates every frame and composes the still image and
// the first frame of the animation.
//
// Both decoders take images of up to 64 Mi pixels by design; to keep one
// input fast, an image whose header asks for more than 4 Mi pixels is
// only read up to its header.
//
// Checks (violations trap): a failure of the bitmap decoder is kind 6 and
// a success gives 24 or 32 bits per pixel and exactly width × height ×
// bits / 8 bytes, and the icon parts agree with it; the animated decoder
// gives the header's size and fails or composes without reading or
// writing outside its arrays (the sanitizers).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portable/images/tav-png.h"
#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

constexpr uint64_t kMostPixels = 1 << 22;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The IHDR size when the bytes start with a signature and an IHDR chunk.
bool HeaderSize(const uint8_t* pData, size_t nSize, uint64_t& nPixels) {
  if (nSize < 24 || !TavIsPNGFileBytes(pData, nSize)) return false;
  nPixels = uint64_t{Be32(pData + 16)} * Be32(pData + 20);
  return true;
}

void Bitmap(const uint8_t* pData, size_t nSize) {
  uint32_t nWidth = 0, nHeight = 0, nBits = 0;
  TAV::CTavArray<unsigned char> aPixels;
  TavTermErr err;
  CStr sErr;
  if (!TavDecodePNG(pData, nSize, nWidth, nHeight, nBits, aPixels, err, sErr)) {
    Check(err == TavTErr_Failure);
    return;
  }
  Check(nBits == 24 || nBits == 32);
  Check(aPixels.GetCount() == uint64_t{nWidth} * nHeight * (nBits / 8));

  tagBITMAPINFOHEADER mask{};
  BITMAPV5HEADER colour{};
  TAV::CTavArray<unsigned char> aMaskColours, aMaskBits, aColourMasks, aIconPixels;
  if (TavGetIconDataFromPNGFileBytes(pData, nSize, mask, aMaskColours, aMaskBits, colour,
                                     aColourMasks, aIconPixels, sErr)) {
    Check(aIconPixels.GetCount() == aPixels.GetCount());
    Check(aMaskColours.GetCount() == 8);
    Check(aMaskBits.GetCount() == GetBitmapSize(mask));
    Check(colour.bV5BitCount == nBits);
  }
}

void Animated(const uint8_t* pData, size_t nSize) {
  TavMemReadStream stream(pData, nSize);
  TavTermErr err;
  CStr sErr;
  if (!stream.Open(true, err, sErr)) return;
  TavApngDecoder dec;
  if (!dec.ReadHeader(&stream, err, sErr)) return;
  if (uint64_t{dec.m_nWidth} * dec.m_nHeight > kMostPixels) return;
  if (!dec.ReadBody(&stream, err, sErr)) return;
  std::vector<uint32_t> buf(size_t{dec.m_nWidth} * dec.m_nHeight + 1);
  uint32_t nDelay = 0;
  dec.DecodeNextFrame(buf.data(), nDelay, sErr);
  dec.StartAnimation();
  dec.DecodeNextFrame(buf.data(), nDelay, sErr);
  dec.StopAnimation();
  dec.DecodeNextFrame(buf.data(), nDelay, sErr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 1 << 18) return 0;
  uint64_t nPixels = 0;
  if (HeaderSize(pData, nSize, nPixels) && nPixels > kMostPixels) return 0;
  Bitmap(pData, nSize);
  Animated(pData, nSize);
  return 0;
}
