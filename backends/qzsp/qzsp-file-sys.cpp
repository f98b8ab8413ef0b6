// qzsp-file-sys.cpp: the transfer-protocol file system's identity, reset,
// properties, connection, root folder, clones and the verb transaction.
#include "backends/qzsp/qzsp-file-sys.h"

#include <cstdio>

#include "filesys/qz-account-info.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/net/tav-socket-base.h"

using CStr = QzspFileSys::CStr;

namespace {

// The transport's kinds that end a verb without restoring the session.
bool EndsVerb(const TavTermErr& err) {
  // FileApiTxn tests these before it looks at the reply's status, so a user's stop or a network
  // failure is not followed by a reconnect.
  return err == TavTErr_Network || err == kQzErrMustRetry || err == TavTErr_UserStop;
}

// A verb on an open descriptor (it names one in "dix" and does not open
// it): after a restored session its number means nothing to the server.
bool IsDescriptorVerb(const TavHttpTxn& txn, const CStr& sVerb) {
  // The verbs that open are left out because they create the descriptor themselves:
  // "OpenLockedFile" with "dix" set to "0" can be repeated on a new session, while another verb
  // with that header cannot.
  return !txn.m_reqHeaders.GetInHeader("dix").IsEmpty() && sVerb != "OpenFile" &&
         sVerb != "OpenFileEx" && sVerb != "OpenLockedFile";
}

bool EndsWithNoCase(const CStr& s, const CStr& sTail) {
  // The length test comes first, so a tail longer than the text is simply no match. "pc1.u7.ZEMO"
  // ends with ".zemo".
  return s.GetLength() >= sTail.GetLength() && s.Right(sTail.GetLength()).CompareNoCase(sTail) == 0;
}

}  // namespace

// In a constructor and a destructor this class's own InitFS runs, also when the object is a
// ZmFileSys.
QzspFileSys::QzspFileSys() { InitFS(true); }

// Passing false makes the reset say goodbye to a server that is still connected.
QzspFileSys::~QzspFileSys() { InitFS(false); }

void QzspFileSys::FsLog(int nLevel, const CStr& sText) {
  if (QzFileSys::m_pCallbacks != nullptr) QzFileSys::m_pCallbacks->cbLog(nLevel, sText, nullptr);
}

// Returns the object to its unconnected state. ConnectFS and ListServers call it first, so one
// object can be used for several connections in turn. Whatever needs the old connection has to
// happen before the members are cleared.
void QzspFileSys::InitFS(bool bFromConstructor) {
  if (!bFromConstructor) {
    if (m_pLocalFS) {
      m_pLocalFS->InitFS(false);
      // "Disconnect" is sent only if m_bRetry is still set; after SetAllowReconnect(false) the
      // session is dropped without a word.
      m_pLocalFS.Free();
    } else if (m_bConnected && m_bRetry) {
      // Cleared before sending, and with the limits below it keeps an unreachable server from
      // holding up the reset. The verb's result is ignored, since the state is cleared either way.
      m_bRetry = false;
      m_http.m_sock.SetSendRecvTimeout(5);
      m_backoff.StartReq(5, QztpTransport::m_pCallbacks);
      TavHttpTxn txn;
      txn.m_bRetryAfterNetErr = false;
      TavTermErr err;
      CStr sErr;
      (void)QztpSendRecv(txn, "Disconnect", "/", err, sErr);
    }
  }
  m_pLocalFS.Free();
  m_sLocalUrlA.Empty();
  m_qztpConn = QztpConnInfo();
  m_sServerPathA.Empty();
  m_sHomeFolderA.Empty();
  m_fsProps.RemoveAll();
  m_bMonitoring = false;
  m_sMonitorPathA.Empty();
  m_descrSessions.RemoveAll();
  // The base resets come last because the goodbye above still uses the transport and its
  // callbacks.
  QztpTransport::Init();
  QzFileSys::InitFS(bFromConstructor);
}

QzFileSys* QzspFileSys::Clone() { return new QzspFileSys(); }

