// qm-user-folder-grant.cpp: the Tic form of a folder grant.
#include "qztp/qm-user-folder-grant.h"

#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"
#include "qztp/qm-tic-record.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr* StringField(QmUserFolderGrant& g, char c) {
  switch (c) {
    case 'U':
      return &g.m_sFrUserIdA;
    case 'c':
      return &g.m_sFrCompIdA;
    case 'p':
      return &g.m_sFrFolderA;
    case 'T':
      return &g.m_sToUserIdA;
    case 't':
      return &g.m_sToEmailA;
    case 'v':
      return &g.m_sToServerA;
    case 'n':
      return &g.m_sToFolderA;
    default:
      return nullptr;
  }
}

bool* FlagField(QmUserFolderGrant& g, char c) {
  switch (c) {
    case 'a':
      return &g.m_bActive;
    case 'r':
      return &g.m_bReadOnly;
    case 's':
      return &g.m_bCanShare;
    default:
      return nullptr;
  }
}

}  // namespace

bool QmUserFolderGrant::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  return QmReadTicRecord(stream, err, sErr, [&](char c, bool& bKnown) {
    if (CStr* pStr = StringField(*this, c)) return GetTicCStringA(stream, c, *pStr, err, sErr);
    if (bool* pFlag = FlagField(*this, c)) return GetTicBool(stream, c, *pFlag, err, sErr);
    if (c == 'q') return GetTicInt64No(stream, c, m_nQuota, err, sErr);
    if (c == 'e') {
      uint32_t t = 0;
      if (!GetTicUInt32No(stream, c, t, err, sErr)) return false;
      m_tTime = t;
      return true;
    }
    bKnown = false;
    return false;
  });
}

bool QmUserFolderGrant::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutTicChar(s, '[', err, sErr) && QmPutTicString(s, 'U', m_sFrUserIdA, err, sErr) &&
         QmPutTicString(s, 'c', m_sFrCompIdA, err, sErr) &&
         QmPutTicString(s, 'p', m_sFrFolderA, err, sErr) &&
         QmPutTicString(s, 'T', m_sToUserIdA, err, sErr) &&
         QmPutTicString(s, 't', m_sToEmailA, err, sErr) &&
         QmPutTicString(s, 'v', m_sToServerA, err, sErr) &&
         QmPutTicString(s, 'n', m_sToFolderA, err, sErr) &&
         PutTicInt64No(s, 'q', m_nQuota, err, sErr) &&
         PutTicUInt32No(s, 'e', static_cast<uint32_t>(m_tTime), err, sErr) &&
         PutTicBool(s, 'a', m_bActive, err, sErr) && PutTicBool(s, 'r', m_bReadOnly, err, sErr) &&
         PutTicBool(s, 's', m_bCanShare, err, sErr) && PutTicChar(s, ']', err, sErr);
}
