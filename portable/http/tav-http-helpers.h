// tav-http-helpers.h: small stateless helpers that HTTP servers and
// clients share: entity tags of files and the test of an "If-None-Match"
// list, the preference order of an "Accept" header, request paths tested
// against path patterns, IPv4 addresses tested against allowed ranges, and
// file-name extensions to MIME types and back through one built-in table.
// (Numbers read from named response headers, `QzParseUInt32` and its
// 64-bit twins, sit with the transaction in tav-http-txn.h.)
//
// Usage:
//   if (TavHttpIsInETagList(TavHttpMakeETag(info), txn.GetInHeader("if-none-match")))
//     ... answer 304 ...
//   TAV::CStringT<char> sType, sErr;
//   TavConvertExtensionToMimeType("photo.JPG", sType, sErr);  // "image/jpeg", true
//
// Nothing here depends on the process's locale. Thread-safety: plain
// functions; the MIME table is constant.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

class CFileInfo;

// The entity tag of a file: 24 upper-case hex digits, the 64-bit size and
// then the 32-bit modification time (Unix seconds), each least significant
// byte first. A file of size 1 and time 2 gives "010000000000000002000000".
TAV::CStringT<char> TavHttpMakeETag(const CFileInfo& info);

// True when the comma-separated list (an "If-None-Match" value) names sTag
// exactly or holds "*". Spaces are dropped anywhere; "W/" (any case) and one
// pair of double quotes are removed from an element. An empty list, and an
// empty element before a match (a list that starts with ","), give false.
bool TavHttpIsInETagList(const TAV::CStringT<char>& sTag, const TAV::CStringT<char>& sList);

// Appends to `arrTypes` (not emptied) the media ranges of an "Accept" value
// in order of preference: highest quality first (equal qualities in their
// order in the value). A range's quality is the number after the "=" of its
// first parameter, read as a decimal number with "." whatever the locale;
// without one, or when it does not read as a finite number, fQDefault.
// Ranges are trimmed and lower-cased; empty ones and those of quality 0 are
// dropped. Always true.
bool TavHttpParseAcceptHeader(const TAV::CStringT<char>& sValue, float fQDefault,
                              TAV::CTavArray<TAV::CStringT<char>>& arrTypes, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// True when the request path sPath (a query after "?" and a fragment after
// "#" may follow) matches sPattern, case-sensitively:
//  - "" or "/": the root only ("/", "", "/?...", "/#...");
//  - "*": everything; "*x*": the path (without query, fragment and trailing
//    "/") contains x; "*x": it ends with x; "x*": it starts with x;
//  - "/dir": exactly that path, with or without a trailing "/", query or
//    fragment; "/dir/": something below it; "/dir?": with a query or
//    fragment; a pattern without a leading "/" may match anywhere in the
//    path ("dir" matches "/a/dir?x").
bool TavHttpTestURIPathMatch(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sPattern);

// True when the dotted IPv4 address sIp is allowed by sRanges: items
// separated by blanks, "," or ";", each a full range "a.b.c.d-e.f.g.h" or
// an octet pattern ("192.168", "10.*.1", "192.168.1.10-20"). An empty list
// and a list of only separators allow every address; otherwise an address
// that is not four numbers is refused.
bool IsIPInAllowedRanges(const TAV::CStringT<char>& sIp, const TAV::CStringT<char>& sRanges);

// The dotted IPv4 text as a number, the first part in the top byte (the low
// eight bits of each part); 0 when the text is not four numbers.
uint32_t IPStrToDword(const TAV::CStringT<char>& sIp);

// The MIME type of the extension after the last "." of sFileName (any
// case), from the built-in table. No extension: "application/octet-stream",
// sErr "no extension in file name", false; not in the table:
// "application/octet-stream", sErr "not found", false.
bool TavConvertExtensionToMimeType(const TAV::CStringT<char>& sFileName,
                                   TAV::CStringT<char>& sMimeType, TAV::CStringT<char>& sErr);
// "." and the extension of the first table row of sMimeType (any case), and
// true; otherwise sErr "not found", false and sExt unchanged.
bool TavConvertMimeTypeToFileExt(const TAV::CStringT<char>& sMimeType, TAV::CStringT<char>& sExt,
                                 TAV::CStringT<char>& sErr);

