// tav-string-util-numbers.cpp: the strict number and address parsers and
// the line scanners.
//
// The parsers read settings, protocol headers and command lines, so they
// refuse anything but digits before the terminator and check the range
// before every step: a value that does not fit is reported, never wrapped.
#include <climits>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"

namespace {

// BadChar and Overflow stay apart because each caller words its message differently for them.
enum class EnParse { Ok, BadChar, Overflow };

// The magnitude is kept without its sign, so one unsigned type serves both signed and unsigned
// callers. It is only meaningful as a result when eResult is Ok.
struct ParseResult {
  EnParse eResult;
  unsigned long long nMagnitude;
  bool bNegative;
  int iBad;  // index of the offending character when eResult is BadChar
};

// Reads an optional "-" (when `bSigned`) and decimal digits up to the end of
// the text, a blank or a line feed. The magnitude may not exceed `nMax`.
template <typename TChar>
ParseResult ParseDecimal(const TChar* p, int nLen, bool bSigned, unsigned long long nMax) {
  ParseResult r{EnParse::Ok, 0, false, -1};
  int i = 0;
  // Only "-" is taken as a sign; a "+" falls through to the digit loop and is a bad character.
  // When bSigned is false, "-" is refused at index 0 in the same way.
  if (bSigned && nLen > 0 && p[0] == '-') {
    r.bNegative = true;
    i = 1;
  }
  for (; i < nLen; ++i) {
    const TChar ch = p[i];
    if (ch >= '0' && ch <= '9') {
      const unsigned int nDigit = static_cast<unsigned int>(ch - '0');
      // Tests before multiplying, so the arithmetic cannot wrap. With nMax 2147483647 and
      // 214748364 read so far, the digit 7 gives a limit of 214748364 and passes, while 8 gives
      // 214748363 and is an overflow.
      if (r.nMagnitude > (nMax - nDigit) / 10) {
        r.eResult = EnParse::Overflow;
        return r;
      }
      r.nMagnitude = r.nMagnitude * 10 + nDigit;
    } else if (ch == ' ' || ch == '\n') {
      // A blank or line feed ends the number and what follows is not looked at: "12 abc" gives 12.
      // Empty text reaches the end with magnitude 0 and Ok.
      break;
    } else {
      r.eResult = EnParse::BadChar;
      // The callers use this index to quote the character in their message, so it has to be set
      // whenever BadChar is returned.
      r.iBad = i;
      return r;
    }
  }
  return r;
}

// Sets the error code and the text together. Successful parses do not call it, so err and sErr
// then keep what the caller had in them.
void SetFailure(TavTermErr& err, TAV::CStringT<char>& sErr, const TAV::CStringT<char>& sMsg) {
  err = TavTErr_Failure;
  sErr = sMsg;
}

// "<prefix><where>: <text><separator><c>" for a bad character.
TAV::CStringT<char> BadCharMessage(const char* pszPrefix, const TAV::CStringT<char>& sWhere,
                                   const TAV::CStringT<char>& sText, const char* pszSep,
                                   const TAV::CStringT<char>& sChar) {
  // With prefix "bad Int32(A) number in ", where "port" and text "12x", the result is "bad
  // Int32(A) number in port: 12x: x".
  TAV::CStringT<char> s(pszPrefix);
  s += sWhere;
  s += ": ";
  s += sText;
  s += pszSep;
  s += sChar;
  return s;
}

}  // namespace

