// tav-ext-attr-tic.cpp: the Tic forms of the extended-attribute map and of
// the extended file information record (`CFileInfoExStump`). Each value is
// written and read in the blob's own text form (`CTavBlob::PutTic`).
#include <cstdio>

#include "portable/files/tav-ext-attr-map.h"
#include "portable/files/tav-file-info-ex.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

// Reads the part after the "m" tag, from "(" through ")", and leaves the stream just behind it.
// The old entries go first, so a failure leaves the map with the entries read up to then.
bool GetEntries(CMapCStringAtoCTavBlob& map, TavStream& stream, TavTermErr& err, CStr& sErr) {
  map.RemoveAll();
  if (!GetTicObjPrefix(stream, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    // Only peeked, because the character may be the first of a name, which GetTicCStringA has to
    // read itself.
    if (!stream.Peek(ch, err, sErr)) return false;
    if (ch == ')') return stream.GetChar(ch, err, sErr);
    // Line feeds between entries are optional on reading: none, one or several are accepted.
    if (ch == '\n') {
      if (!stream.GetChar(ch, err, sErr)) return false;
      continue;
    }
    CStr sKey;
    CTavBlob blob;
    if (!GetTicCStringA(stream, 'm', sKey, err, sErr) || !blob.GetTic(stream, err, sErr))
      return false;
    // A repeated name is reported but is no failure: "a" with 1 and then "a" with 2 leaves one
    // entry holding 2. As sErr is then set on success too, callers must judge by the return value.
    if (map.Lookup(sKey) != nullptr) {
      sErr = "TIC_GET_OBJ_RBMAP_STRA: key already in map: " + sKey;
      g_lf.WriteLogA(sErr + "\n");
    }
    map.SetAt(sKey, blob);
  }
}

}  // namespace

// Stops at the first failing write, leaving what was already written in the stream.
bool CMapCStringAtoCTavBlob::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  if (!PutTicStr(stream, "[m(", err, sErr)) return false;
  for (__POSITION* pos = GetHeadPosition(); pos != nullptr;) {
    const CTree::CPair* p = GetNext(pos);
    if (!stream.PutChar('\n', err, sErr) || !PutTicCStringA(stream, p->m_key, err, sErr) ||
        !p->m_value.PutTic(stream, err, sErr))
      return false;
  }
  return PutTicStr(stream, ")]", err, sErr);
}

bool CMapCStringAtoCTavBlob::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  // The map is emptied only when an "m" tag arrives, so "[]" succeeds and leaves the earlier
  // entries in place, while a second "m" discards those of the first.
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch == 'm') {
      if (!GetEntries(*this, stream, err, sErr)) return false;
    } else if (!GetTicSkip(stream, static_cast<char>(ch), 0, err, sErr)) {
      return false;
    }
  }
}

CMapCStringAtoCTavBlob::CStr CMapCStringAtoCTavBlob::StrA() const {
  CStr sOut;
  for (__POSITION* pos = GetHeadPosition(); pos != nullptr;) {
    const CTree::CPair* p = GetNext(pos);
    // The separator follows the last entry too: one attribute "a" with value "x" gives "a=x; ".
    sOut += p->m_key + "=" +
            GfPrintableA(p->m_value.GetData(), static_cast<int>(p->m_value.GetLength())) + "; ";
  }
  return sOut;
}

// The tag letters must match the cases in GetTic. The number and bool writers take their tag as an
// argument, while strings and nested objects need it put out first. The error, link target, owner
// and ACL fields of m_info are written here under tags of their own, beside the form that m_info
// writes for itself.
bool CFileInfoExStump::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  return PutTicStr(stream, "[a", err, sErr) && m_info.PutTic(stream, err, sErr) &&
         PutTicUInt32No(stream, 'b', m_nReserved, err, sErr) && stream.PutChar('c', err, sErr) &&
         m_attrs.PutTic(stream, err, sErr) && stream.PutChar('d', err, sErr) &&
         PutTicCStringA(stream, m_info.sErr, err, sErr) &&
         PutTicInt32No(stream, 'e', static_cast<int32_t>(m_info.eErr), err, sErr) &&
         stream.PutChar('f', err, sErr) && PutTicCStringA(stream, m_info.sLinkTarget, err, sErr) &&
         PutTicBool(stream, 'g', m_info.bLinkTargetNotPath, err, sErr) &&
         stream.PutChar('h', err, sErr) && PutTicCStringA(stream, m_info.sOwner, err, sErr) &&
         stream.PutChar('i', err, sErr) && PutTicCStringA(stream, m_info.sAcl, err, sErr) &&
         stream.PutChar(']', err, sErr);
}

// Tags may come in any order, and nothing is reset at the start: a field whose tag is absent is
// not touched by this loop, so a reused record can keep old values.
bool CFileInfoExStump::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    const char chTag = static_cast<char>(ch);
    bool bOk = true;
    int32_t nErr = 0;
    switch (chTag) {
      case ']':
        return true;
      case 'a':
        bOk = m_info.GetTic(stream, err, sErr);
        break;
      case 'b':
        bOk = GetTicUInt32No(stream, chTag, m_nReserved, err, sErr);
        break;
      case 'c':
        // The map reads its own brackets, so its closing "]" is consumed there and does not end
        // this record.
        bOk = m_attrs.GetTic(stream, err, sErr);
        break;
      case 'd':
        bOk = GetTicCStringA(stream, chTag, m_info.sErr, err, sErr);
        break;
      case 'e':
        // Read into a plain integer, since the field is an enum; eErr changes only when the read
        // succeeds.
        bOk = GetTicInt32No(stream, chTag, '=', '|', nErr, err, sErr);
        if (bOk) m_info.eErr = static_cast<TavErrType>(nErr);
        break;
      case 'f':
        bOk = GetTicCStringA(stream, chTag, m_info.sLinkTarget, err, sErr);
        break;
      case 'g':
        bOk = GetTicBool(stream, chTag, m_info.bLinkTargetNotPath, err, sErr);
        break;
      case 'h':
        bOk = GetTicCStringA(stream, chTag, m_info.sOwner, err, sErr);
        break;
      case 'i':
        bOk = GetTicCStringA(stream, chTag, m_info.sAcl, err, sErr);
        break;
      default:
        // Skipping unknown tags lets a record that carries additional fields still be read.
        bOk = GetTicSkip(stream, chTag, 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}
