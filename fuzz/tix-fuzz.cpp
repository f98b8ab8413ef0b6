// tix-fuzz.cpp: libFuzzer target for the Tix reader (tav-tix.h).
//
// Each input is read twice through a string stream:
//  1. as a run of tokens up to the first failure; every quoted token, written
//     again as a Tix string, must read back as the same bytes;
//  2. as a record of a small record type that holds every value kind and a
//     nested record. When that read succeeds, the record is written, the
//     text read again into a fresh record, and the two must hold the same
//     values; writing the second must give the same text.
// Any other outcome than success or a clean failure is a crash; a broken
// round trip traps.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "portable/formats/tav-tix.h"

namespace {

using TAV::CStringT;

bool IsToken(const CStringT<char>& s, const char* psz) {
  return s.GetLength() == static_cast<int>(strlen(psz)) && s.Compare(psz) == 0;
}

bool FailToken(TavTermErr& err, CStringT<char>& sErr, const CStringT<char>& sToken) {
  err = TavTErr_Failure;
  sErr = "string where token expected: ";
  sErr += sToken;
  return false;
}

struct CInner {
  int32_t nX = 0;
  CStringT<char> sLabel;

  bool PutTix(TavStream& s, int nLevel, TavTermErr& err, CStringT<char>& sErr) const {
    return s.PutStr("<Inner>\n", err, sErr) && PutTixInt32No(s, "x", nLevel, nX, err, sErr) &&
           PutTixCStringA(s, "label", nLevel, sLabel, err, sErr) &&
           s.PutStr("</Inner>\n", err, sErr);
  }
  bool GetTix(TavStream& s, TavTermErr& err, CStringT<char>& sErr) {
    if (!GetTixObjPrefix(s, "Inner", err, sErr)) return false;
    for (;;) {
      CStringT<char> sTok;
      bool bQuoted;
      if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
      if (bQuoted) return FailToken(err, sErr, sTok);
      if (IsToken(sTok, "</Inner>")) return true;
      bool bOk;
      if (IsToken(sTok, "x")) {
        bOk = GetTixInt32No(s, nX, err, sErr);
      } else if (IsToken(sTok, "label")) {
        bOk = GetTixCStringA(s, sLabel, err, sErr);
      } else {
        bOk = GetTixSkip(s, sTok, err, sErr);
      }
      if (!bOk) return false;
    }
  }
  bool operator==(const CInner& o) const { return nX == o.nX && sLabel.IsEqual(o.sLabel); }
};

struct COuter {
  int32_t nCount = 0;
  int64_t nBig = 0;
  uint32_t nFlags = 0;
  uint32_t nMode = 0;
  bool bOn = false;
  CStringT<char> sName;
  CStringT<char16_t> sTitle;
  CInner inner;

  bool PutTix(TavStream& s, TavTermErr& err, CStringT<char>& sErr) const {
    return s.PutStr("<Outer>\n", err, sErr) && PutTixInt32No(s, "count", 0, nCount, err, sErr) &&
           PutTixInt64No(s, "big", 0, nBig, err, sErr) &&
           PutTixUInt32No(s, "flags", 0, nFlags, err, sErr) &&
           PutTixUInt32No_Octal(s, "mode", 0, nMode, err, sErr) &&
           PutTixBool(s, "on", 0, bOn, err, sErr) && s.PutChar('\n', err, sErr) &&
           PutTixCStringA(s, "name", 0, sName, err, sErr) &&
           PutTixCString(s, "title", 0, sTitle, err, sErr) && s.PutStr("inner = ", err, sErr) &&
           inner.PutTix(s, 1, err, sErr) && s.PutStr("</Outer>\n", err, sErr);
  }
  bool ReadField(TavStream& s, const CStringT<char>& sTok, TavTermErr& err, CStringT<char>& sErr) {
    if (IsToken(sTok, "count")) return GetTixInt32No(s, nCount, err, sErr);
    if (IsToken(sTok, "big")) return GetTixInt64No(s, nBig, err, sErr);
    if (IsToken(sTok, "flags")) return GetTixUInt32No(s, nFlags, err, sErr);
    if (IsToken(sTok, "mode")) return GetTixUInt32No_Octal(s, nMode, err, sErr);
    if (IsToken(sTok, "on")) return GetTixBool(s, "on", bOn, err, sErr);
    if (IsToken(sTok, "name")) return GetTixCStringA(s, sName, err, sErr);
    if (IsToken(sTok, "title")) return GetTixCString(s, sTitle, err, sErr);
    if (IsToken(sTok, "inner")) return inner.GetTix(s, err, sErr);
    return GetTixSkip(s, sTok, err, sErr);
  }
  bool GetTix(TavStream& s, TavTermErr& err, CStringT<char>& sErr) {
    if (!GetTixObjPrefix(s, "Outer", err, sErr)) return false;
    for (;;) {
      CStringT<char> sTok;
      bool bQuoted;
      if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
      if (bQuoted) return FailToken(err, sErr, sTok);
      if (IsToken(sTok, "</Outer>")) return true;
      if (!ReadField(s, sTok, err, sErr)) return false;
    }
  }
  bool operator==(const COuter& o) const {
    return nCount == o.nCount && nBig == o.nBig && nFlags == o.nFlags && nMode == o.nMode &&
           bOn == o.bOn && sName.IsEqual(o.sName) && sTitle.IsEqual(o.sTitle) && inner == o.inner;
  }
};

// A quoted token written as a Tix string reads back as the same bytes.
void CheckStringRoundTrip(const CStringT<char>& sToken) {
  CStringT<char> sText;
  TavStrStream out(sText);
  TavTermErr err;
  CStringT<char> sErr;
  out.Open(false, err, sErr);
  if (!PutTixCStringA(out, nullptr, 0, sToken, err, sErr)) __builtin_trap();
  TavStrStream in(sText);
  in.Open(true, err, sErr);
  CStringT<char> sBack;
  bool bQuoted;
  if (!QzGetTixToken(in, sBack, bQuoted, err, sErr) || !bQuoted || !sBack.IsEqual(sToken)) {
    __builtin_trap();
  }
}

void FuzzTokens(CStringT<char>& sInput) {
  TavStrStream in(sInput);
  TavTermErr err;
  CStringT<char> sErr, sToken;
  in.Open(true, err, sErr);
  bool bQuoted;
  while (QzGetTixToken(in, sToken, bQuoted, err, sErr)) {
    if (bQuoted) CheckStringRoundTrip(sToken);
  }
}

CStringT<char> WriteOuter(const COuter& rec) {
  CStringT<char> sText;
  TavStrStream out(sText);
  TavTermErr err;
  CStringT<char> sErr;
  out.Open(false, err, sErr);
  if (!rec.PutTix(out, err, sErr)) __builtin_trap();
  return sText;
}

void FuzzRecord(CStringT<char>& sInput) {
  TavTermErr err;
  CStringT<char> sErr;
  COuter first;
  {
    TavStrStream in(sInput);
    in.Open(true, err, sErr);
    if (!first.GetTix(in, err, sErr)) return;
  }
  CStringT<char> sText = WriteOuter(first);
  COuter second;
  TavStrStream in(sText);
  in.Open(true, err, sErr);
  if (!second.GetTix(in, err, sErr) || !(second == first)) __builtin_trap();
  if (!WriteOuter(second).IsEqual(sText)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  CStringT<char> sInput(reinterpret_cast<const char*>(data), static_cast<int>(size));
  FuzzTokens(sInput);
  FuzzRecord(sInput);
  return 0;
}
