// qm-public-link-grant.cpp: the Tic form of a public link.
#include "qztp/qm-public-link-grant.h"

#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"
#include "qztp/qm-tic-record.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr* StringField(QmPublicLinkGrant& g, char c) {
  switch (c) {
    case 'f':
      return &g.m_sLinkIdA;
    case 'b':
      return &g.m_sFrUserIdA;
    case 'c':
      return &g.m_sFrCompIdA;
    case 'd':
      return &g.m_sItemPathA;
    default:
      return nullptr;
  }
}

}  // namespace

bool QmPublicLinkGrant::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  return QmReadTicRecord(stream, err, sErr, [&](char c, bool& bKnown) {
    if (CStr* pStr = StringField(*this, c)) return GetTicCStringA(stream, c, *pStr, err, sErr);
    if (c == 'g') return GetTicBool(stream, c, m_bIsFolder, err, sErr);
    if (c == 'e') {
      uint32_t t = 0;
      if (!GetTicUInt32No(stream, c, t, err, sErr)) return false;
      m_tExpires = t;
      return true;
    }
    bKnown = false;
    return false;
  });
}

bool QmPublicLinkGrant::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutTicChar(s, '[', err, sErr) && QmPutTicString(s, 'f', m_sLinkIdA, err, sErr) &&
         QmPutTicString(s, 'b', m_sFrUserIdA, err, sErr) &&
         QmPutTicString(s, 'c', m_sFrCompIdA, err, sErr) &&
         QmPutTicString(s, 'd', m_sItemPathA, err, sErr) &&
         PutTicBool(s, 'g', m_bIsFolder, err, sErr) &&
         PutTicUInt32No(s, 'e', static_cast<uint32_t>(m_tExpires), err, sErr) &&
         PutTicChar(s, ']', err, sErr);
}
