// tav-tic-lists.h: collections as record fields, in both encodings.
//
// Tix list fields (written at the record's current position):
//   integers:  name = ( 1 2 3 )         each element followed by one blank
//   strings:   name = (<LF>             each element on its own line,
//              <indent>"text"<LF>       indented by the level, quoted and
//              )                        escaped as Tix strings
// No LF follows the ")"; readers take any blanks, line ends and "#"
// comments between the tokens, and have read the field name already.
//
// Tic records: a string list is "[l<" strings ">]", a string map is
// "[m(" then, for each entry, LF key value, then ")]", strings being
// ":" length ":" bytes "|". Readers skip tags they do not know; the map is
// written in its own (hash) order.
//
// Calling convention of the Tic and Tix units: true on success, kind 6 for
// malformed input with the messages named below, stream failures passed
// on; after a failure a list holds the elements read so far.
//
// Thread-safety: free functions without state.
#pragma once

#include <cstdint>

#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

using TavIntList = TAV::CTavList<int32_t>;
using TavStringAList = TAV::CTavList<TAV::CStringT<char>>;
using TavStringList = TAV::CTavList<TAV::CStringT<char16_t>>;
using TavStringMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

bool PutTixIntList(TavStream& stream, const char* pszName, int nLevel, const TavIntList& list,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
bool PutTixStringList(TavStream& stream, const char* pszName, int nLevel, const TavStringList& list,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
bool PutTixStringAList(TavStream& stream, const char* pszName, int nLevel,
                       const TavStringAList& list, TavTermErr& err, TAV::CStringT<char>& sErr);

// "=", "(", elements, ")". Messages (each followed by ": line " and the
// stream's line counter): "expecting '=', getting: " + token; "Bad start of
// int list, expecting '(': ", "Bad start of string list, expecting '(': "
// and "Bad start of stringA list, expecting '(': " + token; "expecting not
// string in int-list, getting: ", "expecting string in strlist, getting: "
// and "expecting string in strlistA, getting: " + token. Integers are
// parsed by `QzParseInt32` ("GetTixIntList"), which refuses overflow.
bool GetTixIntList(TavStream& stream, TavIntList& list, TavTermErr& err, TAV::CStringT<char>& sErr);
bool GetTixStringList(TavStream& stream, TavStringList& list, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
bool GetTixStringAList(TavStream& stream, TavStringAList& list, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

bool TavList_PutTic(const TavStringAList& list, TavStream& stream, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// A second "l" field replaces the list read from the first.
bool TavList_GetTic(TavStringAList& list, TavStream& stream, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
bool TavMap_PutTic(const TavStringMap& map, TavStream& stream, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// A key met twice keeps the later value; the read succeeds with
// "TIC_GET_STRA_MAP: key already in map: " + key in `sErr`, also written to
// the process log.
bool TavMap_GetTic(TavStringMap& map, TavStream& stream, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
