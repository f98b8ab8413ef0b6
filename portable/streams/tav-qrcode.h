// tav-qrcode.h: the QR code encoder (ISO/IEC 18004, Model 2): a text becomes
// one symbol of version 1 to 40, encoded in byte mode, with the mask the
// encoder finds best, returned as an SVG image in a Base64 data URL.
//
// `TavGetQrCode` picks the smallest version that holds the text at level M,
// then raises the level to Q or H while the data still fits that version.
// The image is one line of SVG: a white background and one black 1 x 1
// square per dark module, with a quiet zone of 4 modules.
//
// The data URL's Base64 comes through the core's crypto hooks, which the
// crypto layer installs when it is linked (tav-core-crypto.h).
//
// Thread-safety: no shared state; every object is used by one thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

namespace TAV {
// An array keeps no pointer into itself, so arrays of arrays are fine.
template <>
struct TavIsRelocatable<CTavArray<bool>, void> : std::true_type {};
}  // namespace TAV

// A segment mode: the 4-bit mode indicator and the width of the character
// count for versions 1-9, 10-26 and 27-40.
class CQrMode {
 public:
  static const CQrMode QR_NUMERIC;
  static const CQrMode QR_ALPHANUMERIC;
  static const CQrMode QR_BYTE;
  static const CQrMode QR_KANJI;
  static const CQrMode QR_ECI;

  int GetModeBits() const { return m_modeBits; }
  // The count width at version `ver` (1 to 40).
  int GetNumCharCountBits(int ver) const;

  int32_t m_modeBits;
  int32_t m_charCountBits[3];
};

// An error-correction level: its row in the tables and its format bits.
class CQrEcl {
 public:
  static const CQrEcl QR_LOW;
  static const CQrEcl QR_MEDIUM;
  static const CQrEcl QR_QUARTILE;
  static const CQrEcl QR_HIGH;

  int GetOrdinal() const { return m_ordinal; }
  int GetFormatBits() const { return m_formatBits; }

  int32_t m_ordinal;
  int32_t m_formatBits;
};

// A growing sequence of bits, most significant bit of each value first.
class CQrBitBuffer {
 public:
  // Appends the low `nLen` bits of `nVal` (0 to 31 bits; the value must
  // fit them).
  void AppendBits(uint32_t nVal, int nLen);
  void AppendBits(const TAV::CTavArray<bool>& bits);
  int GetSize() const { return m_bits.GetSize(); }
  const TAV::CTavArray<bool>& GetData() const { return m_bits; }
  // The bits packed into `bytes`, first bit most significant, the last
  // byte filled up with zero bits.
  void GetBytes(TAV::CTavArray<unsigned char>& bytes) const;

  TAV::CTavArray<bool> m_bits;
};

// The Reed-Solomon divisor of one degree over GF(2^8) (field 0x11D,
// roots 2^0, 2^1, ...).
class CQrReedSolomonGenerator {
 public:
  // `nDegree` 1 to 255.
  explicit CQrReedSolomonGenerator(int nDegree);
  // The ECC bytes of `data` (its remainder by the divisor) into `result`.
  void GetRemainder(const TAV::CTavArray<unsigned char>& data,
                    TAV::CTavArray<unsigned char>& result) const;
  static unsigned char Multiply(unsigned char x, unsigned char y);

  // Highest coefficient first, the leading 1 left out.
  TAV::CTavArray<unsigned char> m_coefficients;
};

// One finished symbol, built complete by the constructor.
class CQrCode {
 public:
  // `dataCodewords` holds exactly `GetNumDataCodewords(nVersion, ecl)`
  // bytes. Draws the function patterns, adds error correction, places the
  // codewords and applies the mask of the lowest penalty.
  CQrCode(int nVersion, const CQrEcl& ecl, const TAV::CTavArray<unsigned char>& dataCodewords);

  // True for a dark module; coordinates outside the symbol read as light.
  bool GetModule(int x, int y) const;
  // The SVG image as "data:image/svg+xml;base64,..." with a quiet zone of
  // `nBorder` (0 or more) modules.
  TAV::CStringT<char> ToImageDataUrl(int nBorder) const;
  // The SVG text itself.
  TAV::CStringT<char> ToSvgString(int nBorder) const;

  int m_version;
  CQrEcl m_ecl;
  int m_size;
  int m_mask = -1;
  TAV::CTavArray<TAV::CTavArray<bool>> m_modules;     // [y][x], true = dark
  TAV::CTavArray<TAV::CTavArray<bool>> m_isFunction;  // left alone by masks

 private:
  void DrawFunctionPatterns();
  void DrawFinderPattern(int x, int y);
  void DrawAlignmentPattern(int x, int y);
  void DrawFormatBits(int nMask);
  void DrawVersion();
  void DrawCodewords(const TAV::CTavArray<unsigned char>& data);
  void SetFunctionModule(int x, int y, bool bDark);
  void ApplyMask(int nMask);
  long GetPenaltyScore() const;
  void HandleConstructorMasking();
  // The data with the ECC of every block, interleaved, into `result`.
  void AppendErrorCorrection(const TAV::CTavArray<unsigned char>& data,
                             TAV::CTavArray<unsigned char>& result) const;
};

// Ascending centre coordinates of the alignment patterns of a version.
void GetAlignmentPatternPositions(int nVersion, TAV::CTavArray<int>& result);
// Modules that carry data (and ECC) in a version, remainder bits included.
int GetNumRawDataModules(int nVersion);
// Data codewords of a version at a level.
int GetNumDataCodewords(int nVersion, const CQrEcl& ecl);
// Bits of one segment of `nChars` characters and `nDataBits` data bits at
// a version: 4 + count width + data bits; -1 when the count does not fit
// its width or the sum overflows.
int GetTotalBits(const CQrMode& mode, int nChars, int nDataBits, int nVersion);

// The QR code of the text's bytes (as they stand, no ECI marker) as an SVG
// data URL in `sImageUrl`. Clears `err` and both out strings first. Fails
// (kind 6, URL empty) with "Data is too big to be encoded in QR-Code" when
// the text does not fit version 40 at level M (over 2331 bytes).
bool TavGetQrCode(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sImageUrl, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
