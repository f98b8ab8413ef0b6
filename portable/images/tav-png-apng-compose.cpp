// tav-png-apng-compose.cpp: drawing one frame onto a target.
//
// A frame is drawn in three steps: the previous frame's area is disposed
// of (cleared, or given back what lay under it), the frame's scanlines are
// unfiltered in place in one scratch buffer sized for the whole image, and
// each row is composed onto the target by the image's colour type.
//
// Greyscale and RGB pixels are opaque, except those of the one colour that
// a tRNS chunk names, which are transparent (as an indexed pixel whose
// alpha is 0).
//
// Pixels are premultiplied words (alpha, red, green, blue from the top
// byte). Replacing (blend op 0) writes colour × alpha / 255; blending over
// (blend op 1) with a source alpha a computes, for each byte,
// (source × a + target × (255 − a)) / 255, and the alpha
// a + target alpha × (255 − a) / 255.
//
// Dispose op 2 ("restore what was there") keeps the target's pixels under
// the frame in the saved area while the frame is drawn; the area is filled
// anew for every such frame, from the very target the frame goes to.
#include "portable/images/tav-png.h"

#include <cstring>

namespace {

uint32_t Word(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// A straight colour with alpha a in the premultiplied form.
uint32_t Replace(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return Word(a, r * a / 255, g * a / 255, b * a / 255);
}

// A straight colour with alpha a over the premultiplied word `dst`.
uint32_t Over(uint32_t dst, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (a == 0) return dst;
  if (a == 255) return Word(255, r, g, b);
  const uint32_t c = 255 - a;
  const uint32_t da = dst >> 24, dr = (dst >> 16) & 0xFF, dg = (dst >> 8) & 0xFF, db = dst & 0xFF;
  return Word(a + c * da / 255, (c * dr + a * r) / 255, (c * dg + a * g) / 255,
              (c * db + a * b) / 255);
}

unsigned PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<unsigned>(a);
  if (pb <= pc) return static_cast<unsigned>(b);
  return static_cast<unsigned>(c);
}

}  // namespace

// --- Filters

void TavApngDecoder::ReconstructSubFilter(unsigned char* pRow, size_t nRowLength, unsigned nBpp) {
  for (size_t i = nBpp; i + 1 < nRowLength; i++)
    pRow[i] = static_cast<unsigned char>(pRow[i] + pRow[i - nBpp]);
}

void TavApngDecoder::ReconstructUpFilter(unsigned char* pRow, const unsigned char* pPrior,
                                         size_t nRowLength, unsigned) {
  for (size_t i = 0; i + 1 < nRowLength; i++)
    pRow[i] = static_cast<unsigned char>(pRow[i] + pPrior[i]);
}

void TavApngDecoder::ReconstructAverageFilter(unsigned char* pRow, const unsigned char* pPrior,
                                              size_t nRowLength, unsigned nBpp) {
  for (size_t i = 0; i + 1 < nRowLength; i++) {
    const unsigned nLeft = i >= nBpp ? pRow[i - nBpp] : 0;
    pRow[i] = static_cast<unsigned char>(pRow[i] + (nLeft + pPrior[i]) / 2);
  }
}

void TavApngDecoder::ReconstructPaethFilter(unsigned char* pRow, const unsigned char* pPrior,
                                            size_t nRowLength, unsigned nBpp) {
  for (size_t i = 0; i + 1 < nRowLength; i++) {
    const int nLeft = i >= nBpp ? pRow[i - nBpp] : 0;
    const int nUpLeft = i >= nBpp ? pPrior[i - nBpp] : 0;
    pRow[i] = static_cast<unsigned char>(pRow[i] + PaethPredictor(nLeft, pPrior[i], nUpLeft));
  }
}

