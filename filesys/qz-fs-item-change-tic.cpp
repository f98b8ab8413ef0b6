// qz-fs-item-change-tic.cpp: the text form and the Tic wire form of a
// folder change.
#include "filesys/qz-fs-item-change.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-stream.h"

using CStr = TAV::CStringT<char>;

namespace {

bool IsListedType(int32_t n) { return (n >= 0 && n <= 4) || (n >= 7 && n <= 10); }

}  // namespace

CStr CFsItemChange::StrA() const {
  const char* pszName = "Baad chg";
  if (IsListedType(m_eType)) {
    pszName = GetTypeName(m_eType);
  } else {
    TAV_SOFTASSERT(false);
  }
  CStr s;
  s.Format("t=%s path=%s", pszName, m_sPath.GetRawString());
  return s;
}

bool CFsItemChange::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  return stream.PutChar('[', err, sErr) && stream.PutChar('n', err, sErr) &&
         PutTicCStringA(stream, m_sPath, err, sErr) &&
         PutTicInt32No(stream, 't', static_cast<int32_t>(m_eType), err, sErr) &&
         stream.PutChar(']', err, sErr);
}

bool CFsItemChange::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char chTag = 0;
    if (!stream.GetChar(chTag, err, sErr)) return false;
    const char c = static_cast<char>(chTag);
    bool bOk = true;
    if (c == ']') return true;
    if (c == 'n') {
      bOk = GetTicCStringA(stream, c, m_sPath, err, sErr);
    } else if (c == 't') {
      int32_t n = 0;
      bOk = GetTicInt32No(stream, c, '=', '|', n, err, sErr);
      if (bOk) m_eType = static_cast<fsChangeType>(n);
    } else {
      bOk = GetTicSkip(stream, c, 0, err, sErr);
    }
    if (!bOk) return false;
  }
}
