// tav-png-icon.cpp: the parts of an icon resource from PNG bytes: a 1-bit
// mask that keeps every pixel, and a V5 colour bitmap whose alpha (for 32
// bits) carries the transparency.
#include "portable/images/tav-png.h"

#include <cstring>

namespace {

// Masks of the 32-bit colour bitmap; the 24-bit one gets its own below.
constexpr uint32_t kRed32 = 0x00FF0000, kGreen32 = 0x0000FF00, kBlue32 = 0x000000FF,
                   kAlpha32 = 0xFF000000;

// The largest mask taken: 4 MiB.
constexpr uint64_t kMaxMaskBytes = 4194304;

// Shifts pick the bytes out, so the order written doesn't depend on the host; `p` needs room for
// four bytes. kRed32, 0x00FF0000, comes out as 00 00 FF 00.
void PutLittleEndian32(unsigned char* p, uint32_t n) {
  p[0] = static_cast<unsigned char>(n);
  p[1] = static_cast<unsigned char>(n >> 8);
  p[2] = static_cast<unsigned char>(n >> 16);
  p[3] = static_cast<unsigned char>(n >> 24);
}

void FillColourHeader(BITMAPV5HEADER& hdr, uint32_t nWidth, uint32_t nHeight, uint32_t nBits,
                      size_t nPixelBytes) {
  // Every field not set below stays 0, which for 24 bits includes the compression and the alpha
  // mask.
  std::memset(&hdr, 0, sizeof(hdr));
  hdr.bV5Size = sizeof(BITMAPV5HEADER);
  hdr.bV5Width = static_cast<int32_t>(nWidth);
  // A positive height declares the rows bottom-up, the order the decoder stores them in.
  hdr.bV5Height = static_cast<int32_t>(nHeight);
  hdr.bV5Planes = 1;
  hdr.bV5BitCount = static_cast<uint16_t>(nBits);
  // The cast loses nothing: the decoder's limit of 64 Mi pixels at 4 bytes each gives at most 256
  // MiB.
  hdr.bV5SizeImage = static_cast<uint32_t>(nPixelBytes);
  if (nBits == 32) {
    hdr.bV5Compression = 3;
    hdr.bV5RedMask = kRed32;
    hdr.bV5GreenMask = kGreen32;
    hdr.bV5BlueMask = kBlue32;
    hdr.bV5AlphaMask = kAlpha32;
  } else {
    hdr.bV5RedMask = 0xFF000000;
    hdr.bV5GreenMask = 0x00FF0000;
    hdr.bV5BlueMask = 0x0000FF00;
  }
}

}  // namespace

uint64_t GetBitmapSize(const tagBITMAPINFOHEADER& header) {
  const uint64_t nWidth = header.biWidth < 0 ? 0 : static_cast<uint64_t>(header.biWidth);
  const int64_t nHeight = header.biHeight;
  // The height was widened to 64 bits first, so even the lowest 32-bit value can be negated
  // without overflow.
  const uint64_t nAbsHeight =
      nHeight < 0 ? static_cast<uint64_t>(-nHeight) : static_cast<uint64_t>(nHeight);
  // Adding 31 before dividing rounds each row up to whole words: at 1 bit, a width of 32 takes 4
  // bytes and a width of 33 takes 8.
  return (nWidth * header.biBitCount + 31) / 32 * 4 * nAbsHeight;
}

bool TavGetIconDataFromPNGFileBytes(
    const unsigned char* pBytes, size_t nLen, tagBITMAPINFOHEADER& maskHeader,
    TAV::CTavArray<unsigned char>& aMaskColours, TAV::CTavArray<unsigned char>& aMaskBits,
    BITMAPV5HEADER& colourHeader, TAV::CTavArray<unsigned char>& aColourMasks,
    TAV::CTavArray<unsigned char>& aPixels, TAV::CStringT<char>& sErr) {
  uint32_t nWidth = 0, nHeight = 0, nBits = 0;
  TavTermErr err;
  // Decoding comes first because both headers need its size and depth. The error kind stays in the
  // local `err`; the caller gets only the text.
  if (!TavDecodePNG(pBytes, nLen, nWidth, nHeight, nBits, aPixels, err, sErr)) return false;

  std::memset(&maskHeader, 0, sizeof(maskHeader));
  maskHeader.biSize = sizeof(tagBITMAPINFOHEADER);
  maskHeader.biWidth = static_cast<int32_t>(nWidth);
  maskHeader.biHeight = static_cast<int32_t>(nHeight);
  maskHeader.biPlanes = 1;
  maskHeader.biBitCount = 1;
  const uint64_t nMaskBytes = GetBitmapSize(maskHeader);
  // This can refuse an image the decoder accepted: 8192 × 8192 pixels need an 8 MiB mask, while
  // 8192 × 4096 need exactly 4 MiB and pass.
  if (nMaskBytes > kMaxMaskBytes) return false;
  maskHeader.biSizeImage = static_cast<uint32_t>(nMaskBytes);

  static const unsigned char kMaskColours[8] = {255, 255, 255, 255, 0, 0, 0, 0};
  if (!aMaskColours.SetCount(sizeof(kMaskColours))) return false;
  std::memcpy(aMaskColours.GetData(), kMaskColours, sizeof(kMaskColours));
  if (!aMaskBits.SetCount(nMaskBytes)) return false;
  // Sets the padding bits at the row ends too.
  if (nMaskBytes != 0) std::memset(aMaskBits.GetData(), 255, nMaskBytes);

  FillColourHeader(colourHeader, nWidth, nHeight, nBits, aPixels.GetCount());
  if (nBits == 32) {
    if (!aColourMasks.SetCount(16)) return false;
    unsigned char* p = aColourMasks.GetData();
    PutLittleEndian32(p, kRed32);
    PutLittleEndian32(p + 4, kGreen32);
    PutLittleEndian32(p + 8, kBlue32);
    PutLittleEndian32(p + 12, kAlpha32);
  }
  return true;
}
