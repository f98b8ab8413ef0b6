// qz-file-server-session-dispatch.cpp: `QzFileServerSession::ServeQZTPrequest`
// (the request checks, the reconnection of a lost file system, the verb
// table) and the session verbs "Disconnect", "SetRootDir", "GetProp" and
// "SimplePing" ("SetLocalSystemUserId" in qz-fs-verbs-sysuser.cpp).
#include <cstdlib>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-fs-verbs-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"

// The server's "QztpFileServer" setting and official-storage flag
// (qz-file-server-session-server.cpp).
void QzFsServerFlags(QzServerSettingsAndUsers* pServer, bool& bQztpOn, bool& bOfficialStorage);

namespace {

using CStr = TAV::CStringT<char>;

// ---------------------------------------------------------------------------
// Session verbs

bool VerbDisconnect(QzFsVerbCall& call) {
  if (call.session.m_nWorking.load() < 2) {
    call.session.FreeFS();
  } else {
    QzFsLog(call, "Cannot Disconnect Session, it is still working");
  }
  return QzFsReplyOk(call, 200, "Disconnected");
}

// A new root must be a folder of the file system that is no link: the
// file system keeps its paths inside its root, so a root reached through a
// link would take every later path of the session to wherever the link
// points. The file system's own containment refuses paths through links
// that lead out. The root names a folder of the whole file system, so the
// session checks it as such (its read check would take it as a path below
// the current root).
bool VerbSetRootDir(QzFsVerbCall& call) {
  QzFileSys* pFS = call.FS();
  if (!call.session.ServSetCheckedRoot(call.sPath, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  CStr sBody;
  for (int n = 20; n <= 59; n++) {
    bool bValue = pFS->GetBool(static_cast<QzFsPropId>(n));
    if (n == 58) bValue = true;
    if (n == 40 && call.bOfficialStorage) bValue = false;
    sBody.AppendFormat("#%d=%d\n", n, bValue ? 1 : 0);
  }
  call.txn.m_sSendBodyStrA = sBody;
  const CStr sInfo = pFS->m_sServerDescrA;
  call.txn.m_outHeaders.SetOutHeader("g-server-info",
                                     QzEscapeUrlPC(QzGetComputerName() + " " + sInfo));
  QzFsLog(call, "sServerInfo=" + QzGetComputerName() + " " + sInfo);
  return QzFsReplyOk(call, 200, "RootDirSet");
}

// The path checks let only absolute paths through, so the number is read
// after a leading "/" ("/56"); a bare number cannot arrive.
bool VerbGetProp(QzFsVerbCall& call) {
  const char* pszNum = call.sPath.GetRawString();
  if (*pszNum == '/') pszNum++;
  const int nProp = atoi(pszNum);
  const bool bValue = call.FS()->GetBool(static_cast<QzFsPropId>(nProp));
  call.txn.m_outHeaders.SetOutHeader("prop", bValue ? "T" : "F");
  QzFsLog(call, CStr("GetProp: ") + (bValue ? "T" : "F"));
  return QzFsReplyOk(call, 200, "SendingProp");
}

bool VerbSimplePing(QzFsVerbCall& call) { return QzFsReplyOk(call, 200, "OK"); }

const QzFsVerbEntry* const kFamilies[] = {
    kQzFsSessionVerbs, kQzFsListVerbs, kQzFsBlockVerbs, kQzFsOpenVerbs,   kQzFsReadWriteVerbs,
    kQzFsMetaVerbs,    kQzFsNameVerbs, kQzFsOwnerVerbs, kQzFsMonitorVerbs};

// Every verb name occurs once in the tables, so the first match is the
// only one.
QzFsVerbHandler FindVerb(const CStr& sVerb) {
  for (const QzFsVerbEntry* pTable : kFamilies) {
    for (const QzFsVerbEntry* p = pTable; p->pszVerb != nullptr; p++) {
      if (sVerb == p->pszVerb || (p->pszVerb2 != nullptr && sVerb == p->pszVerb2)) return p->pfn;
    }
  }
  return nullptr;
}

// A path with a NUL byte (sent escaped) would name, once the system calls
// cut it there, another item than the one checked; refused with its own
// text, the path in printable form (a NUL cannot go into the reason).
bool RefuseNul(QzFsVerbCall& call, const CStr& sPath, const char* pszWhich) {
  if (sPath.Find('\0') < 0) return false;
  QzFsReplyFail(call, 400, TavTErr_Closing,
                CStr(pszWhich) + " holds a NUL byte: " + GfPrintableA(sPath));
  return true;
}

// Prologue steps 1 to 3: the verb and both paths.
bool CheckRequest(QzFsVerbCall& call) {
  if (call.sVerb.IsEmpty()) {
    QzFsReplyFail(call, 400, TavTErr_Closing,
                  "Empty Verb in request, so this is not QZTP server talking");
    return false;
  }
  if (RefuseNul(call, call.sPath, "PathSrc")) return false;
  if (!TavIsPathNormalized(call.sPath, '/', false)) {
    QzFsReplyFail(call, 400, TavTErr_Closing,
                  "PathSrc does not start with / or contains . or .. : " + call.sPath);
    return false;
  }
  call.sDest = QzUnescapeUrl8(call.txn.GetInHeader("dest"));
  if (RefuseNul(call, call.sDest, "PathDst")) return false;
  if (!TavIsPathNormalized(call.sDest, '/', false)) {
    QzFsReplyFail(call, 400, TavTErr_Closing,
                  "PathDst does not start with / or contains . or .. : " + call.sDest);
    return false;
  }
  return true;
}

// Prologue step 5: a file system that is there and connected.
bool NeedConnectedFS(QzFsVerbCall& call) {
  QzFileServerSession& s = call.session;
  if (s.m_pFS == nullptr) {
    call.sErr = "File System not Allocated on Verb " + call.sVerb;
    QzFsReplyErr(call, 500);
    return false;
  }
  if (s.m_pFS->IsConnected()) return true;
  if (!s.m_pFS->ConnectFS(s.m_coords, call.pCallbacks, call.err, call.sErr)) {
    call.sErr = "ReconnectFS error: " + call.sErr;
    QzFsReplyErr(call, 500);
    return false;
  }
  QzFsLog(call, "Reconnect FS at " + s.m_coords.StrA());
  // The root the connection takes from its URL is checked as a new one.
  if (s.CheckConnectedRoot(call.err, call.sErr)) return true;
  QzFsReplyErr(call, 500);
  return false;
}

// After a refused root the session has none: only a new root, the end of
// the session or a ping are served until then.
bool RefuseWithoutRoot(QzFsVerbCall& call) {
  if (!call.session.m_bNoRoot || call.sVerb == "SetRootDir" || call.sVerb == "Disconnect" ||
      call.sVerb == "SimplePing")
    return false;
  QzFsReplyFail(call, 500, TavTErr_AccessDenied,
                "no root folder: the last root change was refused; set a root folder first");
  return true;
}

}  // namespace

const QzFsVerbEntry kQzFsSessionVerbs[] = {
    {"Disconnect", nullptr, &VerbDisconnect},
    {"SetRootDir", nullptr, &VerbSetRootDir},
    {"GetProp", nullptr, &VerbGetProp},
    {"SetLocalSystemUserId", nullptr, &QzFsVerbSetLocalSystemUserId},
    {"SimplePing", nullptr, &VerbSimplePing},
    {nullptr, nullptr, nullptr},
};

bool QzFileServerSession::ServeQZTPrequest(TavHttpServerTxn& txn, QzServerSettingsAndUsers* pServer,
                                           ICopyCallbacks* pCallbacks, TavTermErr& err,
                                           CStr& sErr) {
  const CStr sVerb = txn.m_sVerbA;
  QzFsVerbCall call{*this, txn, pCallbacks, err, sErr, sVerb, txn.m_sUriA, CStr()};
  if (!CheckRequest(call)) return true;
  bool bQztpOn = true;
  QzFsServerFlags(pServer, bQztpOn, call.bOfficialStorage);
  if (!bQztpOn) return QzFsReplyFail(call, 500, TavTErr_Closing, "No QZTP server here");
  if (sVerb != "Connect" && sVerb != "Disconnect") {
    // A reconnection starts the file system afresh, without open files.
    const bool bReconnects = m_pFS != nullptr && !m_pFS->IsConnected();
    const bool bConnected = NeedConnectedFS(call);
    if (bReconnects) ReleaseAllOpenFiles();
    if (!bConnected) return true;
  }
  if (RefuseWithoutRoot(call)) return true;
  QzFsVerbHandler pfn = FindVerb(sVerb);
  if (pfn == nullptr) {
    return QzFsReplyFail(call, 400, TavTErr_Closing,
                         "Unrecognized verb " + sVerb +
                             ". Update Quorvane server to the latest version to fix this.");
  }
  OpenFileTicket ticket;
  if (!ChargeOpenFile(txn, ticket)) return true;
  const bool bReply = pfn(call);
  SettleOpenFile(ticket, txn);
  return bReply;
}