bool QzspFileSys::GetBool(eFsProps nProp) {
  const int n = static_cast<int>(nProp);
  // Answered before forwarding, because the question is about this object: whether a local file
  // system stands in for the server.
  if (n == 121) return m_pLocalFS != nullptr;
  if (m_pLocalFS) return m_pLocalFS->GetBool(nProp);
  // These answers are fixed and come before the server's table, so a line such as "#20=1" from the
  // server changes nothing.
  switch (n) {
    case 20:
    case 21:
    case 22:
    case 34:
    case 120:
      return false;
    case 27:
    case 100:
    case 101:
    case 124:
    case 125:
    case 126:
    case 131:
    case 133:
      return true;
    default:
      break;
  }
  int nValue = 0;
  // A value sent by the server beats the defaults below: after "#26=0" property 26 is false, and
  // without such a line it is true.
  if (m_fsProps.Lookup(n, nValue)) return nValue != 0;
  switch (n) {
    case 26:
    case 29:
    case 30:
    case 31:
    case 32:
    case 35:
    case 37:
    case 39:
      return true;
    default:
      return false;
  }
}

CStr QzspFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case QzFsProp_DisplayName:
      return m_product.m_sDisplayNameA + " Connect";
    case QzFsProp_Scheme:
      return "qztps://";
    case QzFsProp_Icon:
      return "zemo.svg";
    default:
      return CStr();
  }
}

int QzspFileSys::GetInt(eFsProps nProp) {
  if (m_pLocalFS) return m_pLocalFS->GetInt(nProp);
  const int n = static_cast<int>(nProp);
  int nValue = 0;
  switch (n) {
    case QzFsProp_BlockSize:
      return m_fsProps.Lookup(n, nValue) ? nValue : 262144;
    case QzFsProp_PipelineDepth:
      // Depth 0 unless the socket sends without blocking; the global depth may change between
      // calls, so it is read anew each time.
      return m_http.m_sock.m_nonblocking_send ? static_cast<int>(g_nConveyorDepth.load()) : 0;
    case QzFsProp_FsCount:
      return 64;
    case QzFsProp_SecurePort:
    case QzFsProp_PlainPort:
      return m_product.m_nDefaultServerPort;
    default:
      return m_fsProps.Lookup(n, nValue) ? nValue : 0;
  }
}

// --- connection --------------------------------------------------------------

bool QzspFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, CStr& sErr) {
  // The reset must come before the new coordinates are stored, as it may still have to close the
  // old session.
  InitFS(false);
  m_Coords = coords;
  SetCallbacks(pCallbacks);
  QztpTransport::m_sProfileFolder = g_QzFs_sProfileFolder;
  m_qztpConn = QztpConnInfo();
  // Fills m_qztpConn, which PrepareTransport takes next, so these two cannot be swapped.
  if (!ReadTargetUrl(err, sErr)) return false;
  if (!PrepareTransport(m_qztpConn, pCallbacks, err, sErr)) return false;
  bool bDone = false;
  // bDone separates two meanings of false: not this computer, so go on to the server, or this
  // computer but the local connection failed, which is final.
  const bool bLocal = ConnectThisComputer(bDone, err, sErr);
  if (bDone) return bLocal;
  if (!SendConnectTxn(err, sErr)) return false;
  const bool bExtKnown = !m_arrange.m_sExtIpA.IsEmpty();
  // Kind 0 means the external address is unknown or differs from ours, 1 that it matches but the
  // internal one does not or is unknown, and 3 that both match. ConnectThisComputer uses 3 as
  // well.
  if (!bExtKnown || m_arrange.m_sExtIpA != m_sMyIpA) {
    m_nConnKind = 0;
  } else if (m_arrange.m_sIntlIpA.IsEmpty() || m_arrange.m_sIntlIpA != m_sIntlIpA) {
    m_nConnKind = 1;
  } else {
    m_nConnKind = 3;
  }
  return true;
}

