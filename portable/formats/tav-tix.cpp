// tav-tix.cpp: the Tix value writers and readers, the object prefix check
// and the skipper.
//
// Writers build each line in a short string and hand it to the stream in
// one `PutStr`, which writes byte by byte and stops at the first refusal.
// Readers take their input only as tokens from `QzGetTixToken`. Tokens are
// compared by their exact bytes (length included): a bare token may hold a
// NUL, and "name<NUL>junk" must not pass for the field "name".
//
// Number readers check the range of their type instead of letting excess
// digits wrap: a hand-edited value that does not fit fails with a message
// rather than turning silently into another number.

#include "portable/formats/tav-tix.h"

#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

using TAV::CStringT;

bool TixFail(TavTermErr& err, CStringT<char>& sErr, const char* pszPrefix,
             const CStringT<char>& sToken) {
  err = TavTErr_Failure;
  sErr = pszPrefix;
  sErr += sToken;
  return false;
}

// True when the token's bytes are exactly the text's.
bool TokenIs(const CStringT<char>& sToken, const char* pszText) {
  size_t nLength = strlen(pszText);
  return static_cast<size_t>(sToken.GetLength()) == nLength &&
         memcmp(sToken.GetRawString(), pszText, nLength) == 0;
}

bool TokenIs(const CStringT<char>& sToken, const CStringT<char>& sText) {
  return sToken.GetLength() == sText.GetLength() &&
         memcmp(sToken.GetRawString(), sText.GetRawString(), sToken.GetLength()) == 0;
}

// ---------------------------------------------------------------------------
// Writing

void AppendIndent(CStringT<char>& sLine, int nLevel) {
  for (int i = 0; i < nLevel; i++) sLine.Append("  ", 2);
}

// The indentation, the name and " = ".
void AppendNamePrefix(CStringT<char>& sLine, const char* pszName, int nLevel) {
  AppendIndent(sLine, nLevel);
  sLine.Append(pszName);
  sLine.Append(" = ", 3);
}

// A number field line, or the bare value and a space without a name.
bool PutTixNumberText(TavStream& stream, const char* pszName, int nLevel,
                      const CStringT<char>& sText, TavTermErr& err, CStringT<char>& sErr) {
  CStringT<char> sLine;
  if (pszName == nullptr) {
    sLine = sText;
    sLine.AppendChar(' ');
  } else {
    AppendNamePrefix(sLine, pszName, nLevel);
    sLine += sText;
    sLine.AppendChar('\n');
  }
  return stream.PutStr(sLine, err, sErr);
}

// The writers whose name is required refuse a null one.
bool CheckName(const char* pszName, TavTermErr& err, CStringT<char>& sErr) {
  TAV_ASSERT(pszName != nullptr);
  if (pszName != nullptr) return true;
  err = TavTErr_Failure;
  sErr = "Tix field written without a name";
  return false;
}

// The quoted string with its escapes.
void AppendTixQuoted(CStringT<char>& sLine, const CStringT<char>& str) {
  sLine.AppendChar('"');
  const unsigned char* p = reinterpret_cast<const unsigned char*>(str.GetRawString());
  for (int i = 0; i < str.GetLength(); i++) {
    unsigned char ch = p[i];
    if (ch == '\\' || ch == '"') {
      sLine.AppendChar('\\');
      sLine.AppendChar(static_cast<char>(ch));
    } else if (ch == '\n') {
      sLine.Append("\\n", 2);
    } else if (ch < 32 || ch >= 128) {
      sLine.AppendFormat("\\%u;", static_cast<unsigned int>(ch));
    } else {
      sLine.AppendChar(static_cast<char>(ch));
    }
  }
  sLine.AppendChar('"');
}

// ---------------------------------------------------------------------------
// Reading

// A token that must be the bare "=".
bool ReadTixEquals(TavStream& stream, TavTermErr& err, CStringT<char>& sErr) {
  CStringT<char> sToken;
  bool bQuoted;
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted || !TokenIs(sToken, "="))
    return TixFail(err, sErr, "expecting '=', getting: ", sToken);
  return true;
}

// "=" and the bare token of a number.
bool ReadTixNumberToken(TavStream& stream, CStringT<char>& sToken, TavTermErr& err,
                        CStringT<char>& sErr) {
  if (!ReadTixEquals(stream, err, sErr)) return false;
  bool bQuoted;
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted) return TixFail(err, sErr, "string where number expected: ", sToken);
  return true;
}

enum class EDigits { Ok, BadDigit, TooLarge };

// The digits of `sText` in `nBase` (8 or 10), at most `nMax`.
EDigits ParseTixDigits(const CStringT<char>& sText, unsigned int nBase, uint64_t nMax,
                       uint64_t& nValue) {
  nValue = 0;
  bool bTooLarge = false;
  for (int i = 0; i < sText.GetLength(); i++) {
    unsigned int nDigit = static_cast<unsigned char>(sText.GetRawString()[i]) - '0';
    if (nDigit >= nBase) return EDigits::BadDigit;
    if (bTooLarge || nValue > (nMax - nDigit) / nBase) {
      bTooLarge = true;
    } else {
      nValue = nValue * nBase + nDigit;
    }
  }
  return bTooLarge ? EDigits::TooLarge : EDigits::Ok;
}

