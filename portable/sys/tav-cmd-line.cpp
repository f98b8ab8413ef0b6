// tav-cmd-line.cpp: the two command-line splitters.
#include "portable/sys/tav-cmd-line.h"

#include "portable/core/tav-ctype.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

namespace {

// Empties `sArg` in either case, so the caller can go on collecting the next argument in the same
// string.
void AddIfNotEmpty(CWStr& sArg, TAV::CTavArray<CWStr>& args) {
  if (!sArg.IsEmpty()) args.Add(sArg);
  sArg.Empty();
}

// A quoted part starting at `i` (the quote); returns the index after it.
int ReadQuoted(const CWStr& s, int i, CWStr& sArg) {
  const char16_t chQuote = s[i];
  int nFrom = i + 1;
  for (;;) {
    const int nClose = s.Find(chQuote, nFrom);
    if (nClose < 0) {
      if (nFrom == i + 1) {
        sArg += chQuote;  // no closing quote: the quote itself
        return i + 1;
      }
      return nFrom;
    }
    sArg += s.Mid(nFrom, nClose - nFrom);
    // For `"a""b"` the quote at index 2 is followed by another, so `a"` is stored and the search
    // resumes at index 4; the quote at 5 then ends the part.
    if (nClose + 1 < s.GetLength() && s[nClose + 1] == chQuote) {
      sArg += chQuote;
      nFrom = nClose + 2;
      continue;
    }
    return nClose + 1;
  }
}

bool IsTrimSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

CStr Trimmed(const CStr& s) {
  int nStart = 0, nEnd = s.GetLength();
  while (nStart < nEnd && IsTrimSpace(s[nStart])) nStart++;
  while (nEnd > nStart && IsTrimSpace(s[nEnd - 1])) nEnd--;
  return s.Mid(nStart, nEnd - nStart);
}

}  // namespace

void GfParseCommandLineParameters(const CWStr& sParams, TAV::CTavArray<CWStr>& args) {
  CWStr sArg;
  for (int i = 0; i < sParams.GetLength();) {
    const char16_t ch = sParams[i];
    // A quote opens a quoted part only while `sArg` is empty: `a"b c"` splits into `a"b` and `c"`.
    if (sArg.IsEmpty() && (ch == u'"' || ch == u'\'')) {
      i = ReadQuoted(sParams, i, sArg);
      // Added at once, so text right after the closing quote starts a new argument: `"a"b` gives
      // `a` and `b`.
      AddIfNotEmpty(sArg, args);
      continue;
    }
    if (IsWCharSpace(ch))
      AddIfNotEmpty(sArg, args);
    else
      sArg += ch;
    i++;
  }
  AddIfNotEmpty(sArg, args);
}

void CCmdLineArgv::ParseToArgv(const char* pszCmdLine) {
  m_args.RemoveAll();
  if (pszCmdLine == nullptr) return;
  bool bBetween = true, bQuoted = false;
  // Backslashes are held back here because their meaning depends on the character that follows the
  // run.
  int nSlashes = 0;
  CStr sArg;
  auto addSlashes = [&] {
    for (; nSlashes > 0; nSlashes--) sArg += '\\';
  };
  for (const char* p = pszCmdLine;; p++) {
    const char ch = *p;
    if (bBetween) {
      if (ch == '\0') return;
      if (IsSeparator(ch)) continue;
      bBetween = false;
      sArg.Empty();
      if (ch == '"')
        bQuoted = true;
      else if (ch == '\\')
        nSlashes = 1;
      else
        sArg += ch;
      continue;
    }
    if (ch == '\0' || (IsSeparator(ch) && !bQuoted)) {
      addSlashes();
      // Added even when empty, which is how `""` yields an argument; the trim also reaches blanks
      // that were inside quotes.
      m_args.Add(Trimmed(sArg));
      if (ch == '\0') return;
      bBetween = true;
      bQuoted = false;
    } else if (ch == '\\') {
      nSlashes++;
    } else if (ch == '"') {
      // With three backslashes before the quote, one pair becomes one backslash and the one left
      // makes the quote literal.
      for (; nSlashes >= 2; nSlashes -= 2) sArg += '\\';
      if (nSlashes == 1) {
        sArg += '"';
        nSlashes = 0;
      } else if (!bQuoted) {
        bQuoted = true;
      } else if (p[1] == '"') {
        nSlashes = 1;  // the next quote is a literal one; quoting goes on
      } else {
        bQuoted = false;
      }
    } else {
      addSlashes();
      sArg += ch;
    }
  }
}
