// qzsp-file-sys-descr.cpp: descriptors and the server's session.
//
// The server keeps the files a client opened in the client's session, under
// the numbers the client chose. When the server loses the session (it says
// 505 and a new "Connect" starts another, or it was restarted and a new
// connection reaches a server that revives the session id from loopback
// without its files), the numbers the client holds mean nothing there, or,
// once the client opened something else under one, another file. So every
// descriptor remembers the session it was opened in (`m_nSessionGen`, one
// more for every "Connect" that succeeded) and the connection on which the
// server last answered for it (`m_nConnectionsMade` of the transport):
//  - opened in an older session: the descriptor is lost for certain; before
//    any verb on it the file is opened again by name on the same number,
//    with the recorded mode less its create and truncate bits (what was
//    written before must stay) and the recorded position;
//  - last answered for on an older connection: the server may be another
//    process by now, so it is asked first ("GetInfoByHandle"); a failure it
//    reports makes the descriptor lost as above; a transport error ends the
//    call. (Only this object uses its session id, and every open here
//    replaces the record of its number, so a number the server holds in
//    the session is the file recorded here.)
//  - a verb that fails after the session or the connection changed during
//    it is checked the same way and, when the descriptor was lost, sent once
//    more on the reopened descriptor.
// A reopen that fails or is turned off (`m_bReopenLostDescriptors`) fails
// the verb with `kQzspErrDescriptorLost` (or the reopen's own error) and a
// text naming the file: never a success, never a write to the wrong file,
// never a file created anew where it was deleted meanwhile. Split-phase requests cannot run whole
// verbs while others are outstanding; theirs fail instead, and a failed
// reply behind a new connection is reported as lost.
#include "backends/qzsp/qzsp-file-sys-internal.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-string-util.h"

using CStr = QzspFileSys::CStr;
using qzsp::IDec;
using qzsp::UDec;

namespace {

// Kinds that say nothing about the descriptor: the server was not reached
// or the caller stopped.
bool IsTransportErr(const TavTermErr& err) {
  return err == TavTErr_Network || err == kQzErrMustRetry || err == TavTErr_UserStop ||
         err == static_cast<TavErrType>(14);
}

// The open mode of a reopen: the same access and sharing, "open existing".
int ReopenMode(int nMode) { return (nMode & ~0xFC) | 8; }

}  // namespace

bool QzspFileSys::IsDescriptorOfSession(uint64_t nHandle) const { return !DescriptorLost(nHandle); }

void QzspFileSys::NoteOpened(uint64_t nHandle) {
  SDescrSession& s = m_descrSessions[nHandle];
  s.nSession = m_nSessionGen;
  s.nConnection = m_nConnectionsMade;
}

void QzspFileSys::NoteClosed(uint64_t nHandle) { m_descrSessions.RemoveKey(nHandle); }

bool QzspFileSys::DescriptorLost(uint64_t nHandle) const {
  const auto* pRec = m_BlockIo.Lookup(nHandle);
  const auto* pSession = m_descrSessions.Lookup(nHandle);
  return pRec != nullptr && !pRec->m_value.m_sPath.IsEmpty() && pSession != nullptr &&
         pSession->m_value.nSession != m_nSessionGen;
}

bool QzspFileSys::ProbeDescriptor(uint64_t nHandle, bool& bHeld, TavTermErr& err, CStr& sErr) {
  bHeld = false;
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dix", UDec(nHandle));
  TavTermErr e;
  CStr s;
  if (!FileApiTxn(txn, "GetInfoByHandle", "", e, s)) {
    if (DescriptorLost(nHandle) || !IsTransportErr(e)) return true;
    err = e;
    sErr = s;
    return false;
  }
  bHeld = true;
  return true;
}