bool QzParseInt32(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere, int& nOut,
                  TavTermErr& err, TAV::CStringT<char>& sErr) {
  // Cleared first, so a caller that ignores the return value finds 0 after a failure and not a
  // partial number.
  nOut = 0;
  // The limit INT_MAX applies to the magnitude for both signs, so the cast and the negation below
  // cannot overflow. The lowest value accepted is -2147483647.
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), true, INT_MAX);
  if (r.eResult == EnParse::BadChar) {
    SetFailure(err, sErr,
               BadCharMessage("bad Int32(A) number in ", sWhere, sText, ": ",
                              TAV::CStringT<char>(sText[r.iBad], 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "integer overflow 32-bit: " + sText);
    return false;
  }
  const int n = static_cast<int>(r.nMagnitude);
  nOut = r.bNegative ? -n : n;
  return true;
}

// The same rules as the 8-bit overload, on 16-bit units; only the messages need a conversion.
// Digits are compared with '0' to '9', so digits of other scripts are bad characters.
bool QzParseInt32(const TAV::CStringT<char16_t>& sText, const TAV::CStringT<char>& sWhere,
                  int& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), true, INT_MAX);
  if (r.eResult == EnParse::BadChar) {
    // The offending unit goes into the 8-bit message as its UTF-8 form, so
    // a non-ASCII unit is shown as the character it is.
    const char16_t chBad = sText[r.iBad];
    SetFailure(err, sErr,
               BadCharMessage("bad Int32(W) number in ", sWhere, GfUnicodeToUtf8(sText), ": ",
                              GfUnicodeToUtf8(&chBad, 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "integer overflow 32-bit: " + GfUnicodeToUtf8(sText));
    return false;
  }
  const int n = static_cast<int>(r.nMagnitude);
  nOut = r.bNegative ? -n : n;
  return true;
}

bool QzParseInt64(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                  long long& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  // Same limit rule as for 32 bits: the magnitude stays within LLONG_MAX, so negating it is always
  // defined.
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), true, LLONG_MAX);
  if (r.eResult == EnParse::BadChar) {
    // This message uses " char=" where the other parsers use ": ", so "1k" ends in "1k char=k".
    // Code that compares message texts would notice a change.
    SetFailure(err, sErr,
               BadCharMessage("bad Int64(A) number in ", sWhere, sText,
                              " char=", TAV::CStringT<char>(sText[r.iBad], 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "integer overflow 64-bit: " + sText);
    return false;
  }
  const long long n = static_cast<long long>(r.nMagnitude);
  nOut = r.bNegative ? -n : n;
  return true;
}

bool QzParseUInt64(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                   unsigned long long& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  // No sign is allowed, so "-1" fails as a bad character instead of turning into a huge value.
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), false, ULLONG_MAX);
  if (r.eResult == EnParse::BadChar) {
    SetFailure(err, sErr,
               BadCharMessage("bad UInt64(A) number in ", sWhere, sText, ": ",
                              TAV::CStringT<char>(sText[r.iBad], 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "uinteger overflow 64-bit: " + sText);
    return false;
  }
  nOut = r.nMagnitude;
  return true;
}

bool QzParseUInt32(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                   unsigned int& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  // Parsed in 64 bits against UINT_MAX, so the narrowing cast at the end loses nothing: 4294967295
  // passes and 4294967296 is an overflow.
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), false, UINT_MAX);
  if (r.eResult == EnParse::BadChar) {
    SetFailure(err, sErr,
               BadCharMessage("bad UInt32(A) number in ", sWhere, sText, ": ",
                              TAV::CStringT<char>(sText[r.iBad], 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "uinteger overflow 32-bit: " + sText);
    return false;
  }
  nOut = static_cast<unsigned int>(r.nMagnitude);
  return true;
}

// Has its own loop because ParseDecimal is fixed to base 10. The end rules are the same: a blank
// or a line feed stops the number, and empty text gives 0.
bool QzParseOctalUInt32(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                        unsigned int& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  for (int i = 0; i < sText.GetLength(); ++i) {
    const char ch = sText[i];
    if (ch >= '0' && ch <= '7') {
      // Each digit adds three bits: "755" goes 7, 61, 493. The digits 8 and 9 land in the error
      // branch.
      nOut = nOut * 8 + static_cast<unsigned int>(ch - '0');
    } else if (ch == ' ' || ch == '\n') {
      break;
    } else {
      SetFailure(err, sErr, "bad OctalUInt32(A) number in " + sWhere + ": " + sText);
      return false;
    }
  }
  return true;
}

namespace {

// Returns false so that the parser can fail in one return statement, and clears the address so
// that no partial value remains.
bool FailIPv4(const TAV::CStringT<char>& sText, const char* pszWhy, unsigned int& nAddr,
              TavTermErr& err, TAV::CStringT<char>& sErr) {
  nAddr = 0;
  err = TavTErr_Failure;
  sErr.Format("bad IPv4 address '%s': %s", sText.GetRawString(), pszWhy);
  return false;
}

void SkipBlanks(const TAV::CStringT<char>& sLine, int& nPos) {
  while (nPos < sLine.GetLength() && sLine[nPos] == ' ') ++nPos;
}

// Decimal digits up to a blank, a line feed or the end, wrapping; false at
// any other byte with the position on it.
bool ScanLineDigits(const TAV::CStringT<char>& sLine, int& nPos, unsigned long long& nValue,
                    TAV::CStringT<char>& sErr) {
  nValue = 0;
  // A negative position is read as the start of the line; a position beyond the end leaves the
  // loops unentered and gives 0.
  if (nPos < 0) nPos = 0;
  SkipBlanks(sLine, nPos);
  for (; nPos < sLine.GetLength(); ++nPos) {
    const char ch = sLine[nPos];
    if (ch >= '0' && ch <= '9') {
      nValue = nValue * 10 + static_cast<unsigned int>(ch - '0');
    } else if (ch == ' ') {
      // Leaves the loop so that the blanks after the number are skipped too, and the next field
      // scan starts on its first byte.
      break;
    } else if (ch == '\n') {
      // The position stays on the line feed, so the caller can tell that the line has ended.
      return true;
    } else {
      sErr = "bad number";
      return false;
    }
  }
  SkipBlanks(sLine, nPos);
  return true;
}

}  // namespace

bool TavParseIPv4(const TAV::CStringT<char>& sText, unsigned int& nAddr, TavTermErr& err,
                  TAV::CStringT<char>& sErr) {
  nAddr = 0;
  unsigned int nAccum = 0;
  unsigned int nOctet = 0;
  // Counts the digits of the current octet, since nOctet alone cannot tell "0" from an empty octet
  // as in "1..2".
  int nDigits = 0;
  int nDots = 0;
  for (int i = 0; i < sText.GetLength(); ++i) {
    const char ch = sText[i];
    if (ch >= '0' && ch <= '9') {
      nOctet = nOctet * 10 + static_cast<unsigned int>(ch - '0');
      // Checked after each digit, so nOctet never exceeds 2559 (255 * 10 + 9) and cannot wrap
      // however long the text is. Leading zeros are accepted and read as decimal: "010" is 10.
      if (nOctet > 255) return FailIPv4(sText, "octet out of range", nAddr, err, sErr);
      ++nDigits;
    } else if (ch == '.') {
      if (nDigits == 0) return FailIPv4(sText, "unexpected end of octet", nAddr, err, sErr);
      // Three dots separate four octets, so the fourth dot already proves there are too many. The
      // increment inside the test is what counts the dots.
      if (++nDots == 4) return FailIPv4(sText, "extra octet", nAddr, err, sErr);
      // Only octets followed by a dot are added here; the last one has no dot and is added after
      // the loop.
      nAccum = (nAccum << 8) + nOctet;
      nOctet = 0;
      nDigits = 0;
    } else {
      return FailIPv4(sText, "expected digit or dot", nAddr, err, sErr);
    }
  }
  if (nDigits == 0) return FailIPv4(sText, "unexpected end of last octet", nAddr, err, sErr);
  if (nDots < 3) return FailIPv4(sText, "missing last octet(s)", nAddr, err, sErr);
  nAccum = (nAccum << 8) + nOctet;
  tav_poke_num_BE(nAccum, &nAddr, 4);
  return true;
}

// Cannot fail: at the end of the line it gives an empty field and true. Only the blank separates
// fields, so a tab or a line feed becomes part of one.
bool TavScanLineStrBySpace(const TAV::CStringT<char>& sLine, int& nPos, TAV::CStringT<char>& sField,
                           int nMax, TAV::CStringT<char>& /*sErr*/) {
  if (nPos < 0) nPos = 0;
  SkipBlanks(sLine, nPos);
  const int iStart = nPos;
  while (nPos < sLine.GetLength() && sLine[nPos] != ' ') ++nPos;
  // nMax limits what is stored, not what is consumed. With nMax 3, "abcdef 7" stores "abc" and the
  // position still moves on to the 7; a negative nMax stores nothing.
  const int nKeep = nPos - iStart < nMax ? nPos - iStart : (nMax > 0 ? nMax : 0);
  sField = sLine.Mid(iStart, nKeep);
  SkipBlanks(sLine, nPos);
  return true;
}

bool TavScanLineStrByDelim(const TAV::CStringT<char>& sLine, int& nPos, char16_t chOpen,
                           char16_t chClose, TAV::CStringT<char>& sField, int nMax,
                           TAV::CStringT<char>& sErr) {
  if (nPos < 0) nPos = 0;
  SkipBlanks(sLine, nPos);
  const int nLen = sLine.GetLength();
  // A zero chOpen means that no opening delimiter is expected, and a zero chClose that the field
  // runs to the end of the line.
  if (chOpen != 0) {
    // The cast stops a byte from 0x80 up being sign-extended, which would keep it from ever
    // equalling a chOpen such as 0xAB.
    if (nPos >= nLen || static_cast<unsigned char>(sLine[nPos]) != chOpen) {
      sErr = "no opening delimiter";
      return false;
    }
    ++nPos;
  }
  const int iStart = nPos;
  while (nPos < nLen && (chClose == 0 || static_cast<unsigned char>(sLine[nPos]) != chClose)) {
    ++nPos;
  }
  const int nKeep = nPos - iStart < nMax ? nPos - iStart : (nMax > 0 ? nMax : 0);
  // Stored before the closing delimiter is checked, so when that one is missing sField already
  // holds the rest of the line, up to nMax bytes.
  sField = sLine.Mid(iStart, nKeep);
  if (chClose != 0) {
    if (nPos >= nLen) {
      sErr = "no closing delimiter";
      return false;
    }
    // Steps over the closing delimiter, then over blanks: for "(ab cd) 7" with parentheses the
    // field is "ab cd" and the position ends on the 7.
    ++nPos;
  }
  SkipBlanks(sLine, nPos);
  return true;
}

bool TavScanLineUInt32(const TAV::CStringT<char>& sLine, int& nPos, int& nValue,
                       TAV::CStringT<char>& sErr) {
  unsigned long long n = 0;
  const bool bOk = ScanLineDigits(sLine, nPos, n, sErr);
  // Keeps the low 32 bits in a signed variable, so 4294967295 arrives as -1 and the caller has to
  // cast it back. It is also set on failure: "12x" leaves 12, with the position on the "x".
  nValue = static_cast<int>(static_cast<unsigned int>(n));
  return bOk;
}

bool TavScanLineUInt64(const TAV::CStringT<char>& sLine, int& nPos, long long& nValue,
                       TAV::CStringT<char>& sErr) {
  unsigned long long n = 0;
  const bool bOk = ScanLineDigits(sLine, nPos, n, sErr);
  // Passes the 64 bits on in a signed variable, so values above LLONG_MAX appear negative until
  // they are cast back.
  nValue = static_cast<long long>(n);
  return bOk;
}