bool QzspFileSys::ReadTargetUrl(TavTermErr& err, CStr& sErr) {
  QzConnectInfo& conn = m_Coords.conn;
  UrlParts parts;
  CStr sParse;
  if (!TavParseUrl(conn.m_sUrlA, parts, err, sParse)) {
    // The parser's own code is replaced by the general failure; its text is kept in the message.
    err = TavTErr_Failure;
    sErr = "QzspFileSys::ConnectFS: Cannot parse URL " + TavQuoteUrlForText(conn.m_sUrlA) + ": " +
           sParse;
    return false;
  }
  m_sServerPathA = parts.GetPathAndExtra();
  QzRemoveTailOfficalUrlSep(m_sServerPathA);
  m_qztpConn.m_sUrlA = conn.m_sUrlA;
  m_qztpConn.m_sUserIdA = conn.m_sUserIdA;
  m_qztpConn.SetPwd(conn.GetPwd());
  // Both "qztps" and "qzstore" turn encryption on. "qztp" passes with the flag left at its reset
  // value, and any other scheme is refused.
  if (parts.m_sScheme == "qztps" || parts.m_sScheme == "qzstore") {
    m_qztpConn.m_bSSL = true;
  } else if (parts.m_sScheme != "qztp") {
    err = TavTErr_Failure;
    sErr = "URL must have qztps:// or qzstore:// prefix";
    return false;
  }
  // Comes after the checks that need no request. It may change the ID in m_Coords, which is why
  // m_qztpConn gets the ID a second time.
  if (!TranslateIfEmail(conn.m_sUserIdA, err, sErr)) return false;
  m_qztpConn.m_sUserIdA = conn.m_sUserIdA;
  return ReadTargetHost(parts, err, sErr);
}

bool QzspFileSys::ReadTargetHost(const UrlParts& parts, TavTermErr& err, CStr& sErr) {
  const QzConnectInfo& conn = m_Coords.conn;
  if (parts.m_sServer.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Host Name cannot be empty";
    return false;
  }
  // This text is for display and logs and leaves out a default port; the port really used is set
  // separately below.
  m_sServerA = (m_qztpConn.m_bSSL ? "qztps://" : "qztp://") + parts.m_sServer;
  if (parts.m_nPort != 0 && parts.m_nPort != m_product.m_nDefaultServerPort)
    m_sServerA.AppendFormat(":%d", parts.m_nPort);
  if (!m_sServerPathA.IsEmpty()) {
    if (m_sServerPathA[0] != '/') {
      err = TavTErr_Failure;
      sErr = "Wrong URL inside QZTP server: " + m_sServerPathA;
      return false;
    }
    if (m_sServerPathA.Find("://") >= 0) m_sServerPathA = m_sServerPathA.Mid(1);
  }
  // A host that does not end in the product word is a direct address. A name like "pc1.u7.zemo"
  // leaves host and port at their reset values, so the transport has to find the computer by its
  // name.
  if (!EndsWithNoCase(parts.m_sServer, "." + m_product.m_sProductWordA)) {
    m_qztpConn.m_sHostA = parts.m_sServer;
    m_qztpConn.m_nPort = parts.m_nPort != 0 ? parts.m_nPort : m_product.m_nDefaultServerPort;
  }
  m_qztpConn.m_bIgnoreBadCerts = conn.m_bIgnoreBadCerts;
  m_qztpConn.m_bQztpPlainDirect = conn.m_bQztpPlainDirect;
  m_qztpConn.m_nTimeoutSec = conn.m_nonper.m_nTimeoutSeconds;
  return true;
}