bool QzspFileSys::ReopenLost(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  const CStr sPath = rec.m_sPath;
  if (!m_bReopenLostDescriptors) {
    err = kQzspErrDescriptorLost;
    sErr = "remote descriptor of " + sPath + " was lost with the server's session";
    return false;
  }
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dix", UDec(nHandle));
  txn.m_reqHeaders.SetOutHeader("rws-mode", IDec(ReopenMode(rec.m_nMode)));
  txn.m_reqHeaders.SetOutHeader("info-mode", "0");
  if (!FileApiTxn(txn, "OpenFileEx", sPath, err, sErr)) {
    sErr = "cannot open " + sPath + " again after the server lost its session: " + sErr;
    return false;
  }
  NoteOpened(nHandle);
  if (rec.m_nPosn != 0) {
    TavHttpTxn posn;
    posn.m_reqHeaders.SetOutHeader("dix", UDec(nHandle));
    posn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(rec.m_nPosn)));
    if (!FileApiTxn(posn, "SetFilePosn", "", err, sErr)) {
      // Open on the server but in the wrong place: still lost (session 0
      // is none), so that the next verb opens it again.
      m_descrSessions[nHandle].nSession = 0;
      sErr = "cannot position " + sPath + " again after the server lost its session: " + sErr;
      return false;
    }
  }
  CStr sLog;
  sLog.Format("Opened %s again as descriptor %llu: the server had lost the session it was open in",
              sPath.GetRawString(), static_cast<unsigned long long>(nHandle));
  FsLog(2, sLog);
  return true;
}

bool QzspFileSys::EnsureDescriptor(uint64_t nHandle, bool& bReopened, TavTermErr& err, CStr& sErr) {
  bReopened = false;
  const auto* pRec = m_BlockIo.Lookup(nHandle);
  auto* pSession = m_descrSessions.Lookup(nHandle);
  if (pRec == nullptr || pRec->m_value.m_sPath.IsEmpty() || pSession == nullptr) return true;
  if (pSession->m_value.nSession == m_nSessionGen) {
    if (pSession->m_value.nConnection == m_nConnectionsMade) return true;
    bool bHeld = false;
    if (!ProbeDescriptor(nHandle, bHeld, err, sErr)) return false;
    if (bHeld && !DescriptorLost(nHandle)) {
      m_descrSessions[nHandle].nConnection = m_nConnectionsMade;
      return true;
    }
  }
  bReopened = true;
  return ReopenLost(nHandle, err, sErr);
}

bool QzspFileSys::DescrTxn(uint64_t nHandle, TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath,
                           TavTermErr& err, CStr& sErr) {
  bool bReopened = false;
  if (!EnsureDescriptor(nHandle, bReopened, err, sErr)) return false;
  const TavHttpTxn request = txn;
  const uint32_t nSession = m_nSessionGen, nConnection = m_nConnectionsMade;
  bool bOk = FileApiTxn(txn, sVerb, sPath, err, sErr);
  const bool bChanged = nSession != m_nSessionGen || nConnection != m_nConnectionsMade;
  if (!bOk && bChanged && m_descrSessions.Lookup(nHandle) != nullptr &&
      (DescriptorLost(nHandle) || !IsTransportErr(err))) {
    // The failure may come from a server that no longer holds it.
    const TavTermErr errVerb = err;
    const CStr sVerbErr = sErr;
    if (!EnsureDescriptor(nHandle, bReopened, err, sErr)) return false;
    if (!bReopened) {
      err = errVerb;
      sErr = sVerbErr;
      return false;
    }
    txn = request;
    bOk = FileApiTxn(txn, sVerb, sPath, err, sErr);
  }
  auto* pSession = m_descrSessions.Lookup(nHandle);
  if (bOk && pSession != nullptr && !DescriptorLost(nHandle))
    pSession->m_value.nConnection = m_nConnectionsMade;
  return bOk;
}

bool QzspFileSys::EnsureDescriptorReq(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  bool bReopened = false;
  if (m_txns.IsEmpty()) return EnsureDescriptor(nHandle, bReopened, err, sErr);
  if (!DescriptorLost(nHandle)) return true;
  err = kQzspErrDescriptorLost;
  sErr =
      "remote descriptor of " + m_BlockIo[nHandle].m_sPath + " was lost with the server's session";
  return false;
}

void QzspFileSys::NoteReply(uint64_t nHandle, bool bOk, TavTermErr& err, CStr& sErr) {
  auto* pSession = m_descrSessions.Lookup(nHandle);
  if (pSession == nullptr) return;
  SDescrSession& s = pSession->m_value;
  const bool bSameServer = s.nSession == m_nSessionGen && s.nConnection == m_nConnectionsMade;
  if (bOk) {
    if (s.nSession == m_nSessionGen) s.nConnection = m_nConnectionsMade;
    return;
  }
  if (bSameServer || IsTransportErr(err)) return;
  err = kQzspErrDescriptorLost;
  sErr = "remote descriptor lost with the server's session: " + sErr;
}
