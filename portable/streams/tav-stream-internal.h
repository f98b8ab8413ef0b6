// tav-stream-internal.h: helpers shared by the stream sources; not for
// callers outside portable/streams (include tav-stream.h instead).
#pragma once

#include <cstring>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// Fills the error pair with `eKind` and `pszText` and returns false, so a
// failing path reads `return TavStreamFail(...)`.
inline bool TavStreamFail(TavTermErr& err, TAV::CStringT<char>& sErr, TavErrType eKind,
                          const char* pszText) {
  err = eKind;
  sErr = pszText;
  return false;
}

// Reads up to `nMax` bytes of `in` into `p` for a decoder's input buffer,
// in bulk where the stream's `GetStr` allows: `nGot` bytes, and `bEnded`
// set when the stream reached its end (kind 19) on the way. False with the
// stream's error when it failed, or with kind 19 when it was at its end
// before the first byte. `sTemp` is scratch room the caller keeps.
bool TavStreamReadChunk(TavStream& in, unsigned char* p, unsigned int nMax, unsigned int& nGot,
                        bool& bEnded, TAV::CStringT<char>& sTemp, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
