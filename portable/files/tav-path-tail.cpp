// tav-path-tail.cpp: slashes and trailing separators, changed in place.
//
// The UTF-8 and UTF-16 forms share one template each; the character type
// decides nothing but the width.
#include "portable/files/tav-path.h"

namespace {

template <typename T>
bool EndsWith(const TAV::CStringT<T>& s, T ch) {
  const int n = s.GetLength();
  return n > 0 && s[n - 1] == ch;
}

// True when the text ends with the ASCII text `pszTail`, exactly.
template <typename T>
bool EndsWithAscii(const TAV::CStringT<T>& s, const char* pszTail) {
  int nTail = 0;
  while (pszTail[nTail] != 0) nTail++;
  const int nStart = s.GetLength() - nTail;
  if (nStart < 0) return false;
  for (int i = 0; i < nTail; i++) {
    if (s[nStart + i] != static_cast<T>(pszTail[i])) return false;
  }
  return true;
}

template <typename T>
void RemoveOneTail(TAV::CStringT<T>& s, T ch) {
  if (EndsWith(s, ch)) s.Truncate(s.GetLength() - 1);
}

// Appends `ch` unless the text ends with it; an empty text gets it only when
// `bToEmpty` is set.
template <typename T>
void AddOneTail(TAV::CStringT<T>& s, T ch, bool bToEmpty) {
  if (s.IsEmpty() ? bToEmpty : !EndsWith(s, ch)) s += ch;
}

}  // namespace

void QzConvertToSlash(TAV::CStringT<char>& sPathA, bool bEnforce) {
  const int nRepl = sPathA.Replace('\\', '/');
  TAV_ASSERT_EX(!bEnforce || nRepl == 0, 0, "!bEnforce || nRepl==0", 0);
}

void QzConvertToSlash(TAV::CStringT<char16_t>& sPath, bool bEnforce) {
  const int nRepl = sPath.Replace(u'\\', u'/');
  TAV_ASSERT_EX(!bEnforce || nRepl == 0, 0, "!bEnforce || nRepl==0", 0);
}

// The condition texts are fixed log texts, not the expressions checked.
void QzConvertToBackslash(TAV::CStringT<char>& sPathA, bool bEnforce) {
  TAV_ASSERT_EX(!bEnforce || sPathA.Find('\\') < 0, 0, "!bEnforce || sPathA.Find('\\\\\\\\') < 0",
                0);
  sPathA.Replace('/', '\\');
}

void QzConvertToBackslash(TAV::CStringT<char16_t>& sPath, bool bEnforce) {
  TAV_ASSERT_EX(!bEnforce || sPath.Find(u'\\') < 0, 0, "!bEnforce || sPath.Find('\\\\\\\\') < 0",
                0);
  sPath.Replace(u'/', u'\\');
}

// Paths here are never Windows paths.
void QzConvertToSlashWinOnly(TAV::CStringT<char>&) {}
void QzConvertToSlashWinOnly(TAV::CStringT<char16_t>&) {}
void QzConvertToBackslashWinOnly(TAV::CStringT<char>&) {}
void QzConvertToBackslashWinOnly(TAV::CStringT<char16_t>&) {}

void QzPrepareCommandLinePath(TAV::CStringT<char>& sPath) {
  sPath.Trim();
  sPath.Trim('\'');
  RemoveOneTail(sPath, '/');
}

void QzRemoveTailSlash(TAV::CStringT<char>& sPath) { RemoveOneTail(sPath, '/'); }
void QzRemoveTailSlash(TAV::CStringT<char16_t>& sPath) { RemoveOneTail(sPath, u'/'); }
void QzRemoveTailSep(TAV::CStringT<char>& sPath) { RemoveOneTail(sPath, '/'); }
void QzRemoveTailSep(TAV::CStringT<char16_t>& sPath) { RemoveOneTail(sPath, u'/'); }

namespace {

template <typename T>
void RemoveTailUrlSep(TAV::CStringT<T>& sUrl) {
  // "file:///" and "smb://" name the root of a scheme: without their last
  // "/" they would no longer be URLs.
  if (EndsWithAscii(sUrl, "://") || EndsWithAscii(sUrl, ":///")) return;
  RemoveOneTail(sUrl, static_cast<T>('/'));
}

}  // namespace

void QzRemoveTailOfficalUrlSep(TAV::CStringT<char>& sUrl) { RemoveTailUrlSep(sUrl); }
void QzRemoveTailOfficalUrlSep(TAV::CStringT<char16_t>& sUrl) { RemoveTailUrlSep(sUrl); }

void QzAddTailSlash(TAV::CStringT<char>& sPath) { AddOneTail(sPath, '/', true); }
void QzAddTailSlash(TAV::CStringT<char16_t>& sPath) { AddOneTail(sPath, u'/', true); }
void TavAddTailDirSeparator(TAV::CStringT<char>& sPath) { AddOneTail(sPath, '/', false); }
void GfAddTailForwSlash(TAV::CStringT<char16_t>& sPath) { AddOneTail(sPath, u'/', false); }
void GfAddTailBackSlash(TAV::CStringT<char16_t>& sPath) { AddOneTail(sPath, u'\\', false); }
