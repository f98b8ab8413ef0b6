// tav-string-util-case.cpp: UTF-8 case mapping and the UTF-16 comparison
// callbacks.
//
// The case mapping reads first and writes only when some character
// changes: a first pass finds that character, and only then is the buffer
// made writable and rewritten from there on.
#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"

namespace {

bool IsLead(unsigned char ch) { return ch >= 0xC2 && ch <= 0xF4; }

// The new form of the code point `c` (at most U+FFFF) or `c` itself.
int MapCodePoint(int c, bool bUpper) {
  if (c > 0xFFFF) return c;
  const char16_t w = static_cast<char16_t>(c);
  return bUpper ? WCharToUpper(w) : WCharToLower(w);
}

// The index of the first character that changes, or -1.
int FirstChange(const char* p, int nLen, bool bUpper) {
  const unsigned char chFrom = bUpper ? 'a' : 'A';
  for (int i = 0; i < nLen;) {
    const unsigned char ch = static_cast<unsigned char>(p[i]);
    if (ch >= chFrom && ch <= chFrom + 25) return i;
    if (!IsLead(ch)) {
      ++i;
      continue;
    }
    int nEnd = 0;
    const int c = TavGetWChar32FromUtf8Str(p, nLen, ch, i + 1, &nEnd);
    if (MapCodePoint(c, bUpper) != c) return i;
    i = nEnd;
  }
  return -1;
}

void MapCase(TAV::CStringT<char>& str, bool bUpper) {
  const int nLen = str.GetLength();
  int i = FirstChange(str.GetRawString(), nLen, bUpper);
  if (i < 0) return;
  char* p = str.GetBufferSetLength(nLen);
  if (p == nullptr) return;
  const unsigned char chFrom = bUpper ? 'a' : 'A';
  while (i < nLen) {
    const unsigned char ch = static_cast<unsigned char>(p[i]);
    if (ch >= chFrom && ch <= chFrom + 25) {
      p[i++] = static_cast<char>(bUpper ? ch - 32 : ch + 32);
      continue;
    }
    if (!IsLead(ch)) {
      ++i;
      continue;
    }
    int nEnd = 0;
    const int c = TavGetWChar32FromUtf8Str(p, nLen, ch, i + 1, &nEnd);
    const int cNew = MapCodePoint(c, bUpper);
    char buf[4];
    // The tables keep the UTF-8 length; a pair that did not would be left.
    if (cNew != c && TavGetUtf8BytesFromWChar32(cNew, buf, 4, 0) == nEnd - i) {
      for (int k = 0; k < nEnd - i; ++k) p[i + k] = buf[k];
    }
    i = nEnd;
  }
}

void CheckPointers(const void* p1, const void* p2) {
  TAV_ASSERT_EX(p1 != nullptr, 0, "pstr1", 1);
  TAV_ASSERT_EX(p2 != nullptr, 0, "pstr2", 1);
}

}  // namespace

void StrMakeLowerUtf8(TAV::CStringT<char>& str) { MapCase(str, false); }
void StrMakeUpperUtf8(TAV::CStringT<char>& str) { MapCase(str, true); }

TAV::CStringT<char> StrToLowerUtf8(const TAV::CStringT<char>& str) {
  TAV::CStringT<char> s(str);
  StrMakeLowerUtf8(s);
  return s;
}

TAV::CStringT<char> StrToUpperUtf8(const TAV::CStringT<char>& str) {
  TAV::CStringT<char> s(str);
  StrMakeUpperUtf8(s);
  return s;
}

int StrWordCompare(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2) {
  return str1.WordCompare(str2.GetRawString());
}

int StrWordCompareNoCase(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2) {
  return str1.WordCompareNoCase(str2.GetRawString());
}

int GfCompareFunc_Strings(const TAV::CStringT<char16_t>* pstr1,
                          const TAV::CStringT<char16_t>* pstr2) {
  CheckPointers(pstr1, pstr2);
  return pstr1->Compare(pstr2->GetRawString());
}

int GfCompareFunc_StringsNoCase(const TAV::CStringT<char16_t>* pstr1,
                                const TAV::CStringT<char16_t>* pstr2) {
  CheckPointers(pstr1, pstr2);
  return pstr1->CompareNoCase(pstr2->GetRawString());
}

int GfCompareFunc_Collate(const TAV::CStringT<char16_t>* pstr1,
                          const TAV::CStringT<char16_t>* pstr2) {
  CheckPointers(pstr1, pstr2);
  return pstr1->Collate(pstr2->GetRawString());
}

int GfCompareFunc_CollateNoCase(const TAV::CStringT<char16_t>* pstr1,
                                const TAV::CStringT<char16_t>* pstr2) {
  CheckPointers(pstr1, pstr2);
  return pstr1->CollateNoCase(pstr2->GetRawString());
}

int GfCompareFunc_WordCompare(const TAV::CStringT<char16_t>* pstr1,
                              const TAV::CStringT<char16_t>* pstr2) {
  CheckPointers(pstr1, pstr2);
  return StrWordCompare(*pstr1, *pstr2);
}

int GfCompareFunc_WordCompareNoCase(const TAV::CStringT<char16_t>* pstr1,
                                    const TAV::CStringT<char16_t>* pstr2) {
  CheckPointers(pstr1, pstr2);
  return StrWordCompareNoCase(*pstr1, *pstr2);
}
