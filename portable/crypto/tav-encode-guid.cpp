// tav-encode-guid.cpp: hex text to Base64, and GUID records as text.
//
// A GUID text shows its three numbers most significant digit first, and
// the record holds them in the machine's byte order; the parser reads the
// numbers big-endian from the text's bytes, so text -> record -> text gives
// the same text back on any machine.
#include "portable/crypto/tav-encode.h"

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"

namespace {

constexpr int kGuidBytes = 16;

// The index of the first character of `s` that is not a hex digit, or -1.
int FindNonHexDigit(const TAV::CStringT<char16_t>& s) {
  for (int i = 0; i < s.GetLength(); ++i) {
    if (TavHexDigitValue(s[i]) < 0) return i;
  }
  return -1;
}

}  // namespace

TAV::CStringT<char> QzHexToBase64(const TAV::CStringT<char>& sHex) {
  TAV::CStringT<char> sBytes;
  for (int i = 0; i + 1 < sHex.GetLength(); i += 2) {
    const int nHigh = TavHexDigitValue(static_cast<unsigned char>(sHex[i]));
    const int nLow = TavHexDigitValue(static_cast<unsigned char>(sHex[i + 1]));
    if (nHigh < 0 || nLow < 0) break;
    sBytes.AppendChar(char(nHigh * 16 + nLow));
  }
  return TavBase64Encode(sBytes, false);
}

TAV::CStringT<char> TavGuidToStrA(const TavPortGUID& guid) {
  TAV::CStringT<char> s;
  s.Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.Data1),
           unsigned(guid.Data2), unsigned(guid.Data3), unsigned(guid.Data4[0]),
           unsigned(guid.Data4[1]), unsigned(guid.Data4[2]), unsigned(guid.Data4[3]),
           unsigned(guid.Data4[4]), unsigned(guid.Data4[5]), unsigned(guid.Data4[6]),
           unsigned(guid.Data4[7]));
  return s;
}

TAV::CStringT<char16_t> TavGuidToStr(const TavPortGUID& guid) {
  return GfUtf8ToUnicode(TavGuidToStrA(guid));
}

bool TavStrToGuid(const TAV::CStringT<char16_t>& sText, TavPortGUID& guid,
                  TAV::CStringT<char>& sErr) {
  TAV::CStringT<char16_t> sDigits = sText;
  sDigits.Trim(u" {}\n\r\t'\"");
  sDigits.Remove(u'-');
  const int iBad = FindNonHexDigit(sDigits);
  if (iBad >= 0) {
    sErr.Format("Not a hex digit at position %d of the GUID text", iBad);
    return false;
  }
  const int nBytes = sDigits.GetLength() / 2;
  if (nBytes != kGuidBytes) {
    sErr.Format("Expected 16 bytes, got %d bytes instead", nBytes);
    return false;
  }
  unsigned char bytes[kGuidBytes];
  for (int i = 0; i < kGuidBytes; ++i) {
    bytes[i] = (unsigned char)(TavHexDigitValue(sDigits[2 * i]) * 16 +
                               TavHexDigitValue(sDigits[2 * i + 1]));
  }
  guid.Data1 = tav_peek_num_BE<uint32_t>(bytes, 4);
  guid.Data2 = tav_peek_num_BE<uint16_t>(bytes + 4, 2);
  guid.Data3 = tav_peek_num_BE<uint16_t>(bytes + 6, 2);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return true;
}
