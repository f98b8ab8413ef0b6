// tav-stream-exact.h: exact-count reading for the stream formats of this
// folder (the encrypted streams, the checked stream); not for callers
// outside portable/crypto.
//
// Each reads through the stream's `GetChar`. The end of the stream in the
// middle of a field is damage, not a regular end: kind 19 becomes kind 6
// and "Truncated data"; other errors pass on unchanged.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

inline bool TavStreamGetExact(TavStream& in, unsigned char& ch, TavTermErr& err,
                              TAV::CStringT<char>& sErr) {
  if (in.GetChar(ch, err, sErr)) return true;
  if (err == TavTErr_EndOfData) {
    err = TavTErr_Failure;
    sErr = "Truncated data";
  }
  return false;
}

inline bool TavStreamGetExact(TavStream& in, unsigned char* p, unsigned nCount, TavTermErr& err,
                              TAV::CStringT<char>& sErr) {
  for (unsigned i = 0; i < nCount; i++) {
    if (!TavStreamGetExact(in, p[i], err, sErr)) return false;
  }
  return true;
}

inline bool TavStreamSkipExact(TavStream& in, unsigned nCount, TavTermErr& err,
                               TAV::CStringT<char>& sErr) {
  unsigned char ch;
  for (unsigned i = 0; i < nCount; i++) {
    if (!TavStreamGetExact(in, ch, err, sErr)) return false;
  }
  return true;
}
