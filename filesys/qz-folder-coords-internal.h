// qz-folder-coords-internal.h: the small form helpers that the folder
// options, the folder coordinates and the connection description share: a
// tagged Tic text, Tix line ends, and the member loop of a JSON object in
// writing and in reading. Include qz-folder-coords.h or qz-connect-info.h
// instead; this header serves their .cpp files.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-record.h"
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

// Writes one JSON object member by member (the frame is the formats
// layer's `CTavJsonObjectWriter`), with the two value kinds the forms
// write most: a string and a boolean.
class JsonObjWriter : public CTavJsonObjectWriter {
 public:
  JsonObjWriter(TavStream& stream, int nDepth, unsigned int nFlags, TavTermErr& err, CStr& sErr)
      : CTavJsonObjectWriter(stream, nDepth, nFlags, err, sErr),
        m_stream(stream),
        m_err(err),
        m_sErr(sErr) {}

  bool String(const char* pszName, const CStr& sValue) {
    return Member(pszName) &&
           PutJsonQuotedStringValue(m_stream, static_cast<const char*>(sValue), sValue.GetLength(),
                                    '"', Flags(), m_err, m_sErr);
  }
  bool Bool(const char* pszName, bool bValue) {
    return Member(pszName) && PutJsonBoolValue(m_stream, bValue, m_err, m_sErr);
  }

 private:
  TavStream& m_stream;
  TavTermErr& m_err;
  CStr& m_sErr;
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