// A signed number: an optional "-", then decimal digits whose magnitude is
// at most `nMaxPos` (positive) or `nMaxNeg` (negative). The result is the
// two's-complement pattern in 64 bits.
bool ReadTixSigned(TavStream& stream, const char* pszKind, uint64_t nMaxPos, uint64_t nMaxNeg,
                   uint64_t& nBits, TavTermErr& err, CStringT<char>& sErr) {
  nBits = 0;
  CStringT<char> sToken;
  if (!ReadTixNumberToken(stream, sToken, err, sErr)) return false;
  CStringT<char> sDigits = sToken;
  bool bNeg = sDigits.GetLength() > 0 && sDigits.GetRawString()[0] == '-';
  if (bNeg) sDigits.Delete(0, 1);
  uint64_t nMag;
  EDigits eResult = ParseTixDigits(sDigits, 10, bNeg ? nMaxNeg : nMaxPos, nMag);
  CStringT<char> sPrefix;
  if (eResult == EDigits::BadDigit) {
    sPrefix.Format("bad Tix %s number: ", pszKind);
    return TixFail(err, sErr, sPrefix, sDigits);
  }
  if (eResult == EDigits::TooLarge) {
    sPrefix.Format("Tix %s number out of range: ", pszKind);
    return TixFail(err, sErr, sPrefix, sToken);
  }
  nBits = bNeg ? ~nMag + 1 : nMag;
  return true;
}

// An unsigned 32-bit number in `nBase`.
bool ReadTixUnsigned(TavStream& stream, unsigned int nBase, const char* pszBadDigit,
                     uint32_t& nValue, TavTermErr& err, CStringT<char>& sErr) {
  nValue = 0;
  CStringT<char> sToken;
  if (!ReadTixNumberToken(stream, sToken, err, sErr)) return false;
  uint64_t n;
  EDigits eResult = ParseTixDigits(sToken, nBase, UINT32_MAX, n);
  if (eResult == EDigits::BadDigit) return TixFail(err, sErr, pszBadDigit, sToken);
  if (eResult == EDigits::TooLarge) {
    return TixFail(err, sErr, "Tix UInt32 number out of range: ", sToken);
  }
  nValue = static_cast<uint32_t>(n);
  return true;
}

// A token, and the next one when the first is the bare "=".
bool ReadAfterOptionalEquals(TavStream& stream, CStringT<char>& sToken, bool& bQuoted,
                             TavTermErr& err, CStringT<char>& sErr) {
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted || !TokenIs(sToken, "=")) return true;
  return QzGetTixToken(stream, sToken, bQuoted, err, sErr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writers

bool PutTixInt32No(TavStream& stream, const char* pszName, int nLevel, int32_t nValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sText;
  sText.Format("%d", nValue);
  return PutTixNumberText(stream, pszName, nLevel, sText, err, sErr);
}

bool PutTixUInt32No(TavStream& stream, const char* pszName, int nLevel, uint32_t nValue,
                    TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sText;
  sText.Format("%u", nValue);
  return PutTixNumberText(stream, pszName, nLevel, sText, err, sErr);
}

bool PutTixUInt32No_Octal(TavStream& stream, const char* pszName, int nLevel, uint32_t nValue,
                          TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sText;
  sText.Format("0%o", nValue);
  return PutTixNumberText(stream, pszName, nLevel, sText, err, sErr);
}

bool PutTixInt64No(TavStream& stream, const char* pszName, int nLevel, int64_t nValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!CheckName(pszName, err, sErr)) return false;
  CStringT<char> sText;
  sText.Format("%lld", static_cast<long long>(nValue));
  return PutTixNumberText(stream, pszName, nLevel, sText, err, sErr);
}

bool PutTixBool(TavStream& stream, const char* pszName, int nLevel, bool bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  if (!CheckName(pszName, err, sErr)) return false;
  CStringT<char> sLine;
  AppendIndent(sLine, nLevel);
  sLine.Append(pszName);
  sLine.Append(bValue ? " = Yes" : " = No");
  return stream.PutStr(sLine, err, sErr);
}

bool PutTixCStringA(TavStream& stream, const char* pszName, int nLevel,
                    const TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sLine;
  if (pszName == nullptr) {
    AppendIndent(sLine, nLevel);
  } else {
    AppendNamePrefix(sLine, pszName, nLevel);
  }
  AppendTixQuoted(sLine, str);
  sLine.AppendChar('\n');
  return stream.PutStr(sLine, err, sErr);
}

