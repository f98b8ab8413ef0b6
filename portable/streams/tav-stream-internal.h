// tav-stream-internal.h: helpers shared by the stream sources; not for
// callers outside portable/streams (include tav-stream.h instead).
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Fills the error pair with `eKind` and `pszText` and returns false, so a
// failing path reads `return TavStreamFail(...)`.
inline bool TavStreamFail(TavTermErr& err, TAV::CStringT<char>& sErr, TavErrType eKind,
                          const char* pszText) {
  err = eKind;
  sErr = pszText;
  return false;
}