bool TavApngDecoder::UnfilterRow(unsigned char* pRow, const unsigned char* pPrior,
                                 size_t nRowLength, TAV::CStringT<char>& sErr) {
  switch (pRow[-1]) {
    case 0:
      return true;
    case 1:
      ReconstructSubFilter(pRow, nRowLength, m_nBytesPerPixel);
      return true;
    case 2:
      ReconstructUpFilter(pRow, pPrior, nRowLength, m_nBytesPerPixel);
      return true;
    case 3:
      ReconstructAverageFilter(pRow, pPrior, nRowLength, m_nBytesPerPixel);
      return true;
    case 4:
      ReconstructPaethFilter(pRow, pPrior, nRowLength, m_nBytesPerPixel);
      return true;
    default:
      sErr.Format("unsupported filter type %d", static_cast<int>(pRow[-1]));
      return false;
  }
}

// --- Row composers

bool TavApngDecoder::ComposeGreyscaleScanline(const unsigned char* pRow,
                                              const TavApngFrameDescriptor& fd, uint32_t* pTarget,
                                              TAV::CStringT<char>& sErr) {
  if (m_nBitDepth != 8 && m_nBitDepth != 16) {
    sErr.Format("unsupported greyscale bit depth %d", static_cast<int>(m_nBitDepth));
    return false;
  }
  const unsigned nStep = m_nBitDepth / 8;
  // tRNS of a greyscale image: the one 16-bit sample value that is
  // transparent.
  const bool bKey = m_aTransparency.GetCount() == 2;
  const uint32_t nKey = bKey ? (m_aTransparency[0] << 8) | m_aTransparency[1] : 0;
  for (uint32_t x = 0; x < fd.m_nWidth; x++) {
    const unsigned char* p = pRow + static_cast<size_t>(x) * nStep;
    const uint32_t nSample = nStep == 2 ? (p[0] << 8) | p[1] : p[0];
    if (bKey && nSample == nKey) {
      if (fd.m_nBlendOp == 0) pTarget[x] = 0;
    } else {
      pTarget[x] = Word(255, p[0], p[0], p[0]);
    }
  }
  return true;
}

bool TavApngDecoder::ComposeRgbScanline(const unsigned char* pRow, const TavApngFrameDescriptor& fd,
                                        uint32_t* pTarget, TAV::CStringT<char>& sErr) {
  if (m_nBitDepth != 8 && m_nBitDepth != 16) {
    sErr.Format("unsupported RGB bit depth %d", static_cast<int>(m_nBitDepth));
    return false;
  }
  const unsigned nSample = m_nBitDepth / 8;
  // tRNS of an RGB image: the one colour (three 16-bit samples) that is
  // transparent.
  const bool bKey = m_aTransparency.GetCount() == 6;
  unsigned char aKey[6] = {};
  if (bKey) std::memcpy(aKey, m_aTransparency.GetData(), 6);
  for (uint32_t x = 0; x < fd.m_nWidth; x++) {
    const unsigned char* p = pRow + static_cast<size_t>(x) * 3 * nSample;
    bool bTransparent = bKey;
    for (unsigned c = 0; c < 3 && bTransparent; c++) {
      const unsigned char* s = p + c * nSample;
      const uint32_t nValue = nSample == 2 ? (s[0] << 8) | s[1] : s[0];
      bTransparent = nValue == static_cast<uint32_t>((aKey[2 * c] << 8) | aKey[2 * c + 1]);
    }
    if (bTransparent) {
      if (fd.m_nBlendOp == 0) pTarget[x] = 0;
    } else {
      pTarget[x] = Word(255, p[0], p[nSample], p[2 * nSample]);
    }
  }
  return true;
}

bool TavApngDecoder::ComposeIndexedScanline(const unsigned char* pRow,
                                            const TavApngFrameDescriptor& fd, uint32_t* pTarget,
                                            TAV::CStringT<char>& sErr) {
  if (m_nBitDepth != 8) {
    sErr.Format("unsupported bit depth %d in colour type %d", static_cast<int>(m_nBitDepth), 3);
    return false;
  }
  const unsigned char* pPalette = m_aPalette.GetData();
  const size_t nTrns = m_aTransparency.GetCount();
  for (uint32_t x = 0; x < fd.m_nWidth; x++) {
    const uint32_t nIndex = pRow[x];
    if (nIndex >= m_nPaletteEntries) {
      sErr = "pixel value outside of palette range";
      return false;
    }
    const uint32_t a = nIndex < nTrns ? m_aTransparency[nIndex] : 255;
    const unsigned char* c = pPalette + nIndex * 3;
    pTarget[x] =
        fd.m_nBlendOp == 0 ? Replace(a, c[0], c[1], c[2]) : Over(pTarget[x], a, c[0], c[1], c[2]);
  }
  return true;
}