bool PutTixCString(TavStream& stream, const char* pszName, int nLevel,
                   const TAV::CStringT<char16_t>& str, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return PutTixCStringA(stream, pszName, nLevel, GfUnicodeToUtf8(str), err, sErr);
}

// ---------------------------------------------------------------------------
// Readers

bool GetTixInt32No(TavStream& stream, int32_t& nValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nValue = 0;
  uint64_t nBits;
  if (!ReadTixSigned(stream, "Int32", UINT32_MAX, uint64_t{1} << 31, nBits, err, sErr)) {
    return false;
  }
  nValue = static_cast<int32_t>(static_cast<uint32_t>(nBits));
  return true;
}

bool GetTixInt64No(TavStream& stream, int64_t& nValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nValue = 0;
  uint64_t nBits;
  if (!ReadTixSigned(stream, "Int64", INT64_MAX, uint64_t{1} << 63, nBits, err, sErr)) {
    return false;
  }
  nValue = static_cast<int64_t>(nBits);
  return true;
}

bool GetTixUInt32No(TavStream& stream, uint32_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  return ReadTixUnsigned(stream, 10, "bad Tix UInt32 decimal number: ", nValue, err, sErr);
}

bool GetTixUInt32No_Octal(TavStream& stream, uint32_t& nValue, TavTermErr& err,
                          TAV::CStringT<char>& sErr) {
  return ReadTixUnsigned(stream, 8, "bad Tix UInt32 octal number: ", nValue, err, sErr);
}

bool GetTixBool(TavStream& stream, const char* pszName, bool& bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  if (!ReadTixEquals(stream, err, sErr)) return false;
  CStringT<char> sToken;
  bool bQuoted;
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted) return TixFail(err, sErr, "string where bool expected: ", sToken);
  if (TokenIs(sToken, "T") || TokenIs(sToken, "Yes")) {
    bValue = true;
    return true;
  }
  if (TokenIs(sToken, "F") || TokenIs(sToken, "No")) {
    bValue = false;
    return true;
  }
  CStringT<char> sPrefix("Name ");
  sPrefix.Append(pszName != nullptr ? pszName : "");
  sPrefix.Append(" = Bool: bad value ");
  return TixFail(err, sErr, sPrefix, sToken);
}

bool GetTixCStringA(TavStream& stream, TAV::CStringT<char>& str, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  bool bQuoted;
  if (!ReadAfterOptionalEquals(stream, str, bQuoted, err, sErr)) return false;
  if (!bQuoted) return TixFail(err, sErr, "got non-string token where string expected: ", str);
  return true;
}

bool GetTixCString(TavStream& stream, TAV::CStringT<char16_t>& str, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  CStringT<char> sUtf8;
  if (!GetTixCStringA(stream, sUtf8, err, sErr)) return false;
  if (!GfUtf8ToUnicode(sUtf8, str, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool GetTixObjPrefix(TavStream& stream, const char* pszTypeName, TavTermErr& err,
                     TAV::CStringT<char>& sErr) {
  CStringT<char> sToken;
  bool bQuoted;
  if (!ReadAfterOptionalEquals(stream, sToken, bQuoted, err, sErr)) return false;
  CStringT<char> sExpected("<");
  sExpected.Append(pszTypeName);
  sExpected.AppendChar('>');
  if (!bQuoted && TokenIs(sToken, sExpected)) return true;
  err = TavTErr_Failure;
  sErr = "Bad object prefix '";
  sErr += sToken;
  sErr += "', '";
  sErr += sExpected;
  sErr += "' expected";
  return false;
}

// ---------------------------------------------------------------------------
// Skipping

namespace {

// Passes over tokens up to the bare `sCloser`. A bare `sOpener` (when not
// empty) opens one more level that needs its own closer.
bool SkipTixTokensTo(TavStream& stream, const CStringT<char>& sOpener,
                     const CStringT<char>& sCloser, TavTermErr& err, CStringT<char>& sErr) {
  uint64_t nDepth = 1;
  CStringT<char> sToken;
  bool bQuoted;
  while (nDepth > 0) {
    if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
    if (bQuoted) continue;
    if (TokenIs(sToken, sCloser)) {
      nDepth--;
    } else if (!sOpener.IsEmpty() && TokenIs(sToken, sOpener)) {
      nDepth++;
    }
  }
  return true;
}

}  // namespace

bool GetTixSkip(TavStream& stream, const char* /*pszName*/, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  CStringT<char> sToken;
  bool bQuoted;
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (!TokenIs(sToken, "=")) return TixFail(err, sErr, "expected '=' when skipping, got ", sToken);
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted) return true;
  if (TokenIs(sToken, "(")) return SkipTixTokensTo(stream, CStringT<char>(), ")", err, sErr);
  if (sToken.GetLength() > 0 && sToken.GetRawString()[0] == '<') {
    CStringT<char> sCloser("</");
    sCloser += sToken.Mid(1);
    return SkipTixTokensTo(stream, sToken, sCloser, err, sErr);
  }
  return true;
}
