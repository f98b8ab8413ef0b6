// tav-json2-util.h: one-call JSON utilities over the document model.
//
// Parsing a value from text, bytes or a stream; reading and writing a whole
// document as a file; reformatting a text; copying by path; merging objects
// and trees; appending arrays; pruning empty containers; deep comparison
// that ignores the order of properties; and filtering a value by path
// queries in a small subset of JSONPath:
//
//   $            the root, first in every query
//   ['a', "b"]   properties by name (no escapes inside the quotes)
//   [3]          an array element
//   [*]          every property value or element
//
// White space may stand before every segment and around selectors. A
// filter keeps every value visited on the way to a match, the matches and
// everything below them; a query that is exhausted goes on as a wildcard.
//
// Files are read and written with plain POSIX calls (this layer sits below
// the files layer): `JSONReadFromFile` reports a missing file with kind 17
// (`TavTerr_NotFound`); other failures of the system calls have kind 6 and
// the text "cannot open file '%s': %s" and the like, the system's reason
// last.
//
// Thread-safety: no state between calls; the values belong to the caller's
// thread.
#pragma once

#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/formats/tav-json2.h"

// One JSON value from the start of the input into `pValue`; what follows it
// is not examined (but a number or word that ends the data fails with the
// end-of-data error, as in the reader).
bool JSONParseUtf8(const TAV::CStringT<char>& sText,
                   TAV::CTavAutoPtr<JSON2Document::CValue>& pValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
bool JSONParseUtf8(const void* pData, int nLength, TAV::CTavAutoPtr<JSON2Document::CValue>& pValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
bool JSONParseUtf8(TavStream& stream, TAV::CTavAutoPtr<JSON2Document::CValue>& pValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
// The UTF-16 text (`nLength` units) converted to UTF-8 and parsed.
bool JSONParse(const char16_t* pszText, int nLength,
               TAV::CTavAutoPtr<JSON2Document::CValue>& pValue, TavTermErr& err,
               TAV::CStringT<char>& sErr);

// Reads the file into the document (emptied first).
bool JSONReadFromFile(const TAV::CStringT<char>& sPath, JSON2Document& doc, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// Writes the document over the file's content (pretty: `enJsonPutPretty`
// and CR LF after the document). The file is created with mode 0666 less
// the umask. A failure after the open leaves what was written.
bool JSONWriteToFile(const JSON2Document& doc, const TAV::CStringT<char>& sPath, bool bPretty,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
// Writes the document to `sPath` so that readers see either the old or the
// new complete file: into "<path>.<32 random hex digits>" in the same folder,
// flushed with fsync, then renamed over the path (and the folder synced). A
// new file gets mode 0666 less the umask; an existing one keeps its mode.
// On failure the temporary file is removed and the file stays as it was.
bool JSONWriteToFileAtomic(const JSON2Document& doc, const TAV::CStringT<char>& sPath, bool bPretty,
                           TavTermErr& err, TAV::CStringT<char>& sErr);

// The text pretty-printed; "Cannot parse json: " and the parser's message
// when it is no JSON; the text unchanged when writing fails.
TAV::CStringT<char> TavFormatJson(const TAV::CStringT<char>& sText);

// Puts a clone of what `sSrcPath` selects below `pSrc` at `sDstPath` below
// `pDst` (an object or array); nothing when the source path selects nothing.
void CopyJsonValue(const JSON2Document::CValue* pSrc, JSON2Document::CValue* pDst,
                   const TAV::CStringT<char>& sSrcPath, const TAV::CStringT<char>& sDstPath);
// Merges the properties of `pSrc` (an object, else nothing happens) into
// `pDst`: nested objects merge, arrays are extended, other values are
// replaced only with `bReplaceScalars`; `bReplaceAll` replaces every common
// property by a copy; missing ones are appended with `bAddMissing`.
void TavMergeJsonObjects(JSON2Document::CValue* pDst, const JSON2Document::CValue* pSrc,
                         bool bAddMissing, bool bReplaceAll, bool bReplaceScalars);
// Merges into the held object, or replaces the held value by a copy of
// `pSrc`; nothing when `pSrc` is null.
void TavMergeJsonTree(TAV::CTavAutoPtr<JSON2Document::CValue>& pDst,
                      const JSON2Document::CValue* pSrc, bool bAddMissing, bool bReplaceAll,
                      bool bReplaceScalars);
// Appends copies of the elements of `pSrc` to `pDst` when both are arrays.
void TavAppendJsonArray(JSON2Document::CValue* pDst, const JSON2Document::CValue* pSrc);
// Removes empty objects and arrays below `pValue`, depth first;
// `bEmptied` tells whether `pValue` itself is now an empty container.
void TrimEmptyObjectsAndArrays(JSON2Document::CValue* pValue, bool& bEmptied);
// Deep equality: strings by text (quoting ignored), numbers of the same
// representation by value, arrays in order, objects regardless of property
// order. Undefined values (CNull) equal nothing.
bool TavEqualJsonDeepUnorderedProps(const JSON2Document::CValue* pLeft,
                                    const JSON2Document::CValue* pRight);

// Prunes `pValue` to what the queries select; false with "bad query %d: %s"
// or "bad query %d: expected root-identifier ($)" (queries counted from 0),
// the value then unchanged.
bool TavFilterJson(JSON2Document::CValue* pValue, const TAV::CTavList<TAV::CStringT<char>>& queries,
                   TAV::CStringT<char>& sErr);

// The parser of one query.
class TavJsonPathQuery {
 public:
  enum EnSegment { enEnd, enRoot, enNames, enIndex, enWildcard };
  explicit TavJsonPathQuery(const TAV::CStringT<char>& sQuery) : m_sQuery(sQuery) {}

  // Reads the next segment (or the end); false with the parse message.
  bool ParseNextSegment(TAV::CStringT<char>& sErr);
  // Skips white space; true when text remains.
  bool SkipWhitespace();
  bool ParseStringLiteral(char chQuote, TAV::CStringT<char>& sName, TAV::CStringT<char>& sErr);
  void ParseNumber(char chFirst, int& nIndex);

  EnSegment m_eSegment = enEnd;
  TAV::CTavList<TAV::CStringT<char>> m_names;  // of a name selector
  int m_nIndex = 0;                            // of an index selector, never negative

 private:
  TAV::CStringT<char> m_sQuery;
  int m_nPos = 0;
};
