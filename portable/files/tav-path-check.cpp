// tav-path-check.cpp: whether a path is normalised (`TavIsPathNormalized`).
#include "portable/files/tav-path.h"

bool TavIsPathNormalized(const TAV::CStringT<char>& sPath, char chSep, bool bRelativeAllowed) {
  const int n = sPath.GetLength();
  if (n == 0) return true;
  if (!bRelativeAllowed && sPath[0] != chSep) return false;
  int iStart = 0;
  for (int i = 0; i <= n; i++) {
    // A NUL would end the path early wherever it becomes a C string: the
    // item named would not be the one that was checked.
    if (i < n && sPath[i] == '\0') return false;
    if (i < n && sPath[i] != chSep) continue;
    const int nLen = i - iStart;
    if (nLen == 1 && sPath[iStart] == '.') return false;
    if (nLen == 2 && sPath[iStart] == '.' && sPath[iStart + 1] == '.') return false;
    iStart = i + 1;
  }
  return true;
}
