// qz-txn-entry.cpp: the QZTP transaction entry as a list of steps: the
// identity of the caller from the head, the login (qz-txn-entry-auth.cpp),
// then the body, the user and session in the registry, the acceptance of a
// fresh session and the session's root folder (the steps: qz-txn-entry.h).
// The sequence check and the verbs are in qz-txn-entry-verbs.cpp.
#include "fileserver/qz-txn-entry.h"

#include <memory>

#include "fileserver/qz-back-worker.h"
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-impersonate.h"
#include "fileserver/qz-main-server.h"
#include "fileserver/qz-peer-cred.h"
#include "fileserver/qz-server-bounds.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry-internal.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-time.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

QzLoadServerAccountsIfChangedFn g_pLoadServerAccountsIfChanged = nullptr;

bool QzTxnCall::ErrorReply(int nStatus, const CStr& sText, const char* pszTag) {
  if (pszTag != nullptr && pSessionLock != nullptr && pSessionLock->IsLocked())
    pSessionLock->Unlock(pszTag);
  bResult = txn.SendRespError(nStatus, sText, sock, err, sErr);
  return false;
}

bool QzTxnCall::Reply(int nStatus, TavErrType eKind, const CStr& sText, const char* pszTag) {
  if (pszTag != nullptr && pSessionLock != nullptr && pSessionLock->IsLocked())
    pSessionLock->Unlock(pszTag);
  txn.SetRespError(nStatus, eKind, sText);
  bResult = txn.SendStoredResponse(sock, err, sErr);
  return false;
}

void QzTxnCall::Log(int nLevel, const CStr& sText) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(nLevel, sText, nullptr);
}

