// qm-tic-record.h: the reading loop shared by the mediator's Tic records
// of this folder; not for use outside it.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-stream.h"

// Reads '[' and then one tag after another until ']'; `readField(tag,
// bKnown)` reads the value of a tag it knows and returns false with
// `bKnown` cleared for one it does not, which is then skipped whole.
template <typename FRead>
bool QmReadTicRecord(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr,
                     FRead readField) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char chTag;
    if (!stream.GetChar(chTag, err, sErr)) return false;
    if (chTag == ']') return true;
    const char c = static_cast<char>(chTag);
    bool bKnown = true;
    bool bOk = readField(c, bKnown);
    if (!bKnown) bOk = GetTicSkip(stream, c, 0, err, sErr);
    if (!bOk) return false;
  }
}

// Writes one string value under its one-byte key.
inline bool QmPutTicString(TavStream& stream, char chTag, const TAV::CStringT<char>& str,
                           TavTermErr& err, TAV::CStringT<char>& sErr) {
  return PutTicChar(stream, static_cast<unsigned char>(chTag), err, sErr) &&
         PutTicCStringA(stream, str, err, sErr);
}