bool QzspFileSys::ConnectThisComputer(bool& bDone, TavTermErr& err, CStr& sErr) {
  bDone = false;
  const QzAccountInfo& acct = g_QzAcct_conn;
  // User and computer must both match the signed-in account, in any letter case. The test for an
  // empty UserId is needed because two empty IDs would compare as equal.
  if (g_fs_QzVerNo <= 10 || !m_bVirtHost || acct.UserId.IsEmpty() ||
      m_sToUserIdVirtA.GetLength() != acct.UserId.GetLength() ||
      m_sToUserIdVirtA.CompareNoCase(acct.UserId) != 0 ||
      m_sToCompIdVirtA.CompareNoCase(acct.CompId) != 0)
    return false;
  // From here the result is final: a failure is reported and the server is not tried.
  bDone = true;
  const CStr sLocalPath = QzGetDirOfUrl(m_Coords.conn.m_sUrlA);
  m_sLocalUrlA = "file://" + sLocalPath;
  CStr sLog;
  sLog.Format("%s is This Computer, so connect to %s instead", static_cast<const char*>(m_sServerA),
              static_cast<const char*>(m_sLocalUrlA));
  FsLog(2, sLog);
  m_nConnKind = 3;
  m_pLocalFS.Attach(FileSysLib::CreateByUrl(m_sLocalUrlA));
  if (!m_pLocalFS) {
    err = TavTErr_Failure;
    sErr = "QZTP: cannot Create Local FS for This Computer: " + m_sLocalUrlA;
    return false;
  }
  QzFolderCoords local;
  local.conn.m_sUrlA = m_sLocalUrlA;
  CStr sLocalErr;
  if (!m_pLocalFS->ConnectFS(local, QzFileSys::m_pCallbacks, err, sLocalErr)) {
    err = TavTErr_Failure;
    sErr = "QZTP: cannot Connect Local FS for This Computer: " + m_sLocalUrlA;
    return false;
  }
  // As m_pLocalFS is set by now, this sets the local root and sends nothing.
  if (!SetRootDir(sLocalPath, err, sErr)) return false;
  m_bConnected = true;
  return true;
}

bool QzspFileSys::ConnectOnce(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (!QztpSendRecv(txn, "Connect", m_sServerPathA, err, sErr)) return false;
  // The server's session starts anew: it holds none of the files opened
  // before.
  m_nSessionGen++;
  const CStr sServer = GfUrlUnEscape8(txn.GetRecvHeader("g-server"));
  // The reply's server name is added to the display text, so later messages show which server
  // answered.
  if (!sServer.IsEmpty()) m_sServerA += "/" + sServer;
  const CStr sRoot = GfUrlUnEscape8(txn.GetRecvHeader("g-root-folder"));
  m_sServerDescrA = GfUrlUnEscape8(txn.GetRecvHeader("g-server-info"));
  m_sHomeFolderA = GfUrlUnEscape8(txn.GetRecvHeader("g-home-folder"));
  // The root the server reports, not the path asked for, becomes the current one. This step also
  // loads the server's properties.
  if (!SetRootDir(sRoot, err, sErr)) return false;
  CStr sLog;
  sLog.Format("Connected to Server on Session %s", static_cast<const char*>(m_sSessionIdA));
  FsLog(3, sLog);
  // Set only once the root is accepted; InitFS reads it to decide whether there is a session to
  // end.
  m_bConnected = true;
  return true;
}

bool QzspFileSys::SendConnectTxn(TavTermErr& err, CStr& sErr) {
  // Allows retries again and also arms the "Disconnect" that InitFS sends later.
  m_bRetry = true;
  TavHttpTxn txn;
  const QzConnectInfo& conn = m_Coords.conn;
  txn.m_reqHeaders.SetOutHeader("copy-locked", conn.m_nonper.m_bCopyLockedFiles ? "1" : "0");
  txn.m_reqHeaders.SetOutHeader("copy-snapshot", conn.m_nonper.m_bCopySnapshot ? "1" : "0");
  // ConnectOnce puts the reply into txn, so the second attempt needs this unused copy with its
  // headers.
  const TavHttpTxn request = txn;
  m_backoff.StartReq(conn.m_nonper.m_nReconnectSeconds, QztpTransport::m_pCallbacks);
  if (ConnectOnce(txn, err, sErr)) return true;
  // Just this one error leads to a second attempt; all others are returned as they are.
  if (sErr.Find("Only Home File System can connect to Home Folder,") < 0) return false;
  const CStr sOld = m_sServerPathA;
  if (!sOld.IsEmpty()) m_Coords.conn.m_sUrlA.Replace(sOld, "/qhome://S0" + sOld);
  m_sServerPathA = "qhome://S0" + sOld;
  CStr sLog;
  sLog.Format("Old version of qz-server, please update: %s: %s",
              static_cast<const char*>(TavQuoteUrlForText(m_Coords.conn.m_sUrlA)),
              static_cast<const char*>(sErr));
  FsLog(2, sLog);
  txn = request;
  return ConnectOnce(txn, err, sErr);
}

