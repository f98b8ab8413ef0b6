// tav-http-form.h: multipart bodies read into records and written back,
// header blocks held in strings, and a whole HTTP response read from a
// string.
//
// Two readers walk a multipart body the same way and differ in what they
// keep:
//  - `ParseMultipartFormData` reads a "multipart/form-data" request body
//    (an HTML form with file fields) into `FormDataPart` records: name,
//    file name, content type and the content bytes;
//  - `TavHttpParseMultipartBody` reads any "multipart/..." body into
//    `TavHttpMultipartBodyPart` records: every header of a part and its
//    content. `TavHttpMakeMultipartBody` writes such records back.
// Both take the boundary from the request's "Content-Type"; text before the
// first delimiter is ignored, a part's content is everything between the
// blank line after its headers and the CRLF before the next delimiter, and
// the body ends at the closing delimiter "--B--" or at a delimiter line
// that ends the body. Every byte of the content is kept (binary-safe).
//
// URL-encoded form data (`ParseFormData`, `MakeFormData`) lives with the
// URL code in portable/formats/tav-url.h.
//
// Usage:
//   TAV::CTavArray<FormDataPart> parts;
//   if (!ParseMultipartFormData(txn.m_sRecvBodyStrA, txn.GetInHeader("content-type"), parts,
//                               err, sErr)) return false;
//   for (size_t i = 0; i < parts.GetCount(); i++) ... parts[i].m_sName ...
//
// Failures are kind 6 with the texts given at each function (positions are
// byte offsets in the body), except the response reader's, which are kind
// 9. A failing reader keeps in the array the parts read before the
// failure. Allocation failure raises the system's out-of-memory exception.
//
// Thread-safety: plain functions over the caller's values.
#pragma once

#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"

// One part of a "multipart/form-data" body.
class FormDataPart {
 public:
  FormDataPart() = default;
  FormDataPart(const FormDataPart&) = default;
  FormDataPart& operator=(const FormDataPart&) = default;
  using tav_relocatable = std::true_type;  // four strings

  TAV::CStringT<char> m_sName;         // "name" of its Content-Disposition
  TAV::CStringT<char> m_sFileName;     // "filename" of its Content-Disposition
  TAV::CStringT<char> m_sValue;        // the content bytes
  TAV::CStringT<char> m_sContentType;  // first token of its Content-Type, lower case
};

// One part of any multipart body: its headers and its content.
class TavHttpMultipartBodyPart {
 public:
  TavHttpMultipartBodyPart() = default;
  TavHttpMultipartBodyPart(const TavHttpMultipartBodyPart&) = default;
  TavHttpMultipartBodyPart& operator=(const TavHttpMultipartBodyPart&) = default;
  // A string and a header tree, whose nodes and sentinel live on the heap.
  using tav_relocatable = std::true_type;

  CTavHttpHeaders m_headers;
  TAV::CStringT<char> m_sContent;
};

// Reads a "multipart/form-data" body, appending its parts to `arrParts`
// (not emptied first). `sContentType` is the request's "Content-Type": its
// media type must be exactly "multipart/form-data" and its first parameter
// "boundary" (kept as written, quotes included; an empty one is allowed).
// Of each part's headers only "Content-Disposition" (its token must be
// "form-data"; "name" and "filename", quotes removed) and "Content-Type"
// are read. Failure texts: "Wrong Content-Type: " + the value, "No
// boundary in form submit body: " + delimiter, "Cannot find end boundary
// in submit body: header_start=%d", "Bad part start at pos %d in submit
// body", "No \r in header end in form submit body: header_end=%d", "No \n
// after header end in form submit body: header_end=%d", "Bad header end in
// form submit body: header_end=%d", "Wrong content disposition in form
// submit body: " + token, "Did not find boundary after value in form submit
// body", "Corrupted form submit body".
bool ParseMultipartFormData(const TAV::CStringT<char>& sBody,
                            const TAV::CStringT<char>& sContentType,
                            TAV::CTavArray<FormDataPart>& arrParts, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

// Reads a multipart body whose "Content-Type" (in `headers`) starts with
// "multipart/" (case matters) into `sMediaType` (that media type) and
// `arrParts`, both emptied first. A boundary in double quotes loses them;
// an empty one is refused. Each part's headers go through
// `TavHttpParseHeadersFromStr`. Failure texts as `ParseMultipartFormData`'s
// with "multipart body" in place of "form submit body" and "submit body"
// ("Corrupted multipart body", ...); "Wrong Content-Type: " also for an
// empty boundary.
bool TavHttpParseMultipartBody(const CTavHttpHeaders& headers, const TAV::CStringT<char>& sBody,
                               TAV::CStringT<char>& sMediaType,
                               TAV::CTavArray<TavHttpMultipartBodyPart>& arrParts,
                               TavTermErr& err, TAV::CStringT<char>& sErr);

// Reads CRLF-ended header lines of `sText` from `nStart` into `headers`
// (emptied first) up to an empty line; `nContentStart` is -1 until then and
// after it the offset of the byte after that line. Each line is split at
// its first ":", both sides trimmed, and kept with `SetOutHeaderNU`
// (repeated names all kept; a line with an empty side adds nothing).
// Failure (kind 6): "No \r in header end in multipart body: header_end=-1",
// "Bad header end in multipart body: header_end=%d" (a CR that ends the
// text), "No \n after header end in multipart body: header_end=%d".
bool TavHttpParseHeadersFromStr(const TAV::CStringT<char>& sText, int nStart,
                                CTavHttpHeaders& headers, int& nContentStart, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// "name: value\r\n" for every header in the collection's order, name and
// value trimmed; headers with an empty side after trimming are left out.
TAV::CStringT<char> TavHttpHeadersToStr(const CTavHttpHeaders& headers);

// Writes `arrParts` as a multipart body into `sBody` (replaced): for each
// part "--B\r\n", its header lines, "\r\n", its content, "\r\n"; then
// "--B--\r\n". The boundary B (returned in `sBoundary` for the caller's
// "Content-Type", best given in double quotes: it may hold "/", "+" and
// "=") is "boundary-" and a Base64 MD5 of the time and the array's address,
// lengthened by "-" until no part's content holds it.
void TavHttpMakeMultipartBody(const TAV::CTavArray<TavHttpMultipartBodyPart>& arrParts,
                              TAV::CStringT<char>& sBody, TAV::CStringT<char>& sBoundary);

// Fills `txn` as if the response in `sText` had been received: status code
// (0 when the status line has no space; the reason is then left as it
// was), reason, response headers (`TavHttpParseHeadersFromStr`), and the
// rest as the complete body with its length. Failure (kind 9): "Cannot
// parse server response: corrupted part of response" (no CRLF, or one at
// the start), "Cannot parse server response: " + the header reader's text.
bool TavHttpParseResponseFromStr(const TAV::CStringT<char>& sText, TavHttpTxn& txn,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);
