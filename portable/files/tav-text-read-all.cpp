// tav-text-read-all.cpp: reading the rest of a text at once
// (`CTavStringReaderDecoder::ReadAll` and its forms, tav-text-file.h).
// The bytes are gathered in a buffer that doubles, up to 2^30 bytes.
#include <cstring>

#include "portable/core/tav-codepage.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-text-file.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

namespace {

const size_t kMaxWhole = (size_t(1) << 30) - 2;

}  // namespace

bool CTavStringReaderDecoder::ReadAllBytes(TAV::CTavArray<unsigned char>& bytes, CStr& sMsg) {
  size_t nSize = 8192, nUsed = 0;
  bytes.SetCount(nSize + 1);
  while (!m_pStream->EndOfFile()) {
    if (nUsed == nSize) {
      if (nSize > kMaxWhole) {
        bytes.RemoveAll();
        sMsg = "File is too big to fit in memory";
        return false;
      }
      nSize *= 2;
      bytes.SetCount(nSize + 1);
    }
    size_t nRead = 0;
    if (!m_pStream->Read(bytes.GetData() + nUsed, nSize - nUsed, nRead, sMsg)) {
      bytes.RemoveAll();
      return false;
    }
    nUsed += nRead;
  }
  bytes.SetCount(nUsed + 1);
  bytes[nUsed] = 0;  // a zero byte kept just past the bytes
  bytes.SetCount(nUsed);
  return true;
}

bool CTavStringReaderDecoder::ReadAllBytes(CStr& sBytes, CStr& sMsg) {
  TAV::CTavArray<unsigned char> bytes;
  if (!ReadAllBytes(bytes, sMsg)) return false;
  sBytes = CStr(reinterpret_cast<const char*>(bytes.GetData()), static_cast<int>(bytes.GetCount()));
  return true;
}

bool CTavStringReaderDecoder::ReadAll(CWStr& sText, CStr& sMsg) {
  TAV::CTavArray<unsigned char> bytes;
  if (!ReadAllBytes(bytes, sMsg)) return false;
  const unsigned char* p = bytes.GetData();
  size_t n = bytes.GetCount();
  if (m_encoding == enAuto) {
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
      m_encoding = p[0] == 0xFF ? enUtf16LE : enUtf16BE;
      TAV_SOFTASSERT((n & 1) == 0);
      p += 2;
      n -= 2;
    } else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
      m_encoding = enUtf8;
      p += 3;
      n -= 3;
    } else {
      m_encoding = enAscii;
    }
  }
  const char* pc = reinterpret_cast<const char*>(p);
  TAV::CTavArray<char16_t> units(n / 2 + 1, 0);
  if (n >= 2) memcpy(units.GetData(), p, n & ~size_t(1));
  int nUnits = static_cast<int>(n / 2);
  switch (m_encoding) {
    case enAscii:
      sText = GfExpandCharToUnicode(pc, static_cast<int>(n));
      return true;
    case enUtf16:
      sText = TavUtf16ToUnicode(units.GetData(), nUnits);
      return true;
    case enUtf16LE:
      sText = TavUtf16LEToUnicode(units.GetData(), nUnits);
      return true;
    case enUtf16BE:
      sText = TavUtf16BEToUnicode(units.GetData(), nUnits);
      return true;
    case enUtf8:
      return GfUtf8ToUnicode(pc, static_cast<int>(n), sText, sMsg);
    default:
      break;
  }
  TAV_ASSERT(m_encoding != enMBCS && m_encoding != enWideChar);
  return false;
}

bool CTavStringReaderDecoder::ReadAllAscii(CWStr& sText, CStr& sMsg) {
  CStr sBytes;
  if (!ReadAllBytes(sBytes, sMsg)) return false;
  sText = GfExpandCharToUnicode(sBytes);
  return true;
}

bool CTavStringReaderDecoder::ReadAllMBCS(CWStr& sText, unsigned int nCodePage, CStr& sMsg) {
  CStr sBytes;
  if (!ReadAllBytes(sBytes, sMsg)) return false;
  return GfCodePageToUnicode(sBytes.GetRawString(), sBytes.GetLength(), nCodePage, false, sText,
                             sMsg);
}

bool CTavStringReaderDecoder::ReadAllUtf16(CWStr& sText, CStr& sMsg) {
  TAV::CTavArray<unsigned char> bytes;
  if (!ReadAllBytes(bytes, sMsg)) return false;
  int nUnits = static_cast<int>(bytes.GetCount() / 2);  // an odd last byte is dropped
  TAV::CTavArray<char16_t> units(static_cast<size_t>(nUnits) + 1, 0);
  if (nUnits > 0) memcpy(units.GetData(), bytes.GetData(), static_cast<size_t>(nUnits) * 2);
  sText = CWStr(units.GetData(), nUnits);
  return true;
}

bool CTavStringReaderDecoder::ReadAllUtf16LE(CWStr& sText, CStr& sMsg) {
  return ReadAllUtf16(sText, sMsg);  // little-endian is the machine's order here
}