bool TavApngDecoder::ComposeRgbaScanline(const unsigned char* pRow,
                                         const TavApngFrameDescriptor& fd, uint32_t* pTarget,
                                         TAV::CStringT<char>& sErr) {
  if (m_nBitDepth != 8 && m_nBitDepth != 16) {
    sErr.Format("unsupported RGBA bit depth %d", static_cast<int>(m_nBitDepth));
    return false;
  }
  const unsigned nSample = m_nBitDepth / 8;
  for (uint32_t x = 0; x < fd.m_nWidth; x++) {
    const unsigned char* p = pRow + static_cast<size_t>(x) * 4 * nSample;
    const uint32_t r = p[0], g = p[nSample], b = p[2 * nSample], a = p[3 * nSample];
    pTarget[x] = fd.m_nBlendOp == 0 ? Replace(a, r, g, b) : Over(pTarget[x], a, r, g, b);
  }
  return true;
}

bool TavApngDecoder::ComposeRow(const unsigned char* pRow, const TavApngFrameDescriptor& fd,
                                uint32_t* pTarget, TAV::CStringT<char>& sErr) {
  switch (m_nColourType) {
    case 0:
      return ComposeGreyscaleScanline(pRow, fd, pTarget, sErr);
    case 2:
      return ComposeRgbScanline(pRow, fd, pTarget, sErr);
    case 3:
      return ComposeIndexedScanline(pRow, fd, pTarget, sErr);
    case 6:
      return ComposeRgbaScanline(pRow, fd, pTarget, sErr);
    default:
      sErr.Format("unsupported colour type %d", static_cast<int>(m_nColourType));
      return false;
  }
}

// --- Frames

bool TavApngDecoder::InitDecoder(TAV::CStringT<char>& sErr) {
  if (m_nColourType != 0 && m_nColourType != 2 && m_nColourType != 3 && m_nColourType != 6) {
    sErr.Format("unsupported colour type %d", static_cast<int>(m_nColourType));
    return false;
  }
  // Greyscale below 8 bits and indexed below 8 bits pack pixels into bytes,
  // which the row composers do not unpack.
  const bool bDepthOk = m_nColourType == 3   ? m_nBitDepth == 8
                        : m_nColourType == 0 ? m_nBitDepth == 8 || m_nBitDepth == 16
                                             : true;
  if (!bDepthOk) {
    sErr.Format("unsupported bit depth %d in colour type %d", static_cast<int>(m_nBitDepth),
                static_cast<int>(m_nColourType));
    return false;
  }
  if (m_nColourType == 3) m_nPaletteEntries = static_cast<uint32_t>(m_aPalette.GetCount() / 3);
  const uint64_t nScratch = (static_cast<uint64_t>(m_nWidth) * m_nBytesPerPixel + 1) * m_nHeight;
  if (!m_aUnfiltered.SetCount(static_cast<size_t>(nScratch))) {
    sErr = "not enough memory for the frame rows";
    return false;
  }
  m_nComposedFrame = 0;
  m_bDecoderReady = true;
  return true;
}

bool TavApngDecoder::FrameDescriptor(uint32_t nFrame, TavApngFrameDescriptor& fd,
                                     TAV::CStringT<char>& sErr) {
  if (nFrame == 0) {
    fd = TavApngFrameDescriptor();
    fd.m_nWidth = m_nWidth;
    fd.m_nHeight = m_nHeight;
    return true;
  }
  if (!m_mapFrames.Lookup(nFrame, fd)) {
    sErr.Format("missing fcTL for frame %u", nFrame);
    return false;
  }
  return true;
}

