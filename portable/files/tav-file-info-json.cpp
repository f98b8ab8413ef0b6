// tav-file-info-json.cpp: the record's JSON form.
//
// The writer leaves out properties at their empty value unless all fields
// are asked for; `size` and `file_id` travel as decimal strings, since
// JSON readers elsewhere keep numbers in doubles. The reader takes a
// property only when its name is known (exact case) and its value starts
// like the kind the property has; anything else is skipped without error,
// so that clients may send more than this record knows.

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-record.h"
#include "portable/formats/tav-json-write.h"

namespace {

using TAV::CStringT;

// Writes the properties of one object on the formats layer's object
// frame. A property goes out when all fields are asked for or when the
// caller says its value is not the empty one.
class CJsonPropWriter {
 public:
  CJsonPropWriter(TavStream& stream, int nIndent, bool bAllFields, unsigned int nFlags,
                  TavTermErr& err, CStringT<char>& sMsg)
      : m_obj(stream, nIndent, nFlags, err, sMsg),
        m_stream(stream),
        m_bAllFields(bAllFields),
        m_err(err),
        m_sMsg(sMsg) {}

  bool Begin() { return m_obj.Begin(); }
  bool Str(const char* pszName, const CStringT<char>& s, bool bNotEmpty) {
    if (!Wanted(bNotEmpty)) return true;
    return m_obj.Member(pszName) &&
           PutJsonQuotedStringValue(m_stream, s.GetRawString(), s.GetLength(), '"', m_obj.Flags(),
                                    m_err, m_sMsg);
  }
  bool UInt(const char* pszName, uint32_t n) {
    if (!Wanted(n != 0)) return true;
    return m_obj.Member(pszName) && PutJsonUInt32Value(m_stream, n, m_err, m_sMsg);
  }
  bool Bool(const char* pszName, bool b, bool bNotEmpty) {
    if (!Wanted(bNotEmpty)) return true;
    return m_obj.Member(pszName) && PutJsonBoolValue(m_stream, b, m_err, m_sMsg);
  }
  // The closing layout and "}".
  bool End() { return m_obj.End(); }

 private:
  bool Wanted(bool bNotEmpty) const { return m_bAllFields || bNotEmpty; }

  CTavJsonObjectWriter m_obj;
  TavStream& m_stream;
  bool m_bAllFields;
  TavTermErr& m_err;
  CStringT<char>& m_sMsg;
};

// The values read aside and applied when the object ends.
struct CJsonAside {
  uint32_t dwBitAttrs = 0;
  uint32_t dwAbilities = 0;
  uint32_t tCre_s = 0;
  uint32_t tMod_s = 0;
  uint32_t nCkSumType = 0;
  CStringT<char> sSize;
  CStringT<char> sFileId;
};

bool StartsNumber(unsigned char ch) { return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-'; }
bool StartsString(unsigned char ch) { return ch == '"' || ch == '\''; }
bool StartsBool(unsigned char ch) { return ch == 't' || ch == 'f'; }

template <typename T>
T* FindTarget(const char* pszName, std::initializer_list<std::pair<const char*, T*>> targets) {
  for (const auto& t : targets) {
    if (std::strcmp(pszName, t.first) == 0) return t.second;
  }
  return nullptr;
}

// Reads the value of one property into its place, or skips it when the
// name is unknown or the value is of another kind.
bool ReadJsonField(TavStream& stream, const CStringT<char>& sName, unsigned char chFirst,
                   int nDepth, CFileInfo& fi, CJsonAside& a, TavTermErr& err,
                   CStringT<char>& sMsg) {
  const char* pszName = sName.GetRawString();
  uint32_t* pNumber = FindTarget<uint32_t>(pszName, {{"dwBitAttrs", &a.dwBitAttrs},
                                                     {"dwAbilities", &a.dwAbilities},
                                                     {"tCre_s", &a.tCre_s},
                                                     {"tMod_s", &a.tMod_s},
                                                     {"nCkSumType", &a.nCkSumType}});
  if (pNumber != nullptr && StartsNumber(chFirst)) {
    return GetJsonUInt32Value(stream, false, *pNumber, err, sMsg);
  }
  CStringT<char>* pString = FindTarget<CStringT<char>>(pszName, {{"sNameA", &fi.sNameA},
                                                                 {"size", &a.sSize},
                                                                 {"sDisplayName", &fi.sDisplayName},
                                                                 {"sComment", &fi.sComment},
                                                                 {"file_id", &a.sFileId},
                                                                 {"sCheckSumA", &fi.sCheckSumA},
                                                                 {"sErr", &fi.sErr}});
  if (pString != nullptr && StartsString(chFirst)) {
    return GetJsonQuotedStringValue(stream, false, *pString, err, sMsg);
  }
  bool* pBool = FindTarget<bool>(pszName, {{"bIsFile", &fi.bIsFile},
                                           {"bIsFolder", &fi.bIsFolder},
                                           {"bIsLink", &fi.bIsLink},
                                           {"rc", &fi.rc}});
  if (pBool != nullptr && StartsBool(chFirst)) {
    return GetJsonBoolValue(stream, false, *pBool, err, sMsg);
  }
  return GetJsonSkipValue(stream, nDepth + 1, err, sMsg);
}

// After a value: "}" ends the object (also after a trailing ","), ","
// announces the next property. Sets `bEnd` when the object ended.
bool ReadJsonSeparator(TavStream& stream, bool& bEnd, TavTermErr& err, CStringT<char>& sMsg) {
  unsigned char ch;
  if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sMsg)) return false;
  bEnd = ch == '}';
  if (bEnd) return true;
  if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sMsg);
  // A stream that ends after the comma is an error, not an accepted object.
  if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sMsg)) return false;
  bEnd = ch == '}';
  return !bEnd || stream.GetChar(ch, err, sMsg);
}

