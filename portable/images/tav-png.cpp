// tav-png.cpp: PNG to a bottom-up bitmap through libpng.
//
// libpng reports errors by a long jump back to a `setjmp` of its caller.
// A long jump runs no destructors, so the decode is split in three: the
// two steps that call into libpng (`ReadPngHeader`, `ReadPngRows`) hold
// only plain values and pointers, and everything that owns memory (the
// pixel array, the row table, the libpng structures' guard) lives in
// `_DecodePNG`, which calls them and never calls `setjmp` itself. The
// stream read callback turns every failure, a C++ exception included, into
// `png_error` only after its own objects are gone.
#include "portable/images/tav-png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// What the header step found, after the transformations.
struct PngHeader {
  uint32_t nWidth;
  uint32_t nHeight;
  uint32_t nBitsPerPixel;  // 24 or 32
  size_t nRowBytes;        // libpng's row size after the transformations
};

// Reads through the stream; false on any failure, exceptions included.
bool ReadForPng(TavStream* pStream, unsigned char* pDest, size_t nLen) noexcept {
  try {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    return pStream != nullptr && TavStreamReadBytes(*pStream, pDest, nLen, err, sErr);
  } catch (...) {
    return false;
  }
}

// Stops the decode with libpng's recovery; libpng's text is not shown.
[[noreturn]] void _PNGErrorFunc(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void _PNGWarningFunc(png_structp, png_const_charp) {}

void _PNGReadSourceFunc(png_structp png, png_bytep pData, size_t nLen) {
  if (!ReadForPng(static_cast<TavStream*>(png_get_io_ptr(png)), pData, nLen)) {
    png_error(png, "Error reading png file");
  }
}

// png_read_info and the transformations to 8-bit BGR or BGRA. Returns
// false when libpng gave up or the result is not 24 or 32 bits.
__attribute__((noinline)) bool ReadPngHeader(png_structp png, png_infop info, TavStream* pStream,
                                             PngHeader* pOut) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, pStream, _PNGReadSourceFunc);
  png_read_info(png, info);
  pOut->nWidth = png_get_image_width(png, info);
  pOut->nHeight = png_get_image_height(png, info);
  uint32_t nDepth = png_get_bit_depth(png, info);
  uint32_t nChannels = png_get_channels(png, info);
  const int nColourType = png_get_color_type(png, info);
  if (nColourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    nChannels = 3;
    nDepth = 8;
  }
  if (nColourType == PNG_COLOR_TYPE_GRAY && nDepth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
    nDepth = 8;
  }
  if (nColourType == PNG_COLOR_TYPE_GRAY || nColourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
    nChannels = nColourType == PNG_COLOR_TYPE_GRAY ? 3 : 4;
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    nChannels++;
  }
  if (nDepth == 16) {
    png_set_strip_16(png);
    nDepth = 8;
  }
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  pOut->nBitsPerPixel = nDepth * nChannels;
  pOut->nRowBytes = png_get_rowbytes(png, info);
  // The rows must be exactly what the bitmap holds: libpng writes
  // nRowBytes into each.
  return nDepth == 8 && (nChannels == 3 || nChannels == 4) &&
         pOut->nRowBytes == static_cast<size_t>(pOut->nWidth) * nChannels;
}

// png_read_image into the rows; false when libpng gave up.
__attribute__((noinline)) bool ReadPngRows(png_structp png, png_bytepp ppRows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, ppRows);
  return true;
}

// Destroys the libpng structures on every way out of `_DecodePNG`.
class PngReadGuard {
 public:
  PngReadGuard(png_structp png, png_infop info) : m_png(png), m_info(info) {}
  ~PngReadGuard() {
    png_destroy_read_struct(&m_png, m_info != nullptr ? &m_info : nullptr, nullptr);
  }
  PngReadGuard(const PngReadGuard&) = delete;
  PngReadGuard& operator=(const PngReadGuard&) = delete;

 private:
  png_structp m_png;
  png_infop m_info;
};

bool Fail(TavTermErr& err, TAV::CStringT<char>& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// Sizes the pixel array and the row table (bottom-up) for the header.
bool SizeBitmap(const PngHeader& hdr, TAV::CTavArray<unsigned char>& aPixels,
                TAV::CTavArray<unsigned char*>& aRows) {
  const uint64_t nPixels = static_cast<uint64_t>(hdr.nWidth) * hdr.nHeight;
  if (nPixels > kTavImageMaxPixels) return false;
  const size_t nRowLength = hdr.nRowBytes;
  if (!aRows.SetCount(hdr.nHeight) || !aPixels.SetCount(nRowLength * hdr.nHeight)) return false;
  for (uint32_t i = 0; i < hdr.nHeight; i++) {
    aRows[i] = aPixels.GetData() + static_cast<size_t>(hdr.nHeight - i - 1) * nRowLength;
  }
  return true;
}

}  // namespace

bool TavIsPNGFileBytes(const unsigned char* pBytes, size_t nLen) {
  return pBytes != nullptr && nLen >= 8 && png_sig_cmp(pBytes, 0, 8) == 0;
}

bool TavStreamReadBytes(TavStream& stream, unsigned char* pDest, size_t nLen, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  for (size_t i = 0; i < nLen; i++) {
    if (!stream.GetChar(pDest[i], err, sErr)) return false;
  }
  return true;
}

bool _DecodePNG(TavStream* pStream, uint32_t& nWidth, uint32_t& nHeight, uint32_t& nBitsPerPixel,
                TAV::CTavArray<unsigned char>& aPixels, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  if (pStream == nullptr) {
    sErr = "no input data";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) {
    sErr = "cannot create png read struct";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  PngReadGuard guard(png, info);
  if (info == nullptr) {
    sErr = "cannot create png info struct";
    return false;
  }
  png_set_error_fn(png, nullptr, _PNGErrorFunc, _PNGWarningFunc);

  PngHeader hdr{};
  const bool bHeader = ReadPngHeader(png, info, pStream, &hdr);
  nWidth = hdr.nWidth;
  nHeight = hdr.nHeight;
  if (!bHeader) return Fail(err, sErr, "wrong format");
  nBitsPerPixel = hdr.nBitsPerPixel;

  TAV::CTavArray<unsigned char*> aRows;
  if (!SizeBitmap(hdr, aPixels, aRows)) return Fail(err, sErr, "image is too large");
  if (!ReadPngRows(png, aRows.GetData())) return Fail(err, sErr, "wrong format");
  return true;
}

bool TavDecodePNG(const unsigned char* pBytes, size_t nLen, uint32_t& nWidth, uint32_t& nHeight,
                  uint32_t& nBitsPerPixel, TAV::CTavArray<unsigned char>& aPixels, TavTermErr& err,
                  TAV::CStringT<char>& sErr) {
  if (!TavIsPNGFileBytes(pBytes, nLen)) return Fail(err, sErr, "wrong format");
  TavMemReadStream stream(pBytes, nLen);
  if (!stream.Open(true, err, sErr)) return false;
  return _DecodePNG(&stream, nWidth, nHeight, nBitsPerPixel, aPixels, err, sErr);
}
