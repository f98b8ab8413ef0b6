// tav-json-read-string.cpp: the JSON string readers (8-bit, 16-bit and
// Base64) and their escapes.
//
// Escapes give either a narrow byte (the table letters, and "\u" values up
// to 126) or a wide UTF-16 unit; a high surrogate is only accepted as the
// first half of an escaped pair. The 8-bit reader writes wide units as
// UTF-8 and takes raw bytes unchanged; the 16-bit reader decodes raw UTF-8
// one sequence at a time, strictly.
//
// Output goes through a small buffer that is appended to the string in
// chunks, since appending byte by byte is the reader's main cost on long
// values. The buffer is flushed when the reader returns, on failure too,
// so the string holds what was read.

#include <atomic>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-utf.h"
#include "portable/formats/tav-json-read-internal.h"
#include "portable/formats/tav-json-read.h"

namespace {

using TAV::CStringT;
using namespace tav_json_read;

// The escape letters after a backslash and the characters they stand for,
// in the order the writer uses them too.
constexpr struct {
  char chLetter;
  char chValue;
} kEscapes[] = {{'"', '"'},  {'/', '/'},  {'\\', '\\'}, {'b', '\b'},
                {'f', '\f'}, {'n', '\n'}, {'r', '\r'},  {'t', '\t'}};

bool IsHighSurrogate(unsigned int n) { return n >= 0xD800 && n <= 0xDBFF; }
bool IsLowSurrogate(unsigned int n) { return n >= 0xDC00 && n <= 0xDFFF; }

// Collects the units of a value and appends them to the string in chunks;
// with `bDrop` (check only) it keeps nothing and leaves the string alone.
template <typename T>
class CJsonStrOut {
 public:
  CJsonStrOut(CStringT<T>& str, bool bDrop) : m_str(str), m_bDrop(bDrop) {
    if (!m_bDrop) m_str.Empty();
  }
  ~CJsonStrOut() { Flush(); }
  CJsonStrOut(const CJsonStrOut&) = delete;
  CJsonStrOut& operator=(const CJsonStrOut&) = delete;

  void Put(T ch) {
    if (m_bDrop) return;
    if (m_nCount == kSize) Flush();
    m_aBuf[m_nCount++] = ch;
  }
  void Put(const T* p, int nCount) {
    for (int i = 0; i < nCount; i++) Put(p[i]);
  }

 private:
  void Flush() {
    if (m_nCount > 0) m_str.Append(m_aBuf, m_nCount);
    m_nCount = 0;
  }

  static constexpr int kSize = 256;
  CStringT<T>& m_str;
  bool m_bDrop;
  int m_nCount = 0;
  T m_aBuf[kSize];
};

// One escape after its backslash: a table letter gives a narrow byte;
// "u"/"U" and one to four hexadecimal digits give a value that is wide
// (a UTF-16 unit) above 126.
bool ReadEscapedCharAfterSlash(TavStream& stream, unsigned int& nValue, bool& bWide,
                               TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  for (const auto& e : kEscapes) {
    if (ch == static_cast<unsigned char>(e.chLetter)) {
      nValue = static_cast<unsigned char>(e.chValue);
      bWide = false;
      return true;
    }
  }
  if (ch != 'u' && ch != 'U') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  nValue = 0;
  for (int n = 0; n < 4; n++) {
    if (!stream.GetChar(ch, err, sErr)) return false;
    int nHex = TavHexDigitValue(ch);
    if (nHex < 0) {
      if (n == 0) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
      if (!stream.UnGetChar(ch, err, sErr)) return false;
      break;
    }
    nValue = nValue * 16 + static_cast<unsigned int>(nHex);
  }
  bWide = nValue > 126;
  return true;
}

// The units of a wide escape: the unit itself, or for a high surrogate the
// pair with the low surrogate escape that must follow at once.
bool ReadWideEscape(TavStream& stream, unsigned int nUnit, char16_t (&aUnits)[2], int& nUnits,
                    TavTermErr& err, CStringT<char>& sErr) {
  aUnits[0] = static_cast<char16_t>(nUnit);
  nUnits = 1;
  if (!IsHighSurrogate(nUnit)) return true;
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != '\\') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  unsigned int nLow;
  bool bWide;
  if (!ReadEscapedCharAfterSlash(stream, nLow, bWide, err, sErr)) return false;
  if (!bWide || !IsLowSurrogate(nLow)) {
    return _RetJsonReadError(stream, "wrong format: expecting second part of UTF16 surrogate pair",
                             err, sErr);
  }
  aUnits[1] = static_cast<char16_t>(nLow);
  nUnits = 2;
  return true;
}

// Reads the opening quote; an other byte is an unexpected character.
bool ReadOpeningQuote(TavStream& stream, unsigned char& chQuote, TavTermErr& err,
                      CStringT<char>& sErr) {
  if (!stream.GetChar(chQuote, err, sErr)) return false;
  return IsQuote(chQuote) || _RetUnexpectedCharReadErr(stream, chQuote, err, sErr);
}