bool ApplyJsonAside(CFileInfo& fi, const CJsonAside& a, TavTermErr& err, CStringT<char>& sMsg) {
  fi.dwBitAttrs = a.dwBitAttrs;
  fi.dwAbilities = a.dwAbilities;
  fi.tCre_s = a.tCre_s;
  fi.tMod_s = a.tMod_s;
  fi.nCkSumType = static_cast<uint8_t>(a.nCkSumType & 0xFF);
  if (!a.sSize.IsEmpty()) {
    long long nSize;
    if (!QzParseInt64(a.sSize, "size", nSize, err, sMsg)) return false;
    fi.size = nSize;
  }
  if (!a.sFileId.IsEmpty()) {
    unsigned long long nId;
    if (!QzParseUInt64(a.sFileId, "file_id", nId, err, sMsg)) return false;
    fi.file_id = nId;
  }
  return true;
}

}  // namespace

bool CFileInfo::PutJson(TavStream& stream, int nIndent, bool bAllFields, unsigned int nFlags,
                        TavTermErr& err, TAV::CStringT<char>& sMsg) const {
  CJsonPropWriter w(stream, nIndent, bAllFields, nFlags, err, sMsg);
  if (!w.Begin()) return false;
  CStringT<char> sFileId;
  sFileId.Format("%llu", static_cast<unsigned long long>(file_id));
  return w.Str("sNameA", sNameA, !sNameA.IsEmpty()) && w.UInt("dwBitAttrs", dwBitAttrs) &&
         w.UInt("dwAbilities", dwAbilities) && w.UInt("tCre_s", tCre_s) &&
         w.UInt("tMod_s", tMod_s) && w.Str("size", TavInt64ToStringA(size), size != -1) &&
         w.Str("sDisplayName", sDisplayName, !sDisplayName.IsEmpty()) &&
         w.Str("sComment", sComment, !sComment.IsEmpty()) && w.Bool("bIsFile", bIsFile, bIsFile) &&
         w.Bool("bIsFolder", bIsFolder, bIsFolder) && w.Bool("bIsLink", bIsLink, bIsLink) &&
         w.Bool("rc", rc, !rc) && w.Str("file_id", sFileId, file_id != 0) &&
         w.UInt("nCkSumType", nCkSumType) &&
         w.Str("sCheckSumA", sCheckSumA, !sCheckSumA.IsEmpty()) &&
         w.Str("sErr", sErr, !sErr.IsEmpty()) && w.End();
}

bool CFileInfo::GetJson(TavStream& stream, int nDepth, bool bSkipOnly, TavTermErr& err,
                        TAV::CStringT<char>& sMsg) {
  Empty();
  CJsonAside aside;
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(stream, '{', ch, err, sMsg)) return false;
  bool bEnd = ch == '}';
  if (bEnd && !stream.GetChar(ch, err, sMsg)) return false;
  CStringT<char> sName;
  while (!bEnd) {
    if (!GetJsonObjPropName(stream, bSkipOnly, sName, err, sMsg) ||
        !GetJsonNextExpectedControlChar(stream, ':', ch, err, sMsg)) {
      return false;
    }
    bool bOk = bSkipOnly ? GetJsonSkipValue(stream, nDepth + 1, err, sMsg)
                         : ReadJsonField(stream, sName, ch, nDepth, *this, aside, err, sMsg);
    if (!bOk || !ReadJsonSeparator(stream, bEnd, err, sMsg)) return false;
  }
  return ApplyJsonAside(*this, aside, err, sMsg);
}
