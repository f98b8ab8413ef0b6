// tav-json-record.h: records that read and write themselves as JSON
// objects on a stream, without a document.
//
// `IJsonSerializable` is the interface; the two helpers below carry the
// pattern every record follows, so that a record only names its fields:
//
//   bool CMyRecord::GetJson(TavStream& s, int nLevel, bool bCheckOnly,
//                           TavTermErr& err, TAV::CStringT<char>& sErr) {
//     *this = CMyRecord();
//     return TavJsonReadObjectMembers(s, nLevel, bCheckOnly,
//         [&](const TAV::CStringT<char>& sName, unsigned char chFirst, bool& bRead) {
//           if (sName == "name" && TavJsonStartsString(chFirst)) {
//             bRead = true;
//             return GetJsonQuotedStringValue(s, false, m_sName, err, sErr);
//           }
//           return true;  // not read: skipped
//         }, err, sErr);
//   }
//   bool CMyRecord::PutJson(TavStream& s, int nLevel, bool bDefaults,
//                           unsigned int nFlags, TavTermErr& err,
//                           TAV::CStringT<char>& sErr) const {
//     CTavJsonObjectWriter w(s, nLevel, nFlags, err, sErr);
//     return w.Begin() &&
//            (!(bDefaults || !m_sName.IsEmpty()) ||
//             (w.Member("name") && PutJsonQuotedStringValue(...))) &&
//            w.End();
//   }
//
// Reading: the stream may stand before the "{" (white space and comments
// allowed); members whose name the record does not take, or whose value
// starts like another kind, are skipped without error; a later member of
// the same name overwrites the field. With check only every value is
// skipped. Writing: "{", the members separated by ",", with
// `enJsonPutPretty` each on its own line one level deeper and ": " after
// the name, a new line at the record's level before "}" when a member was
// written ("{}" otherwise).
//
// Thread-safety: a record belongs to the thread that reads or writes it.
#pragma once

#include <functional>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"
#include "portable/streams/tav-stream.h"

class IJsonSerializable {
 public:
  IJsonSerializable() = default;
  virtual ~IJsonSerializable() = default;
  // Reads the record; the stream stands before its "{".
  virtual bool GetJson(TavStream& stream, int nLevel, bool bCheckOnly, TavTermErr& err,
                       TAV::CStringT<char>& sErr) = 0;
  // Writes the record; `bWriteDefaults` writes also the fields that hold
  // their default value.
  virtual bool PutJson(TavStream& stream, int nLevel, bool bWriteDefaults, unsigned int nFlags,
                       TavTermErr& err, TAV::CStringT<char>& sErr) const = 0;
};

// What a value's first byte announces.
inline bool TavJsonStartsString(unsigned char ch) { return ch == '"' || ch == '\''; }
inline bool TavJsonStartsBool(unsigned char ch) { return ch == 't' || ch == 'f'; }
inline bool TavJsonStartsNumber(unsigned char ch) {
  return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+';
}

// Called for each member with its name and the value's first byte, which
// stands in the stream. Sets `bRead` when it read the value (nested records
// at `nLevel` + 1); returns false on a failure of that read.
using FTavJsonMember =
    std::function<bool(const TAV::CStringT<char>& sName, unsigned char chFirst, bool& bRead)>;

// The object grammar around the members: "{", then each member (read by
// `member`, else skipped at `nLevel` + 1), then "}". With `bCheckOnly`
// every value is skipped and `member` is not called.
bool TavJsonReadObjectMembers(TavStream& stream, int nLevel, bool bCheckOnly,
                              const FTavJsonMember& member, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// The array grammar of a list field standing at its "[": each element that
// begins with "{" is handed to `element` (which appends and reads it at
// `nLevel` + 1); any other element is skipped.
bool TavJsonReadObjectList(TavStream& stream, int nLevel, const std::function<bool()>& element,
                           TavTermErr& err, TAV::CStringT<char>& sErr);

// Writes the frame of one object at `nLevel`.
class CTavJsonObjectWriter {
 public:
  CTavJsonObjectWriter(TavStream& stream, int nLevel, unsigned int nFlags, TavTermErr& err,
                       TAV::CStringT<char>& sErr)
      : m_stream(stream), m_nLevel(nLevel), m_nFlags(nFlags), m_err(err), m_sErr(sErr) {}
  bool Begin() { return m_stream.PutChar('{', m_err, m_sErr); }
  // The separator, the layout, the name and the colon of the next member.
  bool Member(const char* pszName);
  // The layout and "}".
  bool End();
  // A list value: "[", each element after `ListElement`, then `EndList`.
  bool BeginList() { return m_stream.PutChar('[', m_err, m_sErr); }
  bool ListElement(bool bFirst);
  bool EndList(bool bEmpty);
  bool Pretty() const { return (m_nFlags & enJsonPutPretty) != 0; }
  unsigned int Flags() const { return m_nFlags; }
  int Level() const { return m_nLevel; }

 private:
  TavStream& m_stream;
  int m_nLevel;
  unsigned int m_nFlags;
  TavTermErr& m_err;
  TAV::CStringT<char>& m_sErr;
  bool m_bFirst = true;
};
