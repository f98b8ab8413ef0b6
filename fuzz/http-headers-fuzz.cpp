// http-headers-fuzz.cpp: fuzzes the string reader of HTTP heads and the
// Content-Range parser with arbitrary bytes.
//
// Each input is parsed as a head. A failure must be error kind 6 with a
// "vHttpParseStringHeaders: " text that holds no CR, NUL or other control
// byte (quoted input is in printable form). A success must give a body
// length of -2 or more, a first line without CR or LF, and values without
// a line end or a leading blank. The input is also read as a
// Content-Range value: a success must be an ordered range inside a known
// total, or any ordered range under an unknown one. Violations trap.
#include <cstddef>
#include <cstdint>

#include "portable/http/tav-http-recv-headers.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

bool HasControl(const CStr& s) {
  for (int i = 0; i < s.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch < 0x20 && ch != '\n') return true;
  }
  return false;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

void CheckHead(const CStr& sText) {
  CStr sFirst;
  CTavHttpHeaders headers;
  int64_t nBodyLen = 0;
  TavTermErr err;
  CStr sErr;
  if (!vHttpParseStringHeaders(sText, sFirst, headers, nBodyLen, err, sErr)) {
    Check(err == TavTErr_Failure);
    Check(sErr.Left(25).IsEqual("vHttpParseStringHeaders: "));
    Check(!HasControl(sErr) && sErr.Find('\0') < 0);
    return;
  }
  Check(nBodyLen >= -2);
  Check(sFirst.Find('\r') < 0 && sFirst.Find('\n') < 0);
  for (__POSITION* pos = headers.GetHeadPosition(); pos;) {
    const CStr& sValue = headers.GetNext(pos)->m_value.m_sValueA;
    Check(sValue.Find('\n') < 0);
    // A repeat with an empty value joins as "; " at the end, so only the
    // start of a value is known to be trimmed.
    if (!sValue.IsEmpty()) Check(!IsBlank(sValue[0]));
  }
}

void CheckRange(const CStr& sText) {
  int64_t nFrom = 0;
  int64_t nTo = 0;
  int64_t nTotal = 0;
  TavTermErr err;
  CStr sErr;
  if (!TavParseFullContentRange(sText, nFrom, nTo, nTotal, err, sErr)) {
    Check(err == TavTErr_Failure);
    return;
  }
  Check(0 <= nFrom && nFrom <= nTo);
  Check(nTotal == -1 || nTo < nTotal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 1 << 17) return 0;
  const CStr sText(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  CheckHead(sText);
  CheckRange(sText);
  return 0;
}