bool QzspFileSys::SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) {
  CStr sRoot = sDir;
  QzRemoveTailOfficalUrlSep(sRoot);
  if (m_pLocalFS) {
    if (!m_pLocalFS->SetRootDir(sRoot, err, sErr)) return false;
    m_sRootDirA = sRoot;
    return true;
  }
  TavHttpTxn txn;
  // Sent straight through the transport: FileApiTxn would answer a lost session by connecting, and
  // connecting leads back to this method.
  if (!QztpSendRecv(txn, "SetRootDir", sRoot, err, sErr)) return false;
  CStr& sUrl = m_Coords.conn.m_sUrlA;
  const int nTail = m_sRootDirA.GetLength();
  if (nTail <= sUrl.GetLength() && sUrl.Right(nTail) == m_sRootDirA)
    sUrl = sUrl.Left(sUrl.GetLength() - nTail) + sRoot;
  m_sRootDirA = sRoot;
  m_sServerDescrA = GfUrlUnEscape8(txn.GetRecvHeader("g-server-info"));
  // The properties come with this reply, so they are replaced at each change of root.
  return GetFSprops(txn);
}

bool QzspFileSys::GetFSprops(TavHttpTxn& reply) {
  m_fsProps.RemoveAll();
  const CStr& sBody = reply.m_sRecvBodyStrA;
  bool bFirst = true;
  for (int iStart = 0; iStart < sBody.GetLength();) {
    int iEnd = sBody.Find('\n', iStart);
    // The last line need not end with a line break.
    if (iEnd < 0) iEnd = sBody.GetLength();
    const CStr sLine = sBody.Mid(iStart, iEnd - iStart);
    iStart = iEnd + 1;
    int nProp = 0, nValue = 0;
    if (std::sscanf(static_cast<const char*>(sLine), "#%d=%d", &nProp, &nValue) == 2) {
      if (bFirst) FsLog(5, "GetFSprops: got properties");
      bFirst = false;
      // Stored as 0 or 1 whatever the number: "#26=5" is kept as 1.
      m_fsProps.SetAt(nProp, nValue != 0 ? 1 : 0);
    } else {
      // A line of another form, an empty one included, drops what was collected so far, yet
      // reading goes on: "#26=0", "x", "#27=1" leaves only 27. The method still returns true, so
      // bad properties do not fail a connection.
      m_fsProps.RemoveAll();
      FsLog(1, "GetFSprops: bad prop line " + GfPrintableA(sLine));
    }
  }
  return true;
}

// --- clones ------------------------------------------------------------------

QzFileSys* QzspFileSys::CloneToConnect(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  // Holds the copy until Detach hands it to the caller, so each early return deletes it. Clone
  // keeps the kind of object: a ZmFileSys yields a ZmFileSys.
  TAV::CTavAutoPtr<QzspFileSys> pCopy(static_cast<QzspFileSys*>(Clone()));
  pCopy->m_product = m_product;
  pCopy->m_Coords = m_Coords;
  pCopy->m_sSystemUserIdA = m_sSystemUserIdA;
  pCopy->m_sServerPathA = m_sServerPathA;
  pCopy->m_sHomeFolderA = m_sHomeFolderA;
  pCopy->SetCallbacks(pCallbacks);
  if (m_pLocalFS) {
    QzFileSys* pLocal = m_pLocalFS->CloneToConnect(QzFileSys::m_pCallbacks, err, sErr);
    if (pLocal == nullptr) return nullptr;
    pCopy->m_pLocalFS.Attach(pLocal);
    pCopy->m_sLocalUrlA = m_sLocalUrlA;
    // A local copy counts as connected at once. The copy made for a server opens its own session
    // only in ConnectCloned.
    pCopy->m_bConnected = true;
    return pCopy.Detach();
  }
  if (!CloneTransport(*pCopy, err, sErr)) {
    CStr sLog;
    sLog.Format("Cannot  Clone: %s: %s",
                static_cast<const char*>(TavQuoteUrlForText(m_Coords.conn.m_sUrlA)),
                static_cast<const char*>(sErr));
    pCopy->FsLog(1, sLog);
    return nullptr;
  }
  // Repeated after CloneTransport so that the caller's callbacks are the ones in force, whatever
  // the transport's copying did.
  pCopy->SetCallbacks(pCallbacks);
  pCopy->m_sServerA = m_sServerA;
  return pCopy.Detach();
}

