// qz-fs-record-util.h: the small writing and reading steps the file
// service's records share (qz-file-service-records.h).
#pragma once

#include "portable/core/tav-string.h"
#include "portable/formats/tav-json-record.h"

namespace zemo::fileservices {

using CStr = TAV::CStringT<char>;

// Writes members of one object, each only when asked to.
class CRecWriter {
 public:
  CRecWriter(TavStream& s, int nLevel, unsigned int nFlags, TavTermErr& err, CStr& sErr)
      : m_s(s), m_w(s, nLevel, nFlags, err, sErr), m_nFlags(nFlags), m_err(err), m_sErr(sErr) {
    m_bOk = m_w.Begin();
  }
  CRecWriter& Str(const char* pszName, const CStr& v, bool bWrite) {
    if (m_bOk && bWrite)
      m_bOk = m_w.Member(pszName) && PutJsonQuotedStringValue(m_s, v.GetRawString(), v.GetLength(),
                                                              '"', m_nFlags, m_err, m_sErr);
    return *this;
  }
  CRecWriter& Bool(const char* pszName, bool v, bool bWrite) {
    if (m_bOk && bWrite) m_bOk = m_w.Member(pszName) && PutJsonBoolValue(m_s, v, m_err, m_sErr);
    return *this;
  }
  CRecWriter& Int32(const char* pszName, int32_t v, bool bWrite) {
    if (m_bOk && bWrite) m_bOk = m_w.Member(pszName) && PutJsonInt32Value(m_s, v, m_err, m_sErr);
    return *this;
  }
  CRecWriter& UInt32(const char* pszName, uint32_t v, bool bWrite) {
    if (m_bOk && bWrite) m_bOk = m_w.Member(pszName) && PutJsonUInt32Value(m_s, v, m_err, m_sErr);
    return *this;
  }
  CRecWriter& Int64(const char* pszName, int64_t v, bool bWrite) {
    if (m_bOk && bWrite) m_bOk = m_w.Member(pszName) && PutJsonInt64Value(m_s, v, m_err, m_sErr);
    return *this;
  }
  // A nested value written by `put` after the name.
  template <typename F>
  CRecWriter& Nested(const char* pszName, bool bWrite, F put) {
    if (m_bOk && bWrite) m_bOk = m_w.Member(pszName) && put();
    return *this;
  }
  // A list value: `put(i)` writes element `i` after its separator.
  template <typename L, typename F>
  CRecWriter& List(const char* pszName, const L& list, F put) {
    if (!m_bOk) return *this;
    m_bOk = m_w.Member(pszName) && m_w.BeginList();
    bool bFirst = true;
    for (__POSITION* pos = list.GetHeadPosition(); m_bOk && pos != nullptr;) {
      const auto& e = list.GetNext(pos);
      m_bOk = m_w.ListElement(bFirst) && put(e);
      bFirst = false;
    }
    if (m_bOk) m_bOk = m_w.EndList(bFirst);
    return *this;
  }
  bool End() { return m_bOk && m_w.End(); }
  int Level() const { return m_w.Level(); }

 private:
  TavStream& m_s;
  CTavJsonObjectWriter m_w;
  unsigned int m_nFlags;
  TavTermErr& m_err;
  CStr& m_sErr;
  bool m_bOk = true;
};

// Writes `nCount` bytes as one Base64 JSON string, 300 bytes at a time.
bool PutBase64Blocks(TavStream& s, const unsigned char* p, size_t nCount, TavTermErr& err,
                     CStr& sErr);

}  // namespace zemo::fileservices
