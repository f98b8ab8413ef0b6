// tav-json-record.cpp: the reading and writing frame of JSON records.

#include "portable/formats/tav-json-record.h"

// Carries the punctuation of JSON records in both directions, so that a record supplies just its
// field names and values. Reading is pull-driven: the loops consume braces, brackets, colons and
// commas, and a callback takes a value from the same stream or declines it, in which case it is
// skipped. Writing keeps its state in `m_bFirst`, which decides on the comma before a member and
// the new line before the closing brace. Each value must therefore be written directly after its
// `Member` call.
bool TavJsonReadObjectMembers(TavStream& stream, int nLevel, bool bCheckOnly,
                              const FTavJsonMember& member, TavTermErr& err,
                              TAV::CStringT<char>& sErr) {
  if (nLevel > kJsonMaxNestingLevel)
    return _RetJsonReadError(stream, "nesting too deep", err, sErr);
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(stream, '{', ch, err, sErr)) return false;
  if (ch == '}') return stream.GetChar(ch, err, sErr);
  TAV::CStringT<char> sName;
  for (;;) {
    if (!GetJsonObjPropName(stream, bCheckOnly, sName, err, sErr) ||
        !GetJsonNextExpectedControlChar(stream, ':', ch, err, sErr)) {
      return false;
    }
    bool bRead = false;
    if (!bCheckOnly && !member(sName, ch, bRead)) return false;
    // A callback that leaves `bRead` false must not have consumed anything, because the skip
    // starts at the value's first byte.
    if (!bRead && !GetJsonSkipValue(stream, nLevel + 1, err, sErr)) return false;
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == '}') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    // Peeked, not read: the name reader needs this byte if another member follows.
    if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sErr)) return false;
    if (ch == '}') return stream.GetChar(ch, err, sErr);
  }
}

bool TavJsonReadObjectList(TavStream& stream, int nLevel, const std::function<bool()>& element,
                           TavTermErr& err, TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
  if (ch != '[') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  for (;;) {
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch == ',') {
      if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
      // Both commas are consumed here, so [,,{}] reaches its element on the next pass, while [,{}]
      // fails below at the brace.
      if (ch == ',') continue;
      if (ch == ']') return true;
      return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    }
    // Both readers below start at the value's first byte.
    if (!stream.UnGetChar(ch, err, sErr)) return false;
    bool bOk = ch == '{' ? element() : GetJsonSkipValue(stream, nLevel + 1, err, sErr);
    if (!bOk || !GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  }
}

bool CTavJsonObjectWriter::Member(const char* pszName) {
  if (!m_bFirst && !m_stream.PutChar(',', m_err, m_sErr)) return false;
  m_bFirst = false;
  if (Pretty() && !PutJsonNewLineWithIndent(m_stream, m_nLevel + 1, m_err, m_sErr)) return false;
  return PutJsonObjPropName(m_stream, pszName, m_nFlags, m_err, m_sErr) &&
         m_stream.PutStr(Pretty() ? ": " : ":", m_err, m_sErr);
}

bool CTavJsonObjectWriter::End() {
  if (Pretty() && !m_bFirst && !PutJsonNewLineWithIndent(m_stream, m_nLevel, m_err, m_sErr)) {
    return false;
  }
  return m_stream.PutChar('}', m_err, m_sErr);
}

bool CTavJsonObjectWriter::ListElement(bool bFirst) {
  if (!bFirst && !m_stream.PutChar(',', m_err, m_sErr)) return false;
  // For a record at level 1 the member names stand at level 2 and the list elements at level 3.
  return !Pretty() || PutJsonNewLineWithIndent(m_stream, m_nLevel + 2, m_err, m_sErr);
}

bool CTavJsonObjectWriter::EndList(bool bEmpty) {
  if (Pretty() && !bEmpty && !PutJsonNewLineWithIndent(m_stream, m_nLevel + 1, m_err, m_sErr)) {
    return false;
  }
  return m_stream.PutChar(']', m_err, m_sErr);
}
