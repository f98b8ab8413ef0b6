// qz-txn-entry-verbs.cpp: the QZTP transaction entry after the login: the
// sequence check, the session's bookkeeping, the verbs the entry answers
// itself ("NewCloneSession", the tunnel verbs, "Connect") and the serving
// of every file verb on the session's file system (rules: qz-txn-entry.h,
// qz-seqno.h).
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-relay-receiver.h"
#include "fileserver/qz-seqno.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-tunnels.h"
#include "fileserver/qz-txn-entry-internal.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/net/tav-server-tree.h"
#include "qztp/qm-arrange-record.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Stopped(QzTxnCall& c) {
  TavTermErr errStop;
  CStr sStop;
  if (c.pCallbacks == nullptr || !c.pCallbacks->cbShouldStop(errStop, sStop)) return false;
  c.bResult = true;
  return true;
}

// Step 14: a repeat gets its stored reply; true when the verb goes on.
bool CheckSequence(QzTxnCall& c) {
  const char* pszTag = nullptr;
  switch (QzSeqCheckTxn(*c.spSession, c.txn, c.bFirstOfSession, c.pCallbacks, pszTag)) {
    case QzSeqCheckResult::kTakeUp:
      return true;
    case QzSeqCheckResult::kStopped:
      c.bResult = true;
      return false;
    case QzSeqCheckResult::kReply:
      break;
  }
  c.pSessionLock->Unlock(pszTag != nullptr ? pszTag : "SendRespError-3");
  c.bResult = c.txn.SendStoredResponse(c.sock, c.err, c.sErr);
  return false;
}

// Step 15: what the status pages show of the session.
void Bookkeeping(QzTxnCall& c) {
  QmDirectOrReceiverSession& sess = *c.spSession;
  sess.ClientUser = c.txn.GetInHeader("fr-user");
  sess.ClientComputer = c.txn.GetInHeader("fr-computer");
  sess.LastVerb = c.txn.m_sVerbA;
  sess.LastUri = c.txn.m_sUriA.GetLength() > 128 ? c.txn.m_sUriA.Left(128) : c.txn.m_sUriA;
  sess.IsBrowserSession = false;
  sess.PeerAddress = c.txn.m_sClientIpA;
  c.auth.m_sSessionText1A = c.txn.m_sSessionA;
  c.auth.m_sSessionText2A = c.sUser;
}

// "NewCloneSession": the client asks for the relay receiver of an arranged
// connection. A receiver that cannot start is answered 500 with the
// reason, so the client does not wait at the forwarder for nothing.
bool NewCloneSession(QzTxnCall& c) {
  QzSeqTakeUpUnstored(*c.spSession, c.txn.m_nSeqNo);
  if (c.txn.m_sRecvBodyStrA.IsEmpty()) {
    return c.Reply(400, TavTErr_Closing, "Receiver::NewCloneSession: ToCompBody is empty",
                   "SendRespError-10");
  }
  QmArrangeConnectComputer arrange;
  CStr sWhy;
  if (!arrange.FromTic(c.txn.m_sRecvBodyStrA, c.err, sWhy)) {
    return c.ErrorReply(400, "ProcessQztpRequestOne::NewCloneSession: Parse to-comp: " + sWhy,
                        "SendRespError-10");
  }
  if (c.pSessionLock != nullptr && c.pSessionLock->IsLocked())
    c.pSessionLock->Unlock("SendRespError-10");
  // The relay belongs under the server tree (the user's UDP receiver is
  // the registration's; a session started here lives as long as the tree).
  bool bStarted = false;
  TavTermErr e;
  if (!QzStartReceiverThread(arrange, &g_server_tree_root, c.sUser, c.account.ComputerId, bStarted,
                             e, sWhy)) {
    const CStr sText = "ProcessQztpRequestOne::NewCloneSession: UDP err: Cannot Start Session: " + sWhy;
    c.Log(1, sText);
    c.err = e;
    return c.ErrorReply(500, sText);
  }
  return c.Reply(200, TavTErr_None, "OK");
}

// The tunnel verbs: only the server user itself may open them
// (qz-tunnels.h).
bool TunnelVerb(QzTxnCall& c) {
  QzSeqTakeUpUnstored(*c.spSession, c.txn.m_nSeqNo);
  if (c.pSessionLock != nullptr && c.pSessionLock->IsLocked())
    c.pSessionLock->Unlock("SendRespError-10");
  if (!c.bSameUser) return c.ErrorReply(500, "Cannot Share VNC or RDC");
  c.bResult =
      QzProcessTunnelTxns(c.txn, c.txn.m_sSessionA, c.sock, c.pCallbacks, c.err, c.sErr);
  return false;
}

// Step 20: the file verb, served on the stored copy of the transaction.
bool ServeFileVerb(QzTxnCall& c) {
  QmDirectOrReceiverSession& sess = *c.spSession;
  QzFileServerSession& fsess = *sess.FileSession();
  if (fsess.m_pAccount == nullptr || fsess.m_nWorking.load(std::memory_order_acquire) == 0) {
    fsess.m_account = c.account;
    fsess.m_pAccount = &fsess.m_account;
  }
  const CStr& sVerb = c.txn.m_sVerbA;
  if (sVerb == "GetVolumeSnapshot" || sVerb == "GetShadowCopy") fsess.m_bSnapshotVerb = true;
  if (sVerb.CompareNoCase("Disconnect") == 0) sess.SecondsToWait = 10;
  QzServerProgress* pCallbacks = c.pCallbacks;
  QzSeqServeFn fnServe = [&fsess, pCallbacks](TavHttpServerTxn& stored, TavTermErr& err,
                                              CStr& sErr) {
    return fsess.ServeQZTPrequest(stored, &g_server, pCallbacks, err, sErr);
  };
  if (!QzSeqServeFileVerb(sess, *c.pSessionLock, c.txn, fnServe, c.pCallbacks, c.err, c.sErr)) {
    SetStatusRespERR(g_server_tree_root, c.txn);
    c.bResult = false;
    return false;
  }
  c.bResult = c.txn.SendStoredResponse(c.sock, c.err, c.sErr);
  return false;
}

}  // namespace

bool QzTxnServe(QzTxnCall& c) {
  if (Stopped(c) || !CheckSequence(c)) return false;
  Bookkeeping(c);
  if (Stopped(c)) return false;
  if (c.txn.m_sVerbA == "NewCloneSession") return NewCloneSession(c);
  if (c.bTunnel) return TunnelVerb(c);
  if (!QzTxnStuffHome(c) || !QzConnectSessionFs(c)) return false;
  if (c.bConnect) return QzAnswerConnect(c);
  return ServeFileVerb(c);
}