// Ignores the coordinates and callbacks passed in and relies on those CloneToConnect has put into
// the object, so that method must have run first.
bool QzspFileSys::ConnectCloned(const QzFolderCoords&, ICopyCallbacks*, TavTermErr& err,
                                CStr& sErr) {
  if (IsMonitoring()) FsLog(1, "QZTP is NOT cloning Monitoring FS");
  if (m_pLocalFS) {
    QzFolderCoords local;
    local.conn.m_sUrlA = m_sLocalUrlA;
    if (!m_pLocalFS->ConnectCloned(local, QzFileSys::m_pCallbacks, err, sErr)) {
      sErr = "QzspFileSys::ConnectCloned: " + sErr;
      return false;
    }
    m_bConnected = true;
    return true;
  }
  // The clone gets a session of its own, so descriptors opened by the original are not valid in
  // it.
  if (SendConnectTxn(err, sErr)) return true;
  CStr sLog;
  sLog.Format("Cannot Connect Clone: %s: %s",
              static_cast<const char*>(TavQuoteUrlForText(m_Coords.conn.m_sUrlA)),
              static_cast<const char*>(sErr));
  FsLog(1, sLog);
  return false;
}

// --- small members -----------------------------------------------------------

void QzspFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) {
  if (m_pLocalFS)
    m_pLocalFS->SetCallbacks(pCallbacks);
  else
    QztpTransport::SetCallbacks(pCallbacks);
  // The base class gets the callbacks on both routes, because FsLog reads them from there.
  QzFileSys::SetCallbacks(pCallbacks);
}

void QzspFileSys::ForceStop(const CStr& sReason) {
  if (m_pLocalFS)
    m_pLocalFS->ForceStop(sReason);
  else
    QztpTransport::ForceStop(sReason);
}

void QzspFileSys::SetAllowReconnect(bool bAllow) {
  // Besides stopping retries, false here keeps InitFS from sending "Disconnect". A later
  // SendConnectTxn sets this flag again.
  m_bRetry = bAllow;
  m_bAllowReconnect = bAllow;
}

CStr QzspFileSys::GetUrl(const CStr& sPath) {
  return m_pLocalFS ? m_pLocalFS->GetUrl(sPath) : QzFileSys::GetUrl(sPath);
}

CStr QzspFileSys::GetDisplayUrl(const CStr& sPath) {
  return m_pLocalFS ? m_pLocalFS->GetDisplayUrl(sPath) : GetUrl(sPath);
}

// The root "/a/" and the path "/b/" give "/a/b". No separator is added between them, so sPath has
// to bring its own.
CStr QzspFileSys::GetServerPath(const CStr& sPath) {
  CStr sRoot = m_sRootDirA;
  QzRemoveTailOfficalUrlSep(sRoot);
  CStr s = sRoot + sPath;
  QzRemoveTailOfficalUrlSep(s);
  return s;
}

// The object stays owned here and goes away with the next InitFS; null means that the server is
// used.
QzFileSys* QzspFileSys::LocalFS() { return m_pLocalFS; }

// --- the verb transaction ----------------------------------------------------

