// tav-qrcode.cpp: the QR code encoder's tables, bit buffer, Reed-Solomon
// divisor, capacity rules, the choice of version and level, and the SVG
// image. The symbol's drawing and masking are in tav-qrcode-draw.cpp.
#include "portable/streams/tav-qrcode.h"

#include <climits>

#include "portable/core/tav-core-crypto.h"

const CQrMode CQrMode::QR_NUMERIC = {1, {10, 12, 14}};
const CQrMode CQrMode::QR_ALPHANUMERIC = {2, {9, 11, 13}};
const CQrMode CQrMode::QR_BYTE = {4, {8, 16, 16}};
const CQrMode CQrMode::QR_KANJI = {8, {8, 10, 12}};
const CQrMode CQrMode::QR_ECI = {7, {0, 0, 0}};

const CQrEcl CQrEcl::QR_LOW = {0, 1};
const CQrEcl CQrEcl::QR_MEDIUM = {1, 0};
const CQrEcl CQrEcl::QR_QUARTILE = {2, 3};
const CQrEcl CQrEcl::QR_HIGH = {3, 2};

// Rows L, M, Q, H; column = version (0 unused).
const int32_t ECC_CODEWORDS_PER_BLOCK[4][41] = {
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};

const int32_t NUM_ERROR_CORRECTION_BLOCKS[4][41] = {
    {-1, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8,  9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

int CQrMode::GetNumCharCountBits(int ver) const {
  TAV_ASSERT(ver >= 1 && ver <= 40);
  return m_charCountBits[(ver + 7) / 17];
}

void CQrBitBuffer::AppendBits(uint32_t nVal, int nLen) {
  TAV_ASSERT(nLen >= 0 && nLen <= 31 && (nVal >> nLen) == 0);
  for (int i = nLen - 1; i >= 0; --i) m_bits.Add(((nVal >> i) & 1) != 0);
}

void CQrBitBuffer::AppendBits(const TAV::CTavArray<bool>& bits) { m_bits.Append(bits); }

void CQrBitBuffer::GetBytes(TAV::CTavArray<unsigned char>& bytes) const {
  bytes.RemoveAll();
  bytes.SetCount((m_bits.GetSize() + 7) / 8);
  for (int i = 0; i < m_bits.GetSize(); ++i)
    if (m_bits[i]) bytes[i >> 3] |= static_cast<unsigned char>(0x80 >> (i & 7));
}

CQrReedSolomonGenerator::CQrReedSolomonGenerator(int nDegree) {
  TAV_ASSERT(nDegree >= 1 && nDegree <= 255);
  m_coefficients.SetCount(nDegree);
  for (int i = 0; i < nDegree; ++i) m_coefficients[i] = 0;
  m_coefficients[nDegree - 1] = 1;  // the polynomial 1
  // Multiply by (x - 2^i) for i = 0 .. degree - 1.
  unsigned char root = 1;
  for (int i = 0; i < nDegree; ++i) {
    for (int j = 0; j < nDegree; ++j) {
      m_coefficients[j] = Multiply(m_coefficients[j], root);
      if (j + 1 < nDegree) m_coefficients[j] ^= m_coefficients[j + 1];
    }
    root = Multiply(root, 0x02);
  }
}

void CQrReedSolomonGenerator::GetRemainder(const TAV::CTavArray<unsigned char>& data,
                                           TAV::CTavArray<unsigned char>& result) const {
  const int n = m_coefficients.GetSize();
  result.SetCount(n);
  for (int i = 0; i < n; ++i) result[i] = 0;
  for (int k = 0; k < data.GetSize(); ++k) {
    const unsigned char factor = data[k] ^ result[0];
    for (int i = 0; i + 1 < n; ++i) result[i] = result[i + 1];
    result[n - 1] = 0;
    for (int i = 0; i < n; ++i) result[i] ^= Multiply(m_coefficients[i], factor);
  }
}

unsigned char CQrReedSolomonGenerator::Multiply(unsigned char x, unsigned char y) {
  // Russian peasant multiplication modulo x^8 + x^4 + x^3 + x^2 + 1.
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<unsigned char>(z);
}

void GetAlignmentPatternPositions(int nVersion, TAV::CTavArray<int>& result) {
  TAV_ASSERT(nVersion >= 1 && nVersion <= 40);
  result.RemoveAll();
  if (nVersion == 1) return;
  const int k = nVersion / 7 + 2;
  const int nStep = nVersion == 32 ? 26 : (nVersion * 4 + k * 2 + 1) / (k * 2 - 2) * 2;
  result.SetCount(k);
  result[0] = 6;
  for (int i = k - 1, pos = nVersion * 4 + 17 - 7; i >= 1; --i, pos -= nStep) result[i] = pos;
}

int GetNumRawDataModules(int nVersion) {
  TAV_ASSERT(nVersion >= 1 && nVersion <= 40);
  int result = (16 * nVersion + 128) * nVersion + 64;
  if (nVersion >= 2) {
    const int k = nVersion / 7 + 2;
    result -= (25 * k - 10) * k - 55;
    if (nVersion >= 7) result -= 36;
  }
  return result;
}

int GetNumDataCodewords(int nVersion, const CQrEcl& ecl) {
  TAV_ASSERT(nVersion >= 1 && nVersion <= 40);
  const int e = ecl.GetOrdinal();
  return GetNumRawDataModules(nVersion) / 8 -
         ECC_CODEWORDS_PER_BLOCK[e][nVersion] * NUM_ERROR_CORRECTION_BLOCKS[e][nVersion];
}

int GetTotalBits(const CQrMode& mode, int nChars, int nDataBits, int nVersion) {
  const int nCountBits = mode.GetNumCharCountBits(nVersion);
  if (nChars < 0 || nDataBits < 0) return -1;
  if (nCountBits < 31 && nChars >= (1 << nCountBits)) return -1;
  const long long total = 4LL + nCountBits + nDataBits;
  return total > INT_MAX ? -1 : static_cast<int>(total);
}

void CQrCode::AppendErrorCorrection(const TAV::CTavArray<unsigned char>& data,
                                    TAV::CTavArray<unsigned char>& result) const {
  const int e = m_ecl.GetOrdinal();
  const int nBlocks = NUM_ERROR_CORRECTION_BLOCKS[e][m_version];
  const int nEcc = ECC_CODEWORDS_PER_BLOCK[e][m_version];
  const int nRaw = GetNumRawDataModules(m_version) / 8;
  const int nShort = nBlocks - nRaw % nBlocks;
  const int nShortLen = nRaw / nBlocks;  // data + ECC of a short block
  TAV_ASSERT(data.GetSize() == GetNumDataCodewords(m_version, m_ecl));
  const CQrReedSolomonGenerator rs(nEcc);
  // Each block as data, a gap byte for short blocks, then its ECC.
  TAV::CTavArray<unsigned char> blocks;  // nBlocks rows of nShortLen + 1
  blocks.SetCount(static_cast<size_t>(nBlocks) * (nShortLen + 1));
  for (int i = 0, k = 0; i < nBlocks; ++i) {
    const int nData = nShortLen - nEcc + (i < nShort ? 0 : 1);
    TAV::CTavArray<unsigned char> dat(data.GetData() + k, nData, 0);
    k += nData;
    TAV::CTavArray<unsigned char> ecc;
    rs.GetRemainder(dat, ecc);
    unsigned char* row = blocks.GetData() + static_cast<size_t>(i) * (nShortLen + 1);
    for (int j = 0; j < nData; ++j) row[j] = dat[j];
    for (int j = 0; j < nEcc; ++j) row[nShortLen + 1 - nEcc + j] = ecc[j];
  }
  result.RemoveAll();
  for (int col = 0; col <= nShortLen; ++col)
    for (int i = 0; i < nBlocks; ++i)
      if (col != nShortLen - nEcc || i >= nShort)
        result.Add(blocks[static_cast<size_t>(i) * (nShortLen + 1) + col]);
  TAV_ASSERT(result.GetSize() == nRaw);
}

namespace {

// The smallest version whose level-M capacity holds `nNeed`-bit segment
// of `nBytes` bytes, or 0; `nNeed` gets the segment's bits.
int ChooseVersion(int nBytes, int& nNeed) {
  for (int v = 1; v <= 40; ++v) {
    const long long nDataBits = 8LL * nBytes;
    if (nDataBits > INT_MAX) return 0;
    nNeed = GetTotalBits(CQrMode::QR_BYTE, nBytes, static_cast<int>(nDataBits), v);
    if (nNeed != -1 && nNeed <= GetNumDataCodewords(v, CQrEcl::QR_MEDIUM) * 8) return v;
  }
  return 0;
}

// The data codewords: header, bytes, terminator, zero bits, pad bytes.
void MakeDataCodewords(const TAV::CStringT<char>& sText, int nVersion, const CQrEcl& ecl,
                       TAV::CTavArray<unsigned char>& codewords) {
  CQrBitBuffer bb;
  const int n = sText.GetLength();
  const char* p = sText;
  bb.AppendBits(static_cast<uint32_t>(CQrMode::QR_BYTE.GetModeBits()), 4);
  bb.AppendBits(static_cast<uint32_t>(n), CQrMode::QR_BYTE.GetNumCharCountBits(nVersion));
  for (int i = 0; i < n; ++i) bb.AppendBits(static_cast<unsigned char>(p[i]), 8);
  const int nCapacity = GetNumDataCodewords(nVersion, ecl) * 8;
  TAV_ASSERT(bb.GetSize() <= nCapacity);
  const int nTerm = nCapacity - bb.GetSize() < 4 ? nCapacity - bb.GetSize() : 4;
  bb.AppendBits(0, nTerm);
  bb.AppendBits(0, (8 - bb.GetSize() % 8) % 8);
  for (uint32_t pad = 0xEC; bb.GetSize() < nCapacity; pad ^= 0xEC ^ 0x11) bb.AppendBits(pad, 8);
  bb.GetBytes(codewords);
}

}  // namespace

bool TavGetQrCode(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sImageUrl, TavTermErr& err,
                  TAV::CStringT<char>& sErr) {
  err = TavTErr_None;
  sImageUrl.Empty();
  sErr.Empty();
  int nNeed = 0;
  const int nVersion = ChooseVersion(sText.GetLength(), nNeed);
  if (nVersion == 0) {
    err = TavTErr_Failure;
    sErr = "Data is too big to be encoded in QR-Code";
    return false;
  }
  CQrEcl ecl = CQrEcl::QR_MEDIUM;
  for (const CQrEcl* p : {&CQrEcl::QR_MEDIUM, &CQrEcl::QR_QUARTILE, &CQrEcl::QR_HIGH})
    if (nNeed <= GetNumDataCodewords(nVersion, *p) * 8) ecl = *p;
  TAV::CTavArray<unsigned char> codewords;
  MakeDataCodewords(sText, nVersion, ecl, codewords);
  const CQrCode qr(nVersion, ecl, codewords);
  sImageUrl = qr.ToImageDataUrl(4);
  return true;
}

TAV::CStringT<char> CQrCode::ToSvgString(int nBorder) const {
  TAV_ASSERT(nBorder >= 0);
  const int n = m_size + 2 * nBorder;
  TAV::CStringT<char> s;
  s.Format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
      "version=\"1.1\" viewBox=\"0 0 %d %d\" stroke=\"none\"><rect width=\"100%%\" "
      "height=\"100%%\" fill=\"#FFFFFF\"/><path d=\"",
      n, n);
  bool bFirst = true;
  for (int y = -nBorder; y < m_size + nBorder; ++y) {
    for (int x = -nBorder; x < m_size + nBorder; ++x) {
      if (!GetModule(x, y)) continue;
      if (!bFirst) s += ' ';
      bFirst = false;
      s.AppendFormat("M%d,%dh1v1h-1z", x + nBorder, y + nBorder);
    }
  }
  s += "\" fill=\"#000000\"/></svg>";
  return s;
}

TAV::CStringT<char> CQrCode::ToImageDataUrl(int nBorder) const {
  const TAV::CStringT<char> sSvg = ToSvgString(nBorder);
  TAV::CStringT<char> sUrl = "data:image/svg+xml;base64,";
  sUrl += TavCoreBase64Encode(static_cast<const char*>(sSvg), sSvg.GetLength(), false);
  return sUrl;
}