void TavApngDecoder::DisposeFrame(uint32_t* pTarget, const TavApngFrameDescriptor& fd) {
  const size_t nRowBytes = static_cast<size_t>(fd.m_nWidth) * 4;
  if (fd.m_nDisposeOp == 1) {
    for (uint32_t y = 0; y < fd.m_nHeight; y++) {
      std::memset(pTarget + static_cast<size_t>(fd.m_nYOffset + y) * m_nWidth + fd.m_nXOffset, 0,
                  nRowBytes);
    }
  } else if (fd.m_nDisposeOp == 2 && m_aSavedArea.GetCount() == nRowBytes * fd.m_nHeight &&
             nRowBytes != 0) {
    for (uint32_t y = 0; y < fd.m_nHeight; y++) {
      std::memcpy(pTarget + static_cast<size_t>(fd.m_nYOffset + y) * m_nWidth + fd.m_nXOffset,
                  m_aSavedArea.GetData() + y * nRowBytes, nRowBytes);
    }
  }
}

bool TavApngDecoder::ComposeFrame(uint32_t* pTarget, uint32_t nFrame, TAV::CStringT<char>& sErr) {
  if (!m_bDecoderReady && !InitDecoder(sErr)) return false;
  TavApngFrameDescriptor fd;
  if (!FrameDescriptor(nFrame, fd, sErr)) return false;
  if (nFrame >= m_asFrames.GetCount()) {
    sErr.Format("no data for frame %u", nFrame);
    return false;
  }

  // Step 1: what the previous frame leaves behind.
  if (nFrame == 1) {
    std::memset(pTarget, 0, static_cast<size_t>(m_nWidth) * m_nHeight * 4);
  } else if (nFrame > 1) {
    TavApngFrameDescriptor prev;
    if (!FrameDescriptor(nFrame - 1, prev, sErr)) return false;
    DisposeFrame(pTarget, prev);
  }

  // Step 2: the frame's scanlines into the scratch.
  const size_t nRowLength = static_cast<size_t>(fd.m_nWidth) * m_nBytesPerPixel + 1;
  const size_t nNeeded = nRowLength * fd.m_nHeight;
  const TAV::CStringT<char>& sData = m_asFrames[nFrame];
  if (static_cast<size_t>(sData.GetLength()) < nNeeded) {
    sErr.Format("incomplete frame, expected %d got %d", static_cast<int>(nNeeded),
                sData.GetLength());
    return false;
  }
  unsigned char* pRows = m_aUnfiltered.GetData();
  if (nNeeded != 0) std::memcpy(pRows, sData.GetRawString(), nNeeded);
  TAV::CTavArray<unsigned char> aZeroRow(nRowLength, 0);

  // Step 3: what lies under a frame that must be restored afterwards.
  const size_t nSavedRow = static_cast<size_t>(fd.m_nWidth) * 4;
  if (fd.m_nDisposeOp == 2 && !m_aSavedArea.SetCount(nSavedRow * fd.m_nHeight)) {
    sErr = "not enough memory for the saved area";
    return false;
  }

  // Step 4: row by row, unfilter and draw.
  const unsigned char* pPrior = aZeroRow.GetData() + 1;
  for (uint32_t y = 0; y < fd.m_nHeight; y++) {
    unsigned char* pRow = pRows + y * nRowLength + 1;
    if (!UnfilterRow(pRow, pPrior, nRowLength, sErr)) return false;
    uint32_t* pDest = pTarget + static_cast<size_t>(fd.m_nYOffset + y) * m_nWidth + fd.m_nXOffset;
    if (fd.m_nDisposeOp == 2 && nSavedRow != 0) {
      std::memcpy(m_aSavedArea.GetData() + y * nSavedRow, pDest, nSavedRow);
    }
    if (!ComposeRow(pRow, fd, pDest, sErr)) return false;
    pPrior = pRow;
  }
  return true;
}