namespace {

bool IsTunnelVerb(const CStr& sVerb) {
  return sVerb == "GetOsUserAccounts" || sVerb == "CheckAvailableServices" ||
         sVerb == "BuildTcpTunnel";
}

void ReadSettings(QzTxnCall& c) {
  QzCritSecLock lock(g_server.Lock(), "QzProcessOneQztpTxn-Settings");
  c.bGlobalDiscovery = g_server.Settings.m_bGlobalDiscovery;
  c.bRequestAuth = g_server.Settings.m_bRequestAuthentication;
  c.bTavSmb = g_server.Settings.m_bTavSmb_Server;
}

bool FromMediator(const CStr& sPeer) {
  QztpProduct product;
  QzSetupDefaultProduct(product);
  return sPeer.CompareNoCase(product.m_sMediatorHostA.GetRawString()) == 0 ||
         QzIsMediatorIpAddr(sPeer);
}

// Level 3, above the default level: one line per transaction.
void ReportStatus(QzTxnCall& c) {
  if (g_server_tree_root.m_progress.m_pfnStatus == nullptr) return;  // nobody takes it
  CStr sClient, sSeq;
  sClient.Format("%s=sd=%x", c.txn.m_sClientIpA.GetRawString(), c.sock.GetSocketDescriptor());
  sSeq.Format("%d", c.txn.m_nSeqNo);
  g_server_tree_root.m_progress.SetStatus(3, QzStage_QztpTxn, g_server_tree_root.GetName(), c.sUser,
                                          sClient, c.txn.m_sSessionA, sSeq, c.txn.m_sUriA,
                                          c.txn.m_sVerbA);
}

// The body is bounded before a byte of it is held: a body above the verbs'
// bound, or one without a length (chunked), is refused unread and the
// connection closed after the reply, so that none of it is read.
bool BodyBounded(QzTxnCall& c) {
  CStr sWhy;
  int nStatus = 413;
  if (c.txn.m_nRecvContentLength == -2) {
    c.err = TavTErr_Closing;
    sWhy = "QZTP request bodies need a Content-Length";
    nStatus = 411;
  } else if (QzFileServerSession::RequestBodyAllowed(c.txn, c.err, sWhy)) {
    return true;
  }
  c.txn.m_bCloseAfterResponse = true;
  c.txn.m_bRecvBodyDone = true;
  return c.ErrorReply(nStatus, sWhy);
}

// Session id, user, status and the body's bound, from the head.
bool Begin(QzTxnCall& c) {
  if (c.txn.m_sSessionA.IsEmpty())
    return c.Reply(500, TavTErr_Closing, "QzProcessOneQztpTxn: Empty SessionID");
  c.sUser = c.txn.GetInHeader("user");
  ReadSettings(c);
  if (c.bGlobalDiscovery && c.sUser.IsEmpty()) return c.Reply(500, TavTErr_Closing, "Empty UserId");
  ReportStatus(c);
  if (!BodyBounded(c)) return false;
  c.bConnect = c.txn.m_sVerbA == "Connect";
  c.bTunnel = IsTunnelVerb(c.txn.m_sVerbA);
  c.bFromMediator = FromMediator(c.txn.m_sClientIpA);
  return true;
}

// The body, once the login passed: decoded (a gzip body) only now, and
// only up to the verbs' bound, past which it is refused with 413.
bool ReadBody(QzTxnCall& c) {
  c.txn.m_bBodyAuthenticated = true;  // may use the whole body budget
  c.txn.m_nRecvBodyDecodedMax = kQzFsMaxRequestBody;
  if (c.txn.ReadBodyToMemory(c.sock, c.err, c.sErr)) return true;
  c.bResult = false;
  return false;
}

// Device key, client user and ticket key, from the head.
bool Identify(QzTxnCall& c) {
  CStr sSerial = c.txn.GetInHeader("fr-os-serial"), sDisk = c.txn.GetInHeader("fr-disk-serial");
  sSerial.Trim();
  sDisk.Trim();
  c.sDeviceKey = "S-" + c.txn.GetInHeader("fr-os-comp-name") + "|" +
                 c.txn.GetInHeader("fr-os-compid") + "|" + sSerial + "|" + sDisk;
  c.bDeleAuth = c.txn.GetInHeader("dele-auth") == "1";
  c.sClientUser = c.sUser;
  c.sTicketKey = c.sUser;
  if (c.bDeleAuth) {
    if (c.txn.GetInHeader("computer").IsEmpty())
      return c.Reply(400, TavTErr_Closing, "Empty CompId");
    c.sClientUser = c.txn.GetInHeader("fr-user");
    if (c.sClientUser.IsEmpty()) return c.ErrorReply(400, "No fr-user header");
    c.bSameUser = c.sClientUser == c.sUser;
    if (!c.bSameUser) {
      if (c.txn.GetInHeader("virt-comp").IsEmpty()) return c.ErrorReply(400, "No virt-comp header");
      c.sTicketKey = c.txn.GetInHeader("ticket-key");
      if (c.sTicketKey.IsEmpty())
        return c.ErrorReply(
            500, "Old Client came to New Server: prohibited, update your client to latest version");
    }
  }
  if (c.sTicketKey.IsEmpty())
    return c.ErrorReply(400, "Empty GrantedFoldersTicketKey, report to support");
  return true;
}

// The user and the session in the registry, for a request whose login
// passed (the account was copied by the login).
bool FindSession(QzTxnCall& c, std::unique_ptr<QzSessionUse>& use) {
  // The record the login's grants live in, when it made one, is kept.
  if (!c.spUser) c.spUser = QzFindOrCreateServerUser(c.sUser, c.pCallbacks);
  QmDirectOrReceiverUser& user = *c.spUser;
  {
    QzCritSecLock lock(user.UserLock, "QzProcessOneQztpTxn-SessionLookup");
    user.UserId = c.sUser;
  }
  bool bCreated = false;
  CStr sBound;
  c.spSession =
      QzFindOrCreateServerSession(user, c.txn.m_sSessionA, bCreated, c.pCallbacks, c.err, sBound);
  if (!c.spSession) return c.Reply(kQzBoundStatus, c.err.m_eErr, sBound);
  use = std::make_unique<QzSessionUse>(c.spSession);
  bool bFresh = bCreated;
  {
    QzCritSecLock lock(c.spSession->SessionLock, "QzProcessOneQztpTxn-FreshCheck");
    bFresh = bFresh || c.spSession->Fresh;
  }
  if (bFresh) {
    QzCritSecLock lock(user.UserLock, "QzProcessOneQztpTxn-SessionLookup");
    QzCountSessionDevice(user, c.sDeviceKey, c.pCallbacks);
  }
  return true;
}

// The session takes this transaction's facts; a fresh one is
// accepted only by "Connect", a tunnel verb or a local client.
bool AcceptSession(QzTxnCall& c) {
  QmDirectOrReceiverSession& sess = *c.spSession;
  QzCritSecLock lock(sess.SessionLock, "QzProcessOneQztpTxn-SessionLock");
  if (sess.Fresh) sess.OwnerUser = c.spUser;
  if (!sess.ReceiverRunning) sess.PeerAddress = c.txn.m_sClientIpA;
  sess.LastActivity = CTime::GetCurrentTime().GetTime();
  sess.DeviceKey = c.sDeviceKey;
  CStr sLog;
  sLog.Format("Session %s New=%d ClientOsCompName=%s", sess.SessionId.GetRawString(),
              sess.Fresh ? 1 : 0, c.txn.GetInHeader("fr-os-comp-name").GetRawString());
  c.Log(sess.Fresh ? 2 : 3, sLog);
  if (!sess.Fresh) return true;
  if (c.txn.m_sClientIpA == "127.0.0.1" || c.bConnect || c.bTunnel) {
    sess.Fresh = false;
    c.bFirstOfSession = true;
    return true;
  }
  lock.Unlock("SendRespError-2");
  return c.ErrorReply(505, "SessionDoesNotExist: " + sess.SessionId);
}

// A storage server's client may not work in a folder that a copy from the
// mediator is filling (qz-storage-ops.h): 518 until the copy has ended.
bool StorageNotLocked(QzTxnCall& c, QzCritSecLock& lock) {
  if (c.sUser != "storage") return true;
  CStr sRoot = c.sRoot;
  if (sRoot.GetLength() >= 7 && sRoot.Left(7).CompareNoCase("file://") == 0) sRoot = sRoot.Mid(7);
  for (auto& sp : QzListBackWorkers(true, "NotCallFromMediator")) {
    const CStr sFolder = sp->GetKey();
    if (!TavIsSubPathA(sFolder, sRoot)) continue;
    lock.Unlock("SendRespError-3");
    return c.ErrorReply(518, "The storage " + c.sRoot +
                                 "is locked by Move/Copy command run by Admin, please Wait: " +
                                 sFolder);
  }
  return true;
}

// The root folder of the transaction.
bool SetRoot(QzTxnCall& c) {
  QmDirectOrReceiverUser& user = *c.spUser;
  QzCritSecLock lock(user.UserLock, "QzProcessOneQztpTxn-UserLock-2");
  if (c.bConnect || c.bTunnel) {
    c.sRoot = c.txn.m_sUriA;
    QzSetSessionRoot(user, c.txn.m_sSessionA, c.sRoot);
    return StorageNotLocked(c, lock);
  }
  if (!QzGetSessionRoot(user, c.txn.m_sSessionA, c.sRoot))
    QzSetSessionRoot(user, c.txn.m_sSessionA, "");
  const CStr sHeaderRoot = QzUnescapeUrl8(c.txn.GetInHeader("x-root-folder"));
  if (!sHeaderRoot.IsEmpty()) {
    if (c.sRoot.IsEmpty())
      c.sRoot = sHeaderRoot;
    else if (c.sRoot.GetLength() >= 7 && c.sRoot.Left(7).CompareNoCase("file://") == 0)
      c.sRoot = c.sRoot.Mid(7);
  }
  return StorageNotLocked(c, lock);
}

// One of the login's requests in progress, taken before the body is read:
// past the bound the request is refused unread and its connection closed
// after the reply, so that a login's slow bodies hold only its own share
// of the server's connection threads.
bool TakeRequestSlot(QzTxnCall& c, QzRequestSlot& slot) {
  CStr sWhy;
  const CStr& sLogin = c.auth.m_sUserIdA.IsEmpty() ? c.sClientUser : c.auth.m_sUserIdA;
  if (slot.Take(sLogin, c.err, sWhy)) return true;
  c.txn.m_bCloseAfterResponse = true;
  c.txn.m_bRecvBodyDone = true;
  return c.Reply(kQzBoundStatus, kQzErrBound, sWhy);
}

bool Run(QzTxnCall& c, std::unique_ptr<QzSessionUse>& use) {
  if (!Begin(c) || !Identify(c) || !QzTxnLogin(c)) return false;
  // The request is authenticated from here on (or its user asks for no
  // login): only now is its body read and the registry touched.
  QzRequestSlot slot;
  if (!TakeRequestSlot(c, slot) || !ReadBody(c) || !FindSession(c, use) || !AcceptSession(c) ||
      !QzTxnGrantsRecord(c) || !SetRoot(c))
    return false;
  QzCritSecLock lock(c.spSession->SessionLock, "QzProcessOneQztpTxn-SessionAuth");
  c.pSessionLock = &lock;
  const bool bGoOn = QzTxnAfterLogin(c) && QzTxnServe(c);
  c.pSessionLock = nullptr;
  return bGoOn;
}

}  // namespace

bool QzProcessOneQztpTxn(TavHttpServerTxn& txn, vSocket& sock,
                         CRefCountingPtr<QmDirectOrReceiverSession>& spSession,
                         QzServAuthSession& auth, QzServerProgress* pCallbacks, TavTermErr& err,
                         CStr& sErr) {
  // The thread is itself again before it serves its next request.
  QzThreadImpersonationScope impersonation;
  QzConnPeerScope peer(sock.GetSocketDescriptor());  // for the verbs that ask the kernel
  QzTxnCall c{txn, sock, auth, pCallbacks, err, sErr};
  {
    std::unique_ptr<QzSessionUse> use;  // lowers `BusyCount` on every path
    Run(c, use);
  }
  spSession = c.spSession;
  return c.bResult;
}
