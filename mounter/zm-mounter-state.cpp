// zm-mounter-state.cpp: the mounter's state file (see zm-mounter-state.h).
#include "mounter/zm-mounter-state.h"

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tic.h"

using CStr = TAV::CStringT<char>;

CZemoMounterState g_mounter_state;
CServersReviewResult g_ZemoServersReviewResult;
CServersReviewResult g_QuorvaneServersReviewResult;
QzAutoCriticalSection g_ZemoServersReviewResultCS{"g_ZemoServersReviewResultCS"};

void CZemoMounterState::Empty() {
  m_review = CServersReviewResult();
  m_servers.clear();
}

bool CZemoMounterState::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  if (!PutTicStr(s, "[", err, sErr) ||
      !PutTicUInt16No(s, 'e', static_cast<uint16_t>(m_review.m_nCode), err, sErr) ||
      !PutTicStr(s, "f(", err, sErr))
    return false;
  for (const auto& kv : m_servers) {
    const ZmMountPointState& mp = kv.second;
    if (!PutTicStr(s, "\n[n", err, sErr) || !PutTicCStringA(s, mp.m_sName, err, sErr) ||
        !PutTicUInt16No(s, 's', static_cast<uint16_t>(mp.m_nStatus), err, sErr) ||
        !PutTicStr(s, "]", err, sErr))
      return false;
  }
  return PutTicStr(s, ")m", err, sErr) && PutTicCStringA(s, m_review.m_sMessage, err, sErr) &&
         PutTicStr(s, "]", err, sErr);
}

bool CZemoMounterState::GetServers(TavStream& s, TavTermErr& err, CStr& sErr) {
  m_servers.clear();
  if (!GetTicObjPrefix(s, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.Peek(ch, err, sErr)) return false;
    if (ch == '\n' || ch == ')') {
      s.GetChar(ch, err, sErr);
      if (ch == ')') return true;
      continue;
    }
    ZmMountPointState mp;
    const bool bOk = GetTicRecord(s, err, sErr, [&](char chTag) {
      if (chTag == 'n')
        return GetTicCStringA(s, chTag, mp.m_sName, err, sErr) ? ETicField::kRead
                                                               : ETicField::kFailed;
      if (chTag == 's')
        return GetTicInt32No(s, chTag, '=', '|', mp.m_nStatus, err, sErr) ? ETicField::kRead
                                                                          : ETicField::kFailed;
      return ETicField::kUnknown;
    });
    if (!bOk) return false;
    mp.m_sName.TrimRight(' ');
    mp.m_sName.TrimLeft(' ');
    const std::string sKey(mp.m_sName.GetRawString(), mp.m_sName.GetLength());
    if (m_servers.count(sKey) != 0) {
      sErr = "TIC_GET_OBJ_KEY_MAP: key already in map: ZmMountPointState: " +
             GfPrintableA(mp.m_sName);
      ZmMountLog("%s\n", sErr.GetRawString());
    }
    m_servers[sKey] = mp;
  }
}

bool CZemoMounterState::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  uint16_t nCode = 0;
  const bool bOk = GetTicRecord(s, err, sErr, [&](char chTag) {
    bool b = true;
    switch (chTag) {
      case 'e':
        b = GetTicUInt16No(s, chTag, nCode, err, sErr);
        break;
      case 'f':
        b = GetServers(s, err, sErr);
        break;
      case 'm':
        b = GetTicCStringA(s, chTag, m_review.m_sMessage, err, sErr);
        break;
      default:
        return ETicField::kUnknown;
    }
    return b ? ETicField::kRead : ETicField::kFailed;
  });
  if (bOk) m_review.m_nCode = nCode == 65535 ? -1 : nCode;
  return bOk;
}

CStr CZemoMounterState::StateText() const {
  return m_review.m_nCode == 0 ? CStr("OK") : "ERR " + m_review.m_sMessage;
}

bool CZemoMounterState::Load(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  ZmMountLog("CZemoClient::Load+++: sClientStateFilePath=%s\n", sPath.GetRawString());
  Empty();
  TAV::CTavAutoPtr<TavStream> pStream;
  if (!TavOpenFileRead(sPath, false, "", pStream, err, sErr)) return false;
  if (!GetTic(*pStream, err, sErr)) return false;
  ZmMountLog("CZemoClient::Load---: sClientStateFilePath=%s, state=%s\n", sPath.GetRawString(),
             StateText().GetRawString());
  return true;
}

bool CZemoMounterState::Save(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  ZmMountLog("CZemoClient::Save+++: sClientStateFilePath=%s: state=%s\n", sPath.GetRawString(),
             StateText().GetRawString());
  TAV::CTavAutoPtr<TavStream> pStream;
  if (!TavOpenFileWrite(sPath, false, "", pStream, err, sErr)) {
    sErr = "CZemoClient::Save(): Cannot QzOpenWrite: " + sErr;
    return false;
  }
  // The file takes its new content only at a good close: a write or the
  // close failing is reported, never taken for a saved state.
  if (!PutTic(*pStream, err, sErr) || !pStream->Close(err, sErr)) {
    sErr = "CZemoClient::Save(): Cannot PutTic: " + sErr;
    return false;
  }
  ZmMountLog("CZemoClient::Save---: sClientStateFilePath=%s\n", sPath.GetRawString());
  return true;
}
