// tav-smb-file-client.cpp: the SMB file client and its operation engine.
#include "smb/tav-smb-file-client.h"

#include <cstring>
#include <map>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-time-convert.h"
#include "smb/tav-smb1-fileservice.h"

using Str = TAV::CStringT<char>;

namespace {

// Runs file operations on an SMB server and handles lost connections and DFS redirects on the way.
// After ConnectSmbInitial or CloneConnect, a caller fills an operation record for DoOperation,
// which reconnects, rewrites paths and selects the tree around RunOperation, where the service
// chosen by AttachService does the work. Listings are buffered: a ListDirFirst operation starts
// one, ListDirNext adds pages and ListDirGet takes entries out. The handle calls at the end use
// the current connection and tree and do not reconnect.
bool Fail(TavTermErr& err, Str& sErr, TavErrType e, const Str& s) {
  err = e;
  sErr = s;
  return false;
}

void Log(ICopyCallbacks* p, int nLevel, const Str& s) {
  if (p) p->cbLog(nLevel, s, nullptr);
}

// The length test also protects DFSPathRewrite, which steps over the prefix in the string after a
// match. An empty prefix matches everything.
bool StartsNoCase(const Str& s, const Str& sPrefix) {
  return s.GetLength() >= sPrefix.GetLength() &&
         strncasecmp(s.GetRawString(), sPrefix.GetRawString(), sPrefix.GetLength()) == 0;
}

// Expects slashes, so "a/b" becomes "a\b". DoOperation applies this to the record itself, so a
// record used again needs its paths filled in afresh.
void ToBackslash(Str& s) {
  if (strchr(s.GetRawString(), '\\')) TAV_SOFTASSERT(!"path holds a backslash");
  std::string t(s.GetRawString(), s.GetLength());
  for (char& c : t)
    if (c == '/') c = '\\';
  s = t.c_str();
}

Str ToSlash(const Str& s) {
  std::string t(s.GetRawString(), s.GetLength());
  for (char& c : t)
    if (c == '\\') c = '/';
  return t.c_str();
}

uint32_t UnixOf(const _FILETIME& t) {
  FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
  return FileTimeToUnixTime(ft);
}

// The table is indexed by m_nType, so its order must follow the operation numbers: 3 gives "Open",
// and StrA prints the access fields for case 3.
const char* OpName(uint32_t n) {
  static const char* const kNames[] = {
      "ListShares", "ListDirFirst",   "GetDiskSpace", "Open",     "GetInfo", "DeleteFile",
      "DeleteFolder", "MoveFile",     "MoveFolder",   "SetAttributes", "GetReparsePoint"};
  return n <= 10 ? kNames[n] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operation records

void TavSmbFileClientOperation::ClearIn() {
  // OpName has no name for 16, so a record whose type was not set prints as "BadOp(16)".
  m_nType = 16;
  m_sShare.Empty();
  m_sPath.Empty();
  m_sDestPath.Empty();
  m_nDesiredAccess = m_nShareAccess = m_nDisposition = m_nAttributesIn = m_nOptions = 0;
  m_nTransferSize = 0x10000;
  m_bSetCreation = m_bSetModification = m_bSetAttributes = false;
  m_tCreation = _FILETIME();
  m_tModification = _FILETIME();
  m_nAttributes = 0;
  m_sdIn.clear();
  m_bSetOwner = m_bSetDacl = false;
}

// DoOperation calls this at the start of each pass, so a retried operation carries no results of
// the failed attempt. The handle is only forgotten here, not closed.
void TavSmbFileClientOperation::ClearOut() {
  m_sPageToken.Empty();
  m_pFiles.reset();
  m_sdOut.clear();
  m_handle.SetNil();
  m_nFreeBytes = m_nTotalBytes = 0;
}

// Also names the operation to the backoff when DoOperation waits to reconnect.
Str TavSmbFileClientOperation::StrA() const {
  Str s;
  const char* pszName = OpName(m_nType);
  if (!pszName) {
    s.Format("BadOp(%d)", static_cast<int>(m_nType));
    return s;
  }
  s.Format("%s(Tree='%s'", pszName, m_sShare.GetRawString());
  switch (m_nType) {
    case 1: case 4: case 5: case 6: case 10:
      s.AppendFormat(" Path='%s'", m_sPath.GetRawString());
      break;
    case 3:
      s.AppendFormat(" Path='%s' AF=0x%08x SM=0x%08x DS=0x%08x FA=0x%08x CO=0x%08x",
                     m_sPath.GetRawString(), m_nDesiredAccess, m_nShareAccess, m_nDisposition,
                     m_nAttributesIn, m_nOptions);
      break;
    case 7: case 8:
      s.AppendFormat(" SrcPath='%s' DstPath='%s'", m_sPath.GetRawString(), m_sDestPath.GetRawString());
      break;
    case 9:
      s.AppendFormat(" Path='%s' SCT=%d CT=%u SMT=%d MT=%u SA=%d A=%u", m_sPath.GetRawString(),
                     m_bSetCreation ? 1 : 0, UnixOf(m_tCreation), m_bSetModification ? 1 : 0,
                     UnixOf(m_tModification), m_bSetAttributes ? 1 : 0, m_nAttributes);
      break;
    // Types 0 and 2, the share list and the disk space, concern no single path, so the tree name
    // is enough.
    default:
      break;
  }
  s += ")";
  return s;
}

// ---------------------------------------------------------------------------
// Connection

void TavSmbFileClient::AttachService() {
  // Needs a connected proxy, because the protocol version decides which service is built.
  // Replacing m_pService destroys the former service.
  if (m_proxy.IsSMB1())
    m_pService.reset(new TavCIFSFileService());
  else
    m_pService.reset(new TavSMB2FileService());
}

// Repeats the connection attempt only while the server reports that it is busy. Any other error,
// or a stop request, ends the loop with the error of the last attempt.
bool TavSmbFileClient::ConnectSmbInitial(const Str& sServer, ICopyCallbacks* pCallbacks,
                                         TavTermErr& err, Str& sErr) {
  m_pCallbacks = pCallbacks;
  m_nTreeId = 0;
  m_backoff.Init();
  m_backoff.StartReq(-1, pCallbacks);
  for (;;) {
    // This also sets m_pCallbacks to null, which is why the success branch assigns it again.
    Disconnect();
    if (m_proxy.Connect(sServer, pCallbacks, err, sErr)) {
      m_backoff.Recover();
      m_pCallbacks = pCallbacks;
      AttachService();
      return true;
    }
    TavTermErr eStop;
    Str sStop;
    if (pCallbacks && pCallbacks->cbShouldStop(eStop, sStop)) return false;
    if (err != kTavErrServerBusy) return false;
    // The busy code also arrives when the proxy wants to retry with NTLMv1. That retry follows at
    // once, without a backoff wait.
    if (m_proxy.GetReconnectReason() == TavSmbReconnect_NTLMv1) {
      // Only this server's own setting lets the retry use NTLMv1.
      if (!m_proxy.AcceptNtlmV1Fallback(pCallbacks)) return false;
      m_proxy.Disconnect();
      continue;
    }
    // Drops the connection before the wait, so none is held while the server is short of them.
    m_proxy.Disconnect();
    Str sReason;
    sReason.Format("server is not accepting more connections (%s)", sErr.GetRawString());
    if (!m_backoff.Wait("Connect", sReason, err, sErr)) return false;
  }
}

// Opens a second connection with the settings of the other client. Tree, handles, listing and DFS
// referrals are not taken over, so the clone starts without a tree.
bool TavSmbFileClient::CloneConnect(TavSmbFileClient& other, ICopyCallbacks* pCallbacks,
                                    TavTermErr& err, Str& sErr) {
  Disconnect();
  // The settings must be in place before Connect, which logs on with them.
  m_proxy.m_nSymlinkLimit = other.m_proxy.m_nSymlinkLimit;
  m_proxy.m_nPort = other.m_proxy.m_nPort;
  m_proxy.m_sUserName = other.m_proxy.m_sUserName;
  m_proxy.m_sPassword = other.m_proxy.m_sPassword;
  m_proxy.m_nAuthType = other.m_proxy.m_nAuthType;
  if (!m_proxy.Connect(other.m_proxy.GetServerName(), pCallbacks, err, sErr)) return false;
  AttachService();
  return true;
}

// Ends the current listing and discards entries that ListDirGet has not yet taken. Pass true when
// the handle can no longer be closed on the server, as after a lost connection.
void TavSmbFileClient::DropListDirState(bool bSkipClose) {
  if (!bSkipClose && !m_listHandle.IsNil()) {
    TavTermErr e;
    Str s;
    // Close goes through CheckAll, so the service and the tree must still be set here. Its error
    // stays local, because callers often have an error of their own to report.
    Close(m_listHandle, e, s);
  }
  m_listHandle.SetNil();
  m_sListShare.Empty();
  m_sListFolder.Empty();
  m_sListToken.Empty();
  m_listBuffer.clear();
}

void TavSmbFileClient::Disconnect() {
  // Must come first: closing the list handle needs the connection, the service and the tree id
  // that the next lines take away.
  DropListDirState(false);
  m_proxy.Disconnect();
  m_pCallbacks = nullptr;
  m_pService.reset();
  m_sShare.Empty();
  m_nTreeId = 0;
  m_referrals.clear();
}

bool TavSmbFileClient::CheckBackend(TavTermErr& err, Str& sErr) {
  if (m_pService) return true;
  TAV_SOFTASSERT(m_pService);
  return Fail(err, sErr, TavTErr_Failure, "back-end not connected");
}

// A tree id of 0 means that no tree is connected.
bool TavSmbFileClient::CheckTree(TavTermErr& err, Str& sErr) {
  if (m_nTreeId != 0) return true;
  TAV_SOFTASSERT(m_nTreeId != 0);
  return Fail(err, sErr, TavTErr_Failure, "tree not connected");
}

// Used by the calls that send a request and wait for its answer. The separate send and receive
// calls for reading and writing leave out Drain, as their answers are fetched later.
bool TavSmbFileClient::CheckAll(TavTermErr& err, Str& sErr) {
  return CheckBackend(err, sErr) && CheckTree(err, sErr) && m_proxy.Drain(err, sErr);
}

// Makes sShare the current tree. The same share in another case keeps the tree, another share
// replaces it, and an empty name just disconnects the old one.
bool TavSmbFileClient::CheckConnectTree(const Str& sShare, TavTermErr& err, Str& sErr) {
  if (!CheckBackend(err, sErr)) return false;
  if (m_nTreeId != 0 && strcasecmp(sShare.GetRawString(), m_sShare.GetRawString()) == 0) return true;
  if (m_nTreeId != 0) {
    // The list handle belongs to the old tree, so it has to be closed while that tree is still
    // connected.
    DropListDirState(false);
    TavTermErr e;
    Str s;
    // A refused disconnect is ignored, since the old tree is given up anyway. A network error is
    // passed on, so that DoOperation can reconnect.
    if (!m_pService->DisconnectTree(m_nTreeId, m_proxy, e, s) && e == TavTErr_Network) {
      err = e;
      sErr = s;
      return false;
    }
    // Cleared before the new tree is connected, so a failure below leaves the client with no tree
    // instead of the old one.
    m_sShare.Empty();
    m_nTreeId = 0;
  }
  if (sShare.IsEmpty()) return true;
  uint32_t nTree = 0;
  if (!m_pService->ConnectTree(m_proxy, sShare, nTree, err, sErr)) return false;
  m_sShare = sShare;
  m_nTreeId = nTree;
  return true;
}

// ---------------------------------------------------------------------------
// The operation engine

bool TavSmbFileClient::DFSPathRewrite(const TavSmbDFSReferral& ref, TavSmbFileClientOperation& op,
                                      bool& bDrop, Str& sErr) {
  // Replaces the consumed prefix of the path by the referral's target. With prefix "\srv\dfs\docs"
  // and target "\fs1\data", the source "\srv\dfs\docs\a.txt" loses its first 13 characters and
  // becomes "\fs1\data\a.txt", which is then parsed again for share and path.
  bDrop = false;
  Str sSource, sDest;
  sSource.Format("\\%s\\%s\\%s", ref.m_sReferringServer.GetRawString(), op.m_sShare.GetRawString(),
                 op.m_sPath.GetRawString());
  sDest.Format("\\%s\\%s\\%s", ref.m_sReferringServer.GetRawString(), op.m_sShare.GetRawString(),
               op.m_sDestPath.GetRawString());
  const Str& sPrefix = ref.m_sConsumedPrefix;
  if (!StartsNoCase(sSource, sPrefix)) {
    // Tells the caller that the path lies outside this referral, so the referral is to be dropped
    // and the operation goes back to the referring server. The record is still unchanged at this
    // point.
    bDrop = true;
    sErr = "DFS scope prefix doesn't match path";
    return false;
  }
  Str sNew = ref.m_sTargetPath;
  sNew += sSource.GetRawString() + sPrefix.GetLength();
  Str sServer, sShare, sPath;
  TavTermErr e;
  if (!TavSmbParseUNC(sNew, sServer, sShare, sPath, e, sErr)) {
    TAV_SOFTASSERT(!"re-compose source path for DFS");
    TavSmbPrefix(sErr, "re-compose source path for DFS: ");
    return false;
  }
  op.m_sShare = sShare;
  op.m_sPath = sPath;
  // These operations use m_sDestPath as a second path. Both paths must lie under the same prefix,
  // because one server carries out the whole operation.
  if (op.m_nType == TavSmbOp_MoveFile || op.m_nType == TavSmbOp_MoveFolder ||
      op.m_nType == TavSmbOp_CreateReparsePoint) {
    if (!StartsNoCase(sDest, sPrefix)) {
      sErr.Format("cannot do two-side operation between DFS and non-DFS locations (%s -> %s)",
                  sSource.GetRawString(), sDest.GetRawString());
      return false;
    }
    Str sNewDest = ref.m_sTargetPath;
    sNewDest += sDest.GetRawString() + sPrefix.GetLength();
    Str sS2, sSh2, sP2;
    if (!TavSmbParseUNC(sNewDest, sS2, sSh2, sP2, e, sErr)) {
      TAV_SOFTASSERT(!"re-compose destination path for DFS");
      TavSmbPrefix(sErr, "re-compose destination path for DFS: ");
      return false;
    }
    // Only the path is taken, since the record has a single share, already set from the source.
    op.m_sDestPath = sP2;
  }
  return true;
}

bool TavSmbFileClient::DoOperation(TavSmbFileClientOperation& op, bool& bConnectionLost,
                                   TavTermErr& err, Str& sErr) {
  // Converts the record in place before the paths are saved and compared with DFS prefixes, which
  // use backslashes.
  ToBackslash(op.m_sPath);
  ToBackslash(op.m_sDestPath);
  // The names as the caller gave them, kept because a DFS rewrite changes the record. RunOperation
  // stores them with a listing so that ListDirNext can compare them.
  const Str sKeptShare = op.m_sShare;
  const Str sKeptPath = op.m_sPath;
  // The server to reconnect to. It changes when a referral is followed or dropped.
  Str sServer = m_proxy.GetServerName();
  // bResolvePending asks the next pass to look up the DFS target. bRewritten limits the rewrite to
  // once per call, because a second one would start from paths already changed.
  bool bResolvePending = false, bRewritten = false;
  m_backoff.Init();
  m_backoff.StartReq(m_nOperationRetryLimit, m_pCallbacks);
  // Each pass repairs what is missing, in the order connection, DFS target, paths and tree, and
  // then tries the operation. A network error at any step starts the next pass.
  for (int nPass = 1;; ++nPass) {
    TavTermErr eStop;
    Str sStop;
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(eStop, sStop)) {
      err = eStop;
      sErr = sStop;
      return false;
    }
    // A bound for passes that fail without going through the backoff wait. At pass 1000 the call
    // ends with the last error and reports the connection as lost.
    if (nPass >= 1000) {
      sErr += "; TavSmbFileClient::DoOperation: too many retries";
      Log(m_pCallbacks, 2, sErr);
      bConnectionLost = true;
      return false;
    }
    bool bDfsRedirect = false;
    op.ClearOut();
    if (!m_proxy.IsConnectedWithTree(m_nTreeId)) {
      m_proxy.Disconnect();
      m_nTreeId = 0;
      m_sShare.Empty();
      // The list handle went with the connection, so there is nothing to close on the server.
      DropListDirState(true);
      sErr = "reconnect";
      err = TavTErr_Network;
      // The backoff decides whether another attempt is allowed. When it refuses, bConnectionLost
      // is set; most other failures leave that flag as the caller passed it.
      if (!m_backoff.Wait(op.StrA(), sErr, err, sErr)) {
        bConnectionLost = true;
        return false;
      }
      if (!m_proxy.Connect(sServer, m_pCallbacks, err, sErr)) {
        if (m_pCallbacks && m_pCallbacks->cbShouldStop(eStop, sStop)) return false;
        // The next pass finds no connection and waits again before it tries.
        if (err == TavTErr_Network) continue;
        return false;
      }
      AttachService();
      Str s = "Recovered Connection to ";
      s += sServer;
      Log(m_pCallbacks, 2, s);
    }
    if (bResolvePending) {
      // Referrals are asked for on the ipc$ tree, which takes the place of the operation's own
      // tree for now.
      if (!CheckConnectTree("ipc$", err, sErr)) {
        if (err == TavTErr_Network) continue;
        return false;
      }
      Str sDfs;
      sDfs.Format("\\%s\\%s\\%s", m_proxy.GetNBServerName().GetRawString(),
                  op.m_sShare.GetRawString(), op.m_sPath.GetRawString());
      TavSmbDFSReferral ref;
      if (!m_pService->GetDFSTarget(m_nTreeId, sDfs, ref, m_proxy, err, sErr)) {
        TavSmbPrefix(sErr, "resolving DFS target: ");
        if (err == TavTErr_Network) continue;
        return false;
      }
      Str sTServer, sTShare, sTPath;
      TavTermErr e2;
      // Only the server is needed here. Share and path are worked out later by DFSPathRewrite.
      if (!TavSmbParseUNC(ref.m_sTargetPath, sTServer, sTShare, sTPath, e2, sErr)) {
        TavSmbPrefix(sErr, "bad DFS target: ");
        err = TavTErr_Failure;
        return false;
      }
      // Server and port are stored with the referral so that the client can return when a later
      // path lies outside its scope.
      ref.m_sReferringServer = sServer;
      ref.m_nReferringPort = m_proxy.m_nPort;
      sServer = sTServer;
      // The target is reached on the standard SMB port, whatever port the referring server uses.
      m_proxy.m_nPort = 445;
      m_referrals.push_front(ref);
      bResolvePending = false;
      m_sShare.Empty();
      if (!m_proxy.Connect(sServer, m_pCallbacks, err, sErr)) {
        if (err == TavTErr_Network) continue;
        return false;
      }
    }
    // Referrals outlive the call, so a later operation is rewritten on its first pass, without
    // another lookup.
    if (!m_referrals.empty() && !bRewritten) {
      bRewritten = true;
      bool bDrop = false;
      if (!DFSPathRewrite(m_referrals.front(), op, bDrop, sErr)) {
        if (!bDrop) {
          err = TavTErr_Failure;
          return false;
        }
        // A copy, because pop_front destroys the element while its server and port are still
        // needed.
        TavSmbDFSReferral ref = m_referrals.front();
        m_referrals.pop_front();
        sServer = ref.m_sReferringServer;
        m_proxy.m_nPort = ref.m_nReferringPort;
        m_sShare.Empty();
        m_nTreeId = 0;
        if (!m_proxy.Connect(sServer, m_pCallbacks, err, sErr)) {
          if (err == TavTErr_Network) continue;
          return false;
        }
        AttachService();
      }
    }
    if (!m_proxy.Drain(err, sErr)) {
      if (err == TavTErr_Network) continue;
      return false;
    }
    if (!CheckConnectTree(op.m_sShare, err, sErr)) {
      if (TavErrFullStop(err) || (m_pCallbacks && m_pCallbacks->cbShouldStop(eStop, sStop)))
        return false;
      if (err == TavTErr_Network) continue;
      return false;
    }
    if (RunOperation(op, sKeptShare, sKeptPath, bDfsRedirect, err, sErr)) {
      bConnectionLost = false;
      m_backoff.Recover();
      return true;
    }
    if (TavErrFullStop(err) || (m_pCallbacks && m_pCallbacks->cbShouldStop(eStop, sStop)))
      return false;
    if (bDfsRedirect) {
      // The server reported a DFS path. Without a referral in force the next pass resolves it,
      // while a redirect met behind a referral ends the operation.
      if (m_referrals.empty()) {
        bResolvePending = true;
        continue;
      }
      return Fail(err, sErr, TavTErr_Failure, "nested DFS operations not supported");
    }
    // The operation runs again from its start, on a new connection if the old one is gone.
    if (err == TavTErr_Network) continue;
    return false;
  }
}

bool TavSmbFileClient::RunOperation(TavSmbFileClientOperation& op, const Str& sKeptShare,
                                    const Str& sKeptPath, bool& bDfs, TavTermErr& err, Str& sErr) {
  // Makes a single attempt. CheckConnectTree has just succeeded, so the service exists.
  ITavSmbFileService& svc = *m_pService;
  const uint32_t nTree = m_nTreeId;
  // Opens a handle of the operation's own, runs `step`, closes it.
  auto withHandle = [&](uint32_t nAccess, uint32_t nShare, uint32_t nDisp, uint32_t nAttrs,
                        uint32_t nOptions, CFileInfo& fi, auto step) -> bool {
    if (!svc.Open(nTree, m_proxy, op.m_sPath, nAccess, nShare, nDisp, nAttrs, nOptions, 0x10000,
                  op.m_handle, fi, bDfs, err, sErr))
      return false;
    if (!step()) {
      // After a network error or a full stop no close is sent. Otherwise the handle is closed with
      // throwaway errors, so that the error of the step reaches the caller.
      if (err != TavTErr_Network && !TavErrFullStop(err)) {
        TavTermErr e;
        Str s;
        svc.Close(nTree, m_proxy, op.m_handle, e, s);
      }
      return false;
    }
    // A failed close makes the whole operation fail, even though its step succeeded.
    return svc.Close(nTree, m_proxy, op.m_handle, err, sErr);
  };
  // The reference points into the record's own list and stays valid until that list is replaced or
  // resized.
  auto newList = [&]() -> CFileInfo& {
    op.m_pFiles = std::make_unique<std::vector<CFileInfo>>(1);
    return op.m_pFiles->front();
  };
  switch (op.m_nType) {
    case TavSmbOp_ListShares:
      return ListShares(nTree, op.m_pFiles, err, sErr);
    case TavSmbOp_ListDirFirst: {
      // The client holds one listing at a time, so a new one first closes the former handle and
      // empties the buffer.
      DropListDirState(false);
      std::vector<CFileInfo> first;
      if (!svc.ListDirFirst(nTree, m_proxy, op.m_sPath, m_listHandle, first, m_sListToken, bDfs,
                            err, sErr))
        return false;
      for (CFileInfo& fi : first) m_listBuffer.push_back(std::move(fi));
      // Stored in the caller's spelling with slashes, because ListDirNext compares the folder text
      // exactly.
      m_sListFolder = ToSlash(sKeptPath);
      m_sListShare = sKeptShare;
      op.m_sPageToken = m_sListToken;
      return true;
    }
    case TavSmbOp_GetDiskSpace:
      return svc.GetDiskSpaceInfo(nTree, m_proxy, op.m_nFreeBytes, op.m_nTotalBytes, err, sErr);
    // The handle stays open and goes to the caller in op.m_handle, to be released with Close.
    case TavSmbOp_Open:
      return svc.Open(nTree, m_proxy, op.m_sPath, op.m_nDesiredAccess, op.m_nShareAccess,
                      op.m_nDisposition, op.m_nAttributesIn, op.m_nOptions, op.m_nTransferSize,
                      op.m_handle, newList(), bDfs, err, sErr);
    case TavSmbOp_GetInfo:
    case TavSmbOp_GetTargetInfo: {
      CFileInfo& fi = newList();
      // Open itself fills fi, so the step has nothing left to do. With 0x200000, the reparse point
      // flag, GetInfo describes a link itself; without it GetTargetInfo describes what the link
      // leads to.
      return withHandle(0x80, 7, 1, 0, op.m_nType == TavSmbOp_GetInfo ? 0x200000 : 0, fi,
                        [] { return true; });
    }
    case TavSmbOp_DeleteFile:
    case TavSmbOp_DeleteFolder:
      return svc.Delete(nTree, m_proxy, op.m_nType == TavSmbOp_DeleteFolder, op.m_sPath, bDfs, err,
                        sErr);
    case TavSmbOp_MoveFile:
    case TavSmbOp_MoveFolder:
      return svc.Move(nTree, m_proxy, op.m_nType == TavSmbOp_MoveFolder, op.m_sPath, op.m_sDestPath,
                      bDfs, err, sErr);
    case TavSmbOp_SetAttributes: {
      CFileInfo fi;
      return withHandle(0x100, 0, 1, 0, 0, fi, [&] {
        return svc.SetAttributes(nTree, m_proxy, op.m_handle, op.m_bSetCreation, op.m_tCreation,
                                 op.m_bSetModification, op.m_tModification, op.m_bSetAttributes,
                                 op.m_nAttributes, err, sErr);
      });
    }
    case TavSmbOp_GetReparsePoint: {
      // The result reuses file fields: dwBitAttrs holds the reparse tag, sNameA the substitute
      // name and sDisplayName the print name. The file's own data goes to fi.
      CFileInfo& out = newList();
      CFileInfo fi;
      return withHandle(0x80, 7, 1, 0, 0x200000, fi, [&] {
        bool bNot = false;
        uint32_t nTag = 0;
        Str sSub, sPrint;
        if (svc.GetReparsePoint(nTree, m_proxy, op.m_handle, bNot, nTag, sSub, sPrint, err, sErr)) {
          out.dwBitAttrs = nTag;
          out.sNameA = sSub;
          out.sDisplayName = sPrint;
          return true;
        }
        // bNot separates an ordinary file or folder from a real failure. It gives a successful
        // result with tag 0 and a text naming the kind of object.
        if (!bNot) return false;
        out.dwBitAttrs = 0;
        out.sNameA = "not-reparse-point: ";
        out.sNameA += fi.IsFileOrLinkToFile()     ? " regular file"
                      : fi.IsFolderOrLinkToFolder() ? " regular folder"
                                                    : " unknown object";
        out.sDisplayName = out.sNameA;
        // Clears the error left by the failed query, since the step now reports success.
        err = TavTErr_None;
        return true;
      });
    }
    case TavSmbOp_CreateReparsePoint: {
      // Checked before the open, so nothing is created on the server when the flag is missing.
      if (!(op.m_nOptions & 0x200000))
        return Fail(err, sErr, TavTErr_Failure, "bad CreateOptions: must have reparse point flag set");
      CFileInfo fi;
      return withHandle(0x10183, 0, 2, 0x80, op.m_nOptions, fi, [&] {
        Str sSub = op.m_sDestPath, sPrint = op.m_sDestPath;
        if (op.m_nAttributes == TavSmbReparseDataBuffer::kTagMountPoint &&
            strncmp(sSub.GetRawString(), "\\??\\", 4) != 0) {
          Str s = "\\??\\";
          s += sSub;
          sSub = s;
        }
        return svc.SetReparsePoint(nTree, m_proxy, op.m_handle, op.m_nAttributes, sSub, sPrint,
                                   err, sErr);
      });
    }
    case TavSmbOp_RemoveReparsePoint:
      // m_sDestPath holds no destination here: its start, "junction:" or "dirlink:" in either
      // case, marks links that stand for folders.
      return svc.DeleteReparsePoint(nTree, m_proxy, op.m_sPath,
                                    StartsNoCase(op.m_sDestPath, "junction:") ||
                                        StartsNoCase(op.m_sDestPath, "dirlink:"),
                                    bDfs, err, sErr);
    case TavSmbOp_ReadSecurityDescriptor: {
      CFileInfo fi;
      return withHandle(0x20080, 7, 1, 0, 0, fi, [&] {
        return svc.GetOwnerACL(nTree, m_proxy, op.m_handle, op.m_sdOut, err, sErr);
      });
    }
    case TavSmbOp_WriteSecurityDescriptor: {
      CFileInfo fi;
      // Asks only for the rights that the chosen parts need: the owner alone gives 0x80100, owner
      // and DACL together 0xC0100.
      uint32_t nAccess = 0x100 | (op.m_bSetOwner ? 0x80000 : 0) | (op.m_bSetDacl ? 0x40000 : 0);
      return withHandle(nAccess, 7, 1, 0, 0, fi, [&] {
        return svc.SetOwnerACL(nTree, m_proxy, op.m_handle, op.m_bSetOwner, op.m_bSetDacl, op.m_sdIn,
                               err, sErr);
      });
    }
    default: {
      Str s;
      // Ends as a plain failure, which DoOperation does not retry.
      s.Format("unknown operation type %d", static_cast<int>(op.m_nType));
      return Fail(err, sErr, TavTErr_Failure, s);
    }
  }
}

bool TavSmbFileClient::ListShares(uint32_t nTreeId, std::unique_ptr<std::vector<CFileInfo>>& pFiles,
                                  TavTermErr& err, Str& sErr) {
  std::vector<TavSmbShareDescriptor> shares;
  if (!m_pService->ListShares(nTreeId, m_proxy, shares, err, sErr)) return false;
  // The map sorts the shares by the UTF-16 units of their names. If a name occurs twice, the last
  // one is kept.
  std::map<std::u16string, TavSmbShareDescriptor> sorted;
  for (const TavSmbShareDescriptor& d : shares) {
    const char* psz = d.m_sName.GetRawString();
    if (strcasecmp(psz, "IPC$") == 0 || strcasecmp(psz, "PRINT$") == 0 ||
        strcasecmp(psz, "ADMIN$") == 0)
      continue;
    // Leaves out the administrative drive shares: "C$" is skipped, while "DATA$" is too long to
    // match and stays in the list.
    if (d.m_sName.GetLength() == 2 && psz[1] == '$' && psz[0] >= 'A' && psz[0] <= 'Z') continue;
    TAV::CStringT<char16_t> w = GfUtf8ToUnicode(d.m_sName);
    sorted[std::u16string(w.GetRawString(), w.GetLength())] = d;
  }
  // Created only after the server has answered, so a list without entries means that no share was
  // left to show.
  pFiles = std::make_unique<std::vector<CFileInfo>>();
  for (const auto& kv : sorted) {
    CFileInfo fi;
    fi.sNameA = kv.second.m_sName;
    fi.sComment = kv.second.m_sComment;
    fi.SetFolder();
    fi.dwAbilities = 4;
    pFiles->push_back(fi);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Listing pages

bool TavSmbFileClient::ListDirNext(const Str& sShare, const Str& sFolder, const Str& sToken,
                                   Str& sNextToken, TavTermErr& err, Str& sErr) {
  // Emptied first, so it stays empty on the early errors. sToken and sNextToken must be different
  // strings, or the token would be wiped before it is compared.
  sNextToken.Empty();
  err = TavTErr_None;
  if (!m_pService || m_nTreeId == 0) {
    DropListDirState(true);
    // At least one of the two checks fails here. They are called for their error text.
    return CheckBackend(err, sErr) && CheckTree(err, sErr);
  }
  Str s;
  // Share, folder and token must be exactly those of the running listing. Any mismatch drops the
  // listing, and the caller has to begin again with a ListDirFirst operation.
  if (sShare != m_sListShare) {
    s.Format("bad state: share '%s' != '%s'", sShare.GetRawString(), m_sListShare.GetRawString());
    DropListDirState(true);
    return Fail(err, sErr, kTavErrListingState, s);
  }
  if (sFolder != m_sListFolder) {
    s.Format("bad state: path '%s' != '%s'", sFolder.GetRawString(), m_sListFolder.GetRawString());
    DropListDirState(false);
    return Fail(err, sErr, kTavErrListingState, s);
  }
  // Only the token of the latest page is accepted, so pages are fetched strictly in order.
  if (sToken != m_sListToken) {
    DropListDirState(false);
    return Fail(err, sErr, kTavErrListingState, "bad page token");
  }
  std::vector<CFileInfo> page;
  if (!m_pService->ListDirNext(m_nTreeId, m_proxy, sToken, m_listHandle, page, sNextToken, err,
                               sErr)) {
    DropListDirState(false);
    return false;
  }
  // New entries go behind those still waiting, which keeps the order in which the server sent
  // them.
  for (CFileInfo& fi : page) m_listBuffer.push_back(std::move(fi));
  m_sListToken = sNextToken;
  return true;
}

// Moves up to nCount entries out of the buffer without asking the server. An empty result says
// only that the buffer has run out; ListDirNext fills it again.
void TavSmbFileClient::ListDirGet(size_t nCount, std::vector<CFileInfo>& out) {
  out.clear();
  while (!m_listBuffer.empty() && out.size() < nCount) {
    CFileInfo fi = std::move(m_listBuffer.front());
    m_listBuffer.pop_front();
    TavProcessFileInfoBasedOnName(fi.sNameA, fi);
    out.push_back(std::move(fi));
  }
}

// ---------------------------------------------------------------------------
// Handle operations

bool TavSmbFileClient::GetInfo(const TavSmbFileDescriptor& fd, CFileInfo& fi, TavTermErr& err,
                               Str& sErr) {
  // The handle is sent with the current tree id, so it must have been opened on that tree. A
  // DoOperation on another share in between switches the tree.
  return CheckAll(err, sErr) && m_pService->GetInfo(m_nTreeId, m_proxy, fd, fi, err, sErr);
}

bool TavSmbFileClient::Close(const TavSmbFileDescriptor& fd, TavTermErr& err, Str& sErr) {
  return CheckAll(err, sErr) && m_pService->Close(m_nTreeId, m_proxy, fd, err, sErr);
}

bool TavSmbFileClient::SetFileLength(const TavSmbFileDescriptor& fd, uint64_t nLength,
                                     TavTermErr& err, Str& sErr) {
  return CheckAll(err, sErr) && m_pService->SetFileLength(m_nTreeId, m_proxy, fd, nLength, err, sErr);
}

// Only registers the request; the changes are collected by ReceiveChangeNotify.
bool TavSmbFileClient::SendChangeNotify(const TavSmbFileDescriptor& fd, uint32_t nFilter,
                                        TavTermErr& err, Str& sErr) {
  return CheckAll(err, sErr) &&
         m_pService->SendChangeNotify(m_nTreeId, m_proxy, fd, nFilter, err, sErr);
}

bool TavSmbFileClient::ReceiveChangeNotify(int nTimeoutMs, TavSmbNotifyList& list,
                                           bool& bTimedOut, TavTermErr& err, Str& sErr) {
  bTimedOut = false;
  if (!CheckBackend(err, sErr)) return false;
  if (m_pService->ReceiveChangeNotify(m_proxy, nTimeoutMs, list, err, sErr)) return true;
  // A timeout still returns false with err set. The flag lets the caller tell quiet time from a
  // real failure.
  bTimedOut = err == TavTErr_Timeout;
  return false;
}

bool TavSmbFileClient::KeepAlive(TavTermErr& err, Str& sErr) {
  return CheckBackend(err, sErr) && m_pService->KeepAlive(m_proxy, err, sErr);
}

// First half of a read, to be followed by ReadFileReceive. A size equal to the maximum transfer
// unit is accepted; a larger one is refused before anything is sent.
bool TavSmbFileClient::ReadFileSend(const TavSmbFileDescriptor& fd, uint64_t nOffset,
                                    uint32_t nSize, TavTermErr& err, Str& sErr) {
  if (!CheckBackend(err, sErr) || !CheckTree(err, sErr)) return false;
  if (nSize > GetMaxTransferUnit()) {
    Str s;
    s.Format("unacceptable Read buffer size (%d with MaxTransferUnit=%d)", static_cast<int>(nSize),
             static_cast<int>(GetMaxTransferUnit()));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  return m_pService->ReadFileSend(m_nTreeId, m_proxy, fd, nOffset, nSize, err, sErr);
}

bool TavSmbFileClient::ReadFileReceive(uint32_t nSize, unsigned char* pBuf, uint32_t& nRead,
                                       TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (!pBuf) return Fail(err, sErr, TavTErr_Failure, "null read buffer");
  return CheckBackend(err, sErr) && m_pService->ReadFileReceive(m_proxy, pBuf, nSize, nRead, err, sErr);
}

bool TavSmbFileClient::ReadFile(const TavSmbFileDescriptor& fd, uint64_t nOffset,
                                unsigned char* pBuf, uint32_t nSize, uint32_t& nRead,
                                TavTermErr& err, Str& sErr) {
  nRead = 0;
  // Drained here because ReadFileSend does not do it, and the receive below must get the answer to
  // this very read.
  if (!m_proxy.Drain(err, sErr)) return false;
  // A short read is no error here, so the caller has to look at nRead.
  return ReadFileSend(fd, nOffset, nSize, err, sErr) && ReadFileReceive(nSize, pBuf, nRead, err, sErr);
}

// First half of a write, to be followed by WriteFileReceive. A null buffer is refused even when
// nSize is 0.
bool TavSmbFileClient::WriteFileSend(const TavSmbFileDescriptor& fd, uint64_t nOffset,
                                     const unsigned char* pBuf, uint32_t nSize, TavTermErr& err,
                                     Str& sErr) {
  if (!pBuf) return Fail(err, sErr, TavTErr_Failure, "null write buffer");
  if (!CheckBackend(err, sErr) || !CheckTree(err, sErr)) return false;
  return m_pService->WriteFileSend(m_nTreeId, m_proxy, fd, nOffset, pBuf, nSize, err, sErr);
}

bool TavSmbFileClient::WriteFileReceive(uint32_t& nWritten, TavTermErr& err, Str& sErr) {
  return CheckBackend(err, sErr) && m_pService->WriteFileReceive(m_proxy, nWritten, err, sErr);
}

// Takes the offset after the buffer and its size, unlike WriteFileSend, where it comes first.
bool TavSmbFileClient::WriteFile(const TavSmbFileDescriptor& fd, const unsigned char* pBuf,
                                 uint32_t nSize, uint64_t nOffset, TavTermErr& err, Str& sErr) {
  uint32_t nWritten = 0;
  if (!WriteFileSend(fd, nOffset, pBuf, nSize, err, sErr) || !WriteFileReceive(nWritten, err, sErr))
    return false;
  // A short write counts as a failure: 4096 bytes confirmed out of 65536 gives "(4096 != 65536)".
  // The confirmed part may already be in the file.
  if (nWritten != nSize) {
    TAV_SOFTASSERT(nWritten == nSize);
    Str s;
    s.Format("bad write size from server (%d != %d)", static_cast<int>(nWritten),
             static_cast<int>(nSize));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  return true;
}
