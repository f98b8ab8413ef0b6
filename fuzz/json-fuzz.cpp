// json-fuzz.cpp: fuzzes the JSON text reader with arbitrary bytes.
//
// Each input is read four ways through a string stream: as a run of values
// skipped one after another; as a value read by the typed reader its first
// byte announces (strings in both widths and as Base64, numbers in every
// form, words, booleans); as an array of file-information objects; and as
// one such object checked with skip-only. Nothing may crash, hang or
// recurse without bound (the sanitizers and libFuzzer's limits see to
// that). Beyond that, violations of these promises trap:
//  - no assertion above level 0 fires (outside input never ends the
//    program); soft ones, which the reader logs for bad UTF-8, are
//    swallowed here to keep the run quiet;
//  - a failure carries error kind 6 or, for the end of the data, 19, and a
//    message;
//  - the stream never stands beyond the data;
//  - the text of a number (`GetJsonNumericStr`) read again gives the same
//    integer part, kind and value as the number read directly.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "portable/crypto/tav-encode.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-json-read.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

// An open read stream over a text the caller keeps.
class CReader {
 public:
  explicit CReader(CStr& sText) : m_stream(sText), m_nLength(sText.GetLength()) {
    m_stream.Open(true, err, sMsg);
  }
  TavStream& Stream() { return m_stream; }
  // Checks what every read promises, success or failure.
  void Checked(bool bOk) {
    Check(m_stream.m_nPos <= m_nLength);
    if (bOk) return;
    Check(err.m_eErr == TavTErr_Failure || err.m_eErr == TavTErr_EndOfData);
    Check(!sMsg.IsEmpty());
  }

  TavTermErr err;
  CStr sMsg;

 private:
  TavStrStream m_stream;
  uint32_t m_nLength;
};

bool Decode(const CStr& sText, CStr& sBytes) { return TavBase64Decode8(sText, sBytes); }

int OnAssert(const char*, int, int, const char*, int nLevel) {
  Check(nLevel <= 0);
  return 1;
}

void SkipValues(CStr& sText) {
  CReader r(sText);
  unsigned char ch;
  for (;;) {
    bool bOk = GetJsonNextNonSpaceChar(r.Stream(), ch, true, r.err, r.sMsg);
    r.Checked(bOk);
    if (!bOk) return;
    bOk = GetJsonSkipValue(r.Stream(), 0, r.err, r.sMsg);
    r.Checked(bOk);
    if (!bOk) return;
  }
}

// The number read directly and read again from its own text agree.
void CheckNumber(CStr& sText) {
  int64_t nInt;
  double d;
  bool bFloat;
  CReader direct(sText);
  bool bOk = GetJsonNumericValue(direct.Stream(), false, nInt, d, bFloat, direct.err, direct.sMsg);
  direct.Checked(bOk);
  CReader asText(sText);
  CStr sNumber;
  bool bTextOk = GetJsonNumericStr(asText.Stream(), false, sNumber, asText.err, asText.sMsg);
  asText.Checked(bTextOk);
  Check(bOk == bTextOk);
  if (!bOk) return;
  CStr sAgain = sNumber + " ";
  CReader again(sAgain);
  int64_t nInt2;
  double d2;
  bool bFloat2;
  Check(GetJsonNumericValue(again.Stream(), false, nInt2, d2, bFloat2, again.err, again.sMsg));
  Check(nInt == nInt2 && bFloat == bFloat2);
  Check(d == d2 || (std::isnan(d) && std::isnan(d2)));
}

// One read on a fresh stream over the text, checked.
template <typename FRead>
void Run(CStr& sText, FRead read) {
  CReader r(sText);
  r.Checked(read(r.Stream(), r.err, r.sMsg));
}

void ReadTyped(CStr& sText) {
  if (sText.IsEmpty()) return;
  unsigned char ch = static_cast<unsigned char>(sText[0]);
  EnJsonValueType eType;
  CReader r(sText);
  if (!GetJsonValueType(r.Stream(), ch, eType, r.err, r.sMsg)) return r.Checked(false);
  CStr s8;
  TAV::CStringT<char16_t> s16;
  bool b;
  int32_t n32;
  uint32_t u32;
  for (bool bCheck : {false, true}) {
    if (eType == enJsonString) {
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonQuotedStringValue(st, bCheck, s16, e, m);
      });
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonQuotedStringValue(st, bCheck, s8, 7, e, m);
      });
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonBase64Value(st, bCheck, s8, e, m);
      });
    } else if (eType == enJsonNumber) {
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonInt32Value(st, bCheck, n32, e, m);
      });
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonUInt32Value(st, bCheck, u32, e, m);
      });
    } else if (eType == enJsonLiteral) {
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonBoolValue(st, bCheck, b, e, m);
      });
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonObjPropName(st, bCheck, s8, e, m);
      });
    } else {
      Run(sText, [&](TavStream& st, TavTermErr& e, CStr& m) {
        return GetJsonNextExpectedControlCharOneOf(st, "{[", ch, e, m);
      });
    }
  }
  if (eType == enJsonNumber) CheckNumber(sText);
}

// An array of file-information objects, the form the file services send.
void ReadFileInfos(CStr& sText) {
  CReader r(sText);
  unsigned char ch;
  bool bOk = GetJsonNextExpectedControlChar(r.Stream(), '[', ch, r.err, r.sMsg);
  r.Checked(bOk);
  CFileInfo fi;
  while (bOk && ch != ']') {
    bOk = fi.GetJson(r.Stream(), 1, false, r.err, r.sMsg);
    r.Checked(bOk);
    if (bOk) bOk = GetJsonNextExpectedControlCharOneOf(r.Stream(), ",]", ch, r.err, r.sMsg);
    r.Checked(bOk);
  }
  CReader skip(sText);
  skip.Checked(fi.GetJson(skip.Stream(), 0, true, skip.err, skip.sMsg));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bInstalled =
      (TavJsonSetBase64Decoder(&Decode), TavSetAssertCallback(&OnAssert), true);
  (void)bInstalled;
  if (nSize > (1u << 20)) return 0;
  CStr sText(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  SkipValues(sText);
  ReadTyped(sText);
  ReadFileInfos(sText);
  return 0;
}
