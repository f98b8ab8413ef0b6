// tav-json-object.h: small writers and the member loop shared by the JSON
// forms of this folder's records.
//
// `ReadObject` reads "{" (an empty object leaves the record alone), then
// name ":" value pairs, each value handed to a per-record callback that
// either reads it into a field or skips it, then "," or "}" (a "," directly
// before "}" also ends the object); with `bSkip` every value is skipped.
// Errors are the JSON reader's, in `err` and `sMsg`.
#pragma once

#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"

namespace tav_json_obj {

bool Put(TavStream& s, char ch, TavTermErr& err, TAV::CStringT<char>& sMsg);
// A line break at `nLevel`, only in the pretty form.
bool Break(TavStream& s, int nLevel, unsigned int nFlags, TavTermErr& err,
           TAV::CStringT<char>& sMsg);
// `name`, ":" and, when pretty, a blank.
bool PutName(TavStream& s, const char* pszName, unsigned int nFlags, TavTermErr& err,
             TAV::CStringT<char>& sMsg);

// Reads one value of the member `sName` whose first byte is `ch`; false on
// a read failure.
using PfnReadMember = bool (*)(void* pRecord, TavStream& s, const TAV::CStringT<char>& sName,
                               unsigned char ch, int nDepth, TavTermErr& err,
                               TAV::CStringT<char>& sMsg);
bool ReadObject(TavStream& s, int nDepth, bool bSkip, void* pRecord, PfnReadMember pfnRead,
                TavTermErr& err, TAV::CStringT<char>& sMsg);

}  // namespace tav_json_obj
