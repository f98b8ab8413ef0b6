// tav-path-match.cpp: `QzPathMatchPattern` over the C library's fnmatch,
// which implements exactly the shell's wildcards; FNM_CASEFOLD makes the
// letters match in either case.
#include "portable/core/tav-path-match.h"

#include <fnmatch.h>

bool QzPathMatchPattern(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sPattern) {
  return fnmatch(sPattern.GetRawString(), sName.GetRawString(), FNM_CASEFOLD) == 0;
}