bool QzspFileSys::FileApiTxn(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath, TavTermErr& err,
                             CStr& sErr) {
  // Kept as the caller made it, since txn takes up the reply and cannot be sent again as it is.
  const TavHttpTxn request = txn;
  // Each round is one try of the verb, and a restored session leads to the next, so a verb is sent
  // at most kMaxSessionRestores + 1 times.
  for (int nRestores = 0;; nRestores++) {
    // Set in each round: the kept request lacks this header, and a reconnect may have changed the
    // root.
    txn.m_reqHeaders.SetOutHeader("x-root-folder", QzEscapeUrlPC(m_sRootDirA));
    m_backoff.StartReq(m_Coords.conn.m_nonper.m_nReconnectSeconds, QztpTransport::m_pCallbacks);
    if (QztpSendRecv(txn, sVerb, sPath, err, sErr)) return true;
    CStr sMsg;
    sMsg.Format("QzspFileSys::FileApiTxn: verb=%s: ERR=%s", static_cast<const char*>(sVerb),
                static_cast<const char*>(sErr));
    // A closing connection and a server without "CheckMonitoring" are expected, so they are not
    // logged; the call fails all the same.
    if (err != TavTErr_Closing && sMsg.Find("Unrecognized verb CheckMonitoring") < 0)
      FsLog(3, sMsg);
    // Status 505 is taken as a lost session. "Connect" is excepted, as it would be answered with
    // another connect.
    if (EndsVerb(err) || txn.m_nStatus != 505 || sVerb == "Connect") return false;
    if (nRestores >= kMaxSessionRestores) {
      sErr.Format("the server lost the session again after %d reconnects: %s", kMaxSessionRestores,
                  static_cast<const char*>(sErr));
      return false;
    }
    TavTermErr errConnect;
    CStr sConnect;
    if (!SendConnectTxn(errConnect, sConnect)) {
      // The caller gets the reason the reconnect failed instead of the lost session that led to
      // it.
      err = errConnect;
      sErr = "RestoreContext: " + sConnect;
      CStr sLog;
      sLog.Format("Cannot RestoreContext on Reconnect: %s: %s",
                  static_cast<const char*>(TavQuoteUrlForText(m_qztpConn.m_sUrlA)),
                  static_cast<const char*>(sErr));
      FsLog(1, sLog);
      return false;
    }
    CStr sLog;
    sLog.Format("RestoreContext after Reconnect OK: %s",
                static_cast<const char*>(TavQuoteUrlForText(m_qztpConn.m_sUrlA)));
    FsLog(2, sLog);
    // Tested after the reconnect, so the session is usable again for later verbs even though this
    // one fails.
    if (IsDescriptorVerb(request, sVerb)) {
      // Repeated as it stands, the verb would name a descriptor the new
      // session does not hold (or holds for another file).
      err = kQzspErrDescriptorLost;
      sErr = "the server lost the session that held descriptor " +
             request.m_reqHeaders.GetInHeader("dix");
      return false;
    }
    // Drops the failed reply and starts the next round from the caller's own headers.
    txn = request;
  }
}

// Sends only. Unlike FileApiTxn it keeps no copy and restores no session, so a caller that
// pipelines requests must handle a lost session itself.
bool QzspFileSys::FileApiTxnReq(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath,
                                TavTermErr& err, CStr& sErr) {
  txn.m_reqHeaders.SetOutHeader("x-root-folder", QzEscapeUrlPC(m_sRootDirA));
  m_backoff.StartReq(m_Coords.conn.m_nonper.m_nReconnectSeconds, QztpTransport::m_pCallbacks);
  return QztpReqStoreSend(txn, sVerb, sPath, err, sErr);
}

bool QzspFileSys::FileApiTxnResp(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  // Any failure goes straight to the caller, as the request that belongs to this reply is no
  // longer at hand to repeat.
  return QztpRspRecvStore(txn, err, sErr);
}

// --- the product's own name --------------------------------------------------

QzFileSys* ZmFileSys::Clone() { return new ZmFileSys(); }

CStr ZmFileSys::GetStr(eFsProps nProp) {
  // Only the display name differs from the base class; other strings fall through to it.
  if (static_cast<int>(nProp) == QzFsProp_DisplayName) return "Zemo Connection";
  return QzspFileSys::GetStr(nProp);
}