bool ReadString8(TavStream& stream, bool bCheckOnly, CStringT<char>& str, int nPreallocLength,
                 TavTermErr& err, CStringT<char>& sErr) {
  unsigned char chQuote;
  if (!ReadOpeningQuote(stream, chQuote, err, sErr)) return false;
  CJsonStrOut<char> out(str, bCheckOnly);
  // A failed reservation is no error: the string grows as it goes.
  if (!bCheckOnly && nPreallocLength > 0) str.Preallocate(nPreallocLength);
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == chQuote) return true;
    if (ch != '\\') {
      out.Put(static_cast<char>(ch));
      continue;
    }
    unsigned int nValue;
    bool bWide;
    if (!ReadEscapedCharAfterSlash(stream, nValue, bWide, err, sErr)) return false;
    if (!bWide) {
      out.Put(static_cast<char>(nValue));
      continue;
    }
    char16_t aUnits[2];
    int nUnits;
    if (!ReadWideEscape(stream, nValue, aUnits, nUnits, err, sErr)) return false;
    // Lenient conversion: a lone low surrogate becomes U+FFFD.
    char achUtf8[32];
    int nBytes = TavWCharToUtf8(aUnits, nUnits, achUtf8, sizeof(achUtf8), nullptr, nullptr, 0);
    out.Put(achUtf8, nBytes);
  }
}

// The bytes of a UTF-8 sequence after its lead byte, decoded strictly.
bool ReadUtf8Sequence(TavStream& stream, unsigned char chLead, CJsonStrOut<char16_t>& out,
                      TavTermErr& err, CStringT<char>& sErr) {
  int nBytes;
  if (chLead >= 0xC2 && chLead <= 0xDF) {
    nBytes = 2;
  } else if (chLead >= 0xE0 && chLead <= 0xEF) {
    nBytes = 3;
  } else if (chLead >= 0xF0 && chLead <= 0xF4) {
    nBytes = 4;
  } else {
    return _RetUnexpectedCharReadErr(stream, chLead, err, sErr);
  }
  char achSeq[4] = {static_cast<char>(chLead)};
  for (int i = 1; i < nBytes; i++) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    achSeq[i] = static_cast<char>(ch);
  }
  char16_t aUnits[10];
  EnTavUtfConversionResult eResult;
  int nErrPos;
  int nUnits = TavUtf8ToWChar(achSeq, nBytes, aUnits, 10, &eResult, &nErrPos, 0);
  if (eResult != TavUtfConv_Ok || nUnits == 0) {
    TAV_ASSERT_EX(false, 0, "TavUtf8ToWChar(sequence)", 0);
    sErr = "Bad UTF8 encoding in input value";
    err = TavTErr_Failure;
    return false;
  }
  out.Put(aUnits, nUnits);
  return true;
}

std::atomic<PfnTavJsonBase64Decode> g_pfnBase64Decode{nullptr};

}  // namespace

bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& str,
                              TavTermErr& err, TAV::CStringT<char>& sErr) {
  return ReadString8(stream, bCheckOnly, str, 0, err, sErr);
}

bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& str,
                              int nPreallocLength, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return ReadString8(stream, bCheckOnly, str, nPreallocLength, err, sErr);
}

bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char16_t>& str,
                              TavTermErr& err, TAV::CStringT<char>& sErr) {
  unsigned char chQuote;
  if (!ReadOpeningQuote(stream, chQuote, err, sErr)) return false;
  CJsonStrOut<char16_t> out(str, bCheckOnly);
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == chQuote) return true;
    if (ch >= 0x80) {
      if (!ReadUtf8Sequence(stream, ch, out, err, sErr)) return false;
      continue;
    }
    if (ch != '\\') {
      out.Put(ch);
      continue;
    }
    unsigned int nValue;
    bool bWide;
    if (!ReadEscapedCharAfterSlash(stream, nValue, bWide, err, sErr)) return false;
    if (!bWide) {
      out.Put(static_cast<char16_t>(nValue));
      continue;
    }
    char16_t aUnits[2];
    int nUnits;
    if (!ReadWideEscape(stream, nValue, aUnits, nUnits, err, sErr)) return false;
    out.Put(aUnits, nUnits);
  }
}

void TavJsonSetBase64Decoder(PfnTavJsonBase64Decode pfnDecode) {
  g_pfnBase64Decode.store(pfnDecode, std::memory_order_release);
}

PfnTavJsonBase64Decode TavJsonGetBase64Decoder() {
  return g_pfnBase64Decode.load(std::memory_order_acquire);
}

bool GetJsonBase64Value(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sBytes,
                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (bCheckOnly) return ReadString8(stream, true, sBytes, 0, err, sErr);
  CStringT<char> sText;
  if (!ReadString8(stream, false, sText, 0, err, sErr)) return false;
  PfnTavJsonBase64Decode pfnDecode = g_pfnBase64Decode.load(std::memory_order_acquire);
  if (pfnDecode == nullptr) {
    return _RetJsonReadError(stream, "no Base64 decoder installed", err, sErr);
  }
  if (!pfnDecode(sText, sBytes)) return _RetJsonReadError(stream, "bad Base64 text", err, sErr);
  return true;
}
