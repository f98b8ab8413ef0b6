// qz-folder-coords-internal.h: the small form helpers that the folder
// options, the folder coordinates and the connection description share: a
// tagged Tic text, Tix line ends, and the member loop of a JSON object in
// writing and in reading. Include qz-folder-coords.h or qz-connect-info.h
// instead; this header serves their .cpp files.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-tix.h"
#include "portable/streams/tav-stream.h"

namespace qz_folder_forms {

using CStr = TAV::CStringT<char>;

// The tag byte, then ":" length ":" bytes "|".
inline bool PutTicTaggedStr(TavStream& stream, char chTag, const CStr& str, TavTermErr& err,
                            CStr& sErr) {
  return stream.PutChar(static_cast<unsigned char>(chTag), err, sErr) &&
         PutTicCStringA(stream, str, err, sErr);
}

// A boolean Tix line: `PutTixBool` writes no line end of its own.
inline bool PutTixBoolLine(TavStream& stream, const char* pszName, int nDepth, bool bValue,
                           TavTermErr& err, CStr& sErr) {
  return PutTixBool(stream, pszName, nDepth, bValue, err, sErr) && stream.PutChar('\n', err, sErr);
}

// The opening or closing line of a Tix record: "<Name>" or "</Name>" and
// LF, not indented.
inline bool PutTixRecordLine(TavStream& stream, const char* pszName, bool bClosing, TavTermErr& err,
                             CStr& sErr) {
  CStr sLine;
  sLine.Format(bClosing ? "</%s>\n" : "<%s>\n", pszName);
  return stream.PutStr(sLine, err, sErr);
}

// Kind 6 and "string where token expected: " + the token.
inline bool FailQuotedTixName(const CStr& sToken, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "string where token expected: " + sToken;
  return false;
}

// Writes one JSON object member by member: "{", ",", with the pretty flag
// a new line at depth + 1 before each member and ": " after its name, and
// at the end a new line at the depth before "}" when a member was written.
class JsonObjWriter {
 public:
  JsonObjWriter(TavStream& stream, int nDepth, unsigned int nFlags)
      : m_stream(stream), m_nDepth(nDepth), m_nFlags(nFlags) {}

  bool Begin(TavTermErr& err, CStr& sErr) { return m_stream.PutChar('{', err, sErr); }
  // The separator, the name and the colon; the caller writes the value.
  bool Member(const char* pszName, TavTermErr& err, CStr& sErr) {
    if (!m_bFirst && !m_stream.PutChar(',', err, sErr)) return false;
    m_bFirst = false;
    if (Pretty() && !PutJsonNewLineWithIndent(m_stream, m_nDepth + 1, err, sErr)) return false;
    return PutJsonObjPropName(m_stream, pszName, m_nFlags, err, sErr) &&
           m_stream.PutStr(Pretty() ? CStr(": ") : CStr(":"), err, sErr);
  }
  bool String(const char* pszName, const CStr& sValue, TavTermErr& err, CStr& sErr) {
    return Member(pszName, err, sErr) &&
           PutJsonQuotedStringValue(m_stream, static_cast<const char*>(sValue), sValue.GetLength(),
                                    '"', m_nFlags, err, sErr);
  }
  bool Bool(const char* pszName, bool bValue, TavTermErr& err, CStr& sErr) {
    return Member(pszName, err, sErr) && PutJsonBoolValue(m_stream, bValue, err, sErr);
  }
  bool End(TavTermErr& err, CStr& sErr) {
    if (Pretty() && !m_bFirst && !PutJsonNewLineWithIndent(m_stream, m_nDepth, err, sErr)) {
      return false;
    }
    return m_stream.PutChar('}', err, sErr);
  }

 private:
  bool Pretty() const { return (m_nFlags & enJsonPutPretty) != 0; }

  TavStream& m_stream;
  int m_nDepth;
  unsigned int m_nFlags;
  bool m_bFirst = true;
};

// Value kinds a member reader checks against the value's first byte.
inline bool IsJsonNumberStart(unsigned char ch) {
  return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+';
}
inline bool IsJsonBoolStart(unsigned char ch) { return ch == 't' || ch == 'f'; }
inline bool IsJsonStringStart(unsigned char ch) { return ch == '"' || ch == '\''; }

// Reads "{", then members until "}" (a "," right before "}" accepted).
// For each member `readMember(name, first byte of the value)` reads the
// value and returns true when it did; when it returns false with `err`
// still 0 the value is skipped (at `nDepth` + 1); with `err` set the read
// fails. With `bSkipOnly` every value is skipped and `readMember` is not
// called.
template <typename ReadMember>
bool ReadJsonObject(TavStream& stream, int nDepth, bool bSkipOnly, const ReadMember& readMember,
                    TavTermErr& err, CStr& sErr) {
  unsigned char ch = 0;
  if (!GetJsonNextExpectedControlChar(stream, '{', ch, err, sErr)) return false;
  if (ch == '}') return GetJsonNextNonSpaceChar(stream, ch, false, err, sErr);
  for (;;) {
    CStr sName;
    if (!GetJsonObjPropName(stream, bSkipOnly, sName, err, sErr) ||
        !GetJsonNextExpectedControlChar(stream, ':', ch, err, sErr)) {
      return false;
    }
    err = TavTErr_None;
    if (bSkipOnly || !readMember(sName, ch)) {
      if (err != TavTErr_None || !GetJsonSkipValue(stream, nDepth + 1, err, sErr)) return false;
    }
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == '}') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sErr)) return false;
    if (ch == '}') return GetJsonNextNonSpaceChar(stream, ch, false, err, sErr);
  }
}

}  // namespace qz_folder_forms
