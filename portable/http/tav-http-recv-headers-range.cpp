// tav-http-recv-headers-range.cpp: the byte-range parsers of Content-Range
// values ("bytes from-to/total").
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-recv-headers.h"

namespace {

using CStr = TAV::CStringT<char>;

// The number parser stops at a blank and ignores what follows it, so
// "4 9" would read as 4: a part must be one number, nothing after it.
bool ParseRangeNumber(CStr sPart, const char* pszWhere, int64_t& nOut, TavTermErr& err,
                      CStr& sErr) {
  sPart.Trim(' ');
  long long nValue = 0;
  if (!QzParseInt64(sPart, CStr(pszWhere), nValue, err, sErr)) return false;
  // Trimming took only spaces off the ends, so a blank found here lies inside the part or is a tab
  // or line feed at its edge.
  const int iStop = sPart.FindOneOf(" \t\n");
  if (iStop >= 0) {
    err = TavTErr_Failure;
    sErr.Format("bad Int64(A) number in %s: %s", pszWhere, GfPrintableA(sPart).GetRawString());
    return false;
  }
  nOut = nValue;
  return true;
}

// `pszFormat` must hold exactly one %s, which receives the printable form of the whole value.
bool FailRange(const char* pszFormat, const CStr& sValue, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr.Format(pszFormat, GfPrintableA(sValue).GetRawString());
  return false;
}

// The total part: "*" is unknown (-1); a negative number would pass for
// unknown or for an impossible size, so it is refused.
bool ParseTotal(const CStr& sPart, int64_t& nTotal, TavTermErr& err, CStr& sErr) {
  CStr sTrimmed = sPart;
  sTrimmed.Trim(' ');
  if (sTrimmed.IsEqual("*")) {
    nTotal = -1;
    return true;
  }
  // A negative total returns false without setting `err` or `sErr`; the caller's `FailRange` fills
  // both.
  return ParseRangeNumber(sTrimmed, "content-range-total", nTotal, err, sErr) && nTotal >= 0;
}

}  // namespace

bool TavParseContentRange(const CStr& sRange, int64_t& nFrom, int64_t& nTo, TavTermErr& err,
                          CStr& sErr) {
  if (sRange.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Empty range";
    return false;
  }
  const int iDash = sRange.Find('-');
  // Covers a missing dash (-1) and a leading one (0), so "-500" is refused and the start can carry
  // no minus sign.
  if (iDash <= 0) {
    err = TavTErr_Failure;
    sErr = "No range delimiter found";
    return false;
  }
  return ParseRangeNumber(sRange.Left(iDash), "content-range-from", nFrom, err, sErr) &&
         ParseRangeNumber(sRange.Mid(iDash + 1), "content-range-to", nTo, err, sErr);
}

// Splits at the first slash, parses both sides, then checks the numbers against each other. After
// a failure the outputs may hold values already parsed.
bool TavParseFullContentRange(const CStr& sValue, int64_t& nFrom, int64_t& nTo, int64_t& nTotal,
                              TavTermErr& err, CStr& sErr) {
  nFrom = nTo = nTotal = 0;
  const int iSlash = sValue.Find('/');
  const CStr sRange = iSlash < 0 ? sValue : sValue.Left(iSlash);
  const CStr sTotal = iSlash < 0 ? CStr() : sValue.Mid(iSlash + 1);
  if (sRange.GetLength() < 6 || !sRange.Left(6).IsEqualNoCase("bytes ")) {
    return FailRange("unexpected units in Content-Range '%s'", sValue, err, sErr);
  }
  if (!TavParseContentRange(sRange.Mid(6), nFrom, nTo, err, sErr)) {
    return FailRange("bad Content-Range (range) '%s'", sValue, err, sErr);
  }
  if (!ParseTotal(sTotal, nTotal, err, sErr)) {
    return FailRange("bad Content-Range (total) '%s'", sValue, err, sErr);
  }
  // Both ends are inclusive, so from == to is one byte. A negative end also fails here.
  if (nTo < nFrom) return FailRange("bad Content-Range (from > to) '%s'", sValue, err, sErr);
  if (nTotal == -1) return true;
  if (nFrom >= nTotal)
    return FailRange("bad Content-Range (from >= total) '%s'", sValue, err, sErr);
  // The last valid position is total - 1: with total 500, "0-499" passes, "0-500" fails here and
  // "500-500" already failed above.
  if (nTo >= nTotal) return FailRange("bad Content-Range (to >= total) '%s'", sValue, err, sErr);
  return true;
}
