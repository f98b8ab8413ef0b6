// tav-tix-key.cpp: the next key of a Tix object, the first token every
// record reader takes in its loop.
#include "portable/formats/tav-tix.h"

bool GetTixKey(TavStream& stream, TAV::CStringT<char>& sKey, TavTermErr& err,
               TAV::CStringT<char>& sErr) {
  bool bQuoted = false;
  if (!QzGetTixToken(stream, sKey, bQuoted, err, sErr)) return false;
  if (bQuoted) {
    err = TavTErr_Failure;
    sErr = "string where token expected: " + sKey;
    return false;
  }
  if (sKey.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Unexpected EOF";
    return false;
  }
  return true;
}
