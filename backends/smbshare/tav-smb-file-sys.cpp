// tav-smb-file-sys.cpp: the SMB share file system's object, connection,
// server and share listing, folder listing, information and path
// operations (tav-smb-file-sys.h). File I/O is in tav-smb-file-sys-io.cpp,
// change monitoring in tav-smb-file-monitor.cpp.
#include "backends/smbshare/tav-smb-file-sys.h"

#include <strings.h>
#include <unistd.h>

#include <vector>

#include "portable/files/tav-file-query.h"
#include "portable/sys/tav-time-convert.h"
#include "smb/tav-smb-common.h"
#include "portable/core/tav-string-util.h"
#include "smb/discovery/tav-smb-discovery.h"

using CStr = TAV::CStringT<char>;

namespace {

// The form used in every address this file system gives out. The older one below is accepted in
// `CanHandlePath` but not produced.
constexpr const char kScheme[] = "smb://";
constexpr const char kOldScheme[] = "smbd://";

// The kind defaults to a general failure. Callers pass another where the difference matters, as
// `ListDirPaged` does for a bad page token.
bool Fail(TavTermErr& err, CStr& sErr, const CStr& sMsg, TavErrType e = TavTErr_Failure) {
  err = e;
  sErr = sMsg;
  return false;
}

// An inconsistency of the client: logged, the message set, the kind kept.
bool Inconsistent(CStr& sErr, const CStr& sMsg) {
  // The pointer of a string is not null, so its negation is false and the assertion fires on each
  // call.
  TAV_SOFTASSERT(!sMsg.GetRawString());
  sErr = sMsg;
  return false;
}

// Compares only the length of the prefix, ignoring case. A string shorter than the prefix does not
// match, and an empty prefix matches everything.
bool StartsWithNoCase(const CStr& s, const char* pszPrefix) {
  return strncasecmp(s.GetRawString(), pszPrefix, strlen(pszPrefix)) == 0;
}

// Gives `c.txt` for `a/b/c.txt`, the whole string when it has no slash, and an empty one when it
// ends in a slash.
CStr LastComponent(const CStr& sPath) {
  const char* psz = sPath.GetRawString();
  const char* pszSlash = strrchr(psz, '/');
  return CStr(pszSlash ? pszSlash + 1 : psz);
}

// The time conversion and the client's operation use two different structures for the same 64-bit
// time, so the halves are copied one by one.
_FILETIME ToFileTime(uint32_t t) {
  FILETIME ft = UnixTimeToFileTime(t);
  _FILETIME out;
  out.dwLowDateTime = ft.dwLowDateTime;
  out.dwHighDateTime = ft.dwHighDateTime;
  return out;
}

void Slashes(CStr& s) { s.Replace('\\', '/'); }

}  // namespace

TavSmbFileSys::TavSmbFileSys() { InitFS(true); }

// `InitFS` comes first, because it stops the monitor worker while the change list and its lock
// still exist. The task is then released before the context that runs it.
TavSmbFileSys::~TavSmbFileSys() {
  InitFS(false);
  m_pMonitorTask = nullptr;
  m_pMonitorCtx.reset();
}

// Brings the object back to its unconnected state; used by the constructor, the destructor and at
// the start of each `ConnectFS`. Emptying the listing tokens makes page tokens handed out earlier
// invalid.
void TavSmbFileSys::InitFS(bool bFromConstructor) {
  // A newly built object has no connection to end, so the constructor's call skips this.
  if (!bFromConstructor && m_bConnected) m_client.Disconnect();
  m_handles.RemoveAll();
  m_listBuf.clear();
  m_sListToken.Empty();
  m_sListServerToken.Empty();
  m_offsets.RemoveAll();
  m_writeQueue.clear();
  TavTermErr err;
  CStr sErr;
  StopMonitoring(err, sErr);
  QzFileSys::InitFS(bFromConstructor);
}

// Gives a new, unconnected object. Coordinates, connection and listings are not carried over, so
// the clone needs its own `ConnectFS`.
QzFileSys* TavSmbFileSys::Clone() { return new TavSmbFileSys(); }

bool TavSmbFileSys::CanHandlePath(const CStr& sUrl) {
  return StartsWithNoCase(sUrl, kScheme) || StartsWithNoCase(sUrl, kOldScheme);
}

// The properties are listed by number. One that is not listed counts as not supported, so a new
// ability of this file system has to be added here to be seen.
bool TavSmbFileSys::GetBool(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 21:
    case 26:
    case 28:
    case 29:
    case 30:
    case 32:
    case 35:
    case 37:
    case 39:
    case 42:
    case 46:
    case 49:
    case 54:
    case 56:
    case 100:
    case 114:
    case 131:
    case 133:
      return true;
    default:
      return false;
  }
}

CStr TavSmbFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 0:
      return "Net Shares (Tav-SMB)";
    case 1:
      return kScheme;
    case 4:
      return "fs_smbd.svg";
    default:
      return CStr();
  }
}

// 106 and 107 are asked of the client at the time of the call, so their values can differ before
// and after connecting. The others are constants, and an unlisted property gives 0.
int TavSmbFileSys::GetInt(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 106:
      return static_cast<int>(m_client.GetMaxTransferUnit());
    case 107:
      return static_cast<int>(m_client.GetConveyorDepth());
    case 110:
      return 8;
    case 112:
    case 113:
      return 445;
    case 119:
      return 255;
    default:
      return 0;
  }
}

// The client keeps its own callback pointer, so both it and the base class have to be told. Both
// hold plain pointers, and the callbacks must live as long as they are set.
void TavSmbFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) {
  m_client.SetCallbacks(pCallbacks);
  QzFileSys::SetCallbacks(pCallbacks);
}

// Drops any earlier connection, takes the address apart, sets the logon up, connects and checks
// the share. `m_bConnected` is set only at the end, so after a failure the other methods answer
// "not connected".
bool TavSmbFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, CStr& sErr) {
  InitFS(false);
  m_Coords = coords;
  m_pCallbacks = pCallbacks;
  CStr sServer, sPath, sShare, sMsg;
  // The standard SMB port, which applies unless the address names another one.
  uint16_t nPort = 445;
  if (!TavSmbParseUrl(coords.conn.m_sUrlA, sServer, nPort, sPath, sShare, sMsg))
    return Fail(err, sErr, sMsg);
  // Windows itself provides these two names; they are not hosts on the network, so a connection
  // attempt could only fail with a less helpful message.
  if (strcasecmp(sServer.GetRawString(), "wsl$") == 0 ||
      strcasecmp(sServer.GetRawString(), "tsclient") == 0) {
    CStr s;
    s.Format("Tavro SMB client cannot connect to special server '%s'. Use smb://%s instead.",
             sServer.GetRawString(), sServer.GetRawString());
    return Fail(err, sErr, s);
  }
  // The client certificate field carries the name of the logon method here. Empty means NTLMv2,
  // and an unknown name is refused, not replaced by the default.
  const CStr& sAuth = coords.conn.m_sClientCertA;
  EnTavSmbAuthType eAuth;
  if (sAuth.IsEmpty() || strcasecmp(sAuth.GetRawString(), "ntlmv2") == 0) {
    eAuth = static_cast<EnTavSmbAuthType>(0);
  } else if (strcasecmp(sAuth.GetRawString(), "kerberos5-implicit") == 0) {
    eAuth = static_cast<EnTavSmbAuthType>(1);
  } else {
    CStr s;
    s.Format("unknown authentication type '%s'", sAuth.GetRawString());
    return Fail(err, sErr, s);
  }
  // The settings have to be in the client before `ConnectSmbInitial`, which uses them for the
  // connection and the logon.
  m_client.SetAuthType(eAuth);
  m_client.SetUserID(coords.conn.m_sUserIdA);
  m_client.SetPassword(coords.conn.GetPwd());
  m_client.SetSocketTimeout(coords.conn.m_nonper.m_nTimeoutSeconds);
  m_client.SetServerPort(nPort);
  if (!m_client.ConnectSmbInitial(sServer, pCallbacks, err, sErr)) {
    // A logon the server refused (wrong password, disabled account) is
    // the file systems' "authentication rejected", so that the caller asks
    // for other credentials.
    if (err == TavTErr_AccessDenied) err = TavTErr_Refused;
    return false;
  }
  if (!m_client.CheckConnectTree(sShare, err, sErr)) {
    // `m_bConnected` is still false at this point, so a later `InitFS` would not disconnect; it
    // has to happen here.
    m_client.Disconnect();
    return false;
  }
  m_sRootDirA = sPath == "/" ? CStr() : sPath;
  m_sServerA = CStr(kScheme) + sServer;
  if (nPort != 445) m_sServerA += CStr().Format(":%u", nPort);
  m_sServerDetailsA.Empty();
  m_sServerDescrA = m_client.GetServerInfo();
  m_bConnected = true;
  m_bAbandoned = false;
  return true;
}

bool TavSmbFileSys::ListServers(const QzFolderCoords& /*coords*/,
                                TAV::CTavList<QzConnectInfo>& servers, ICopyCallbacks* pCallbacks,
                                TavTermErr& err, CStr& sErr) {
  return ListServersFromMonitor(CStr(), 3, servers, pCallbacks, err, sErr);
}

// Starts the discovery monitor if needed, waits until it has a device list, and turns each device
// into a connection entry. `sFilter` is a prefix of the device type, compared without case; an
// empty one lets all devices through.
bool TavSmbFileSys::ListServersFromMonitor(const CStr& sFilter, int nMinSeconds,
                                           TAV::CTavList<QzConnectInfo>& servers,
                                           ICopyCallbacks* pCallbacks, TavTermErr& err,
                                           CStr& sErr) {
  servers.RemoveAll();
  if (!StartRadidaDiscoveryMonitor(nullptr, err, sErr)) {
    sErr = "starting monitor: " + sErr;
    return false;
  }
  TAV::CTavList<RadidaDiscoveryDevice> devices;
  for (int nWaits = 0;; nWaits++) {
    // Read again on each turn, because the global pointer can change while this loop sleeps.
    RadidaDiscoveryMonitor* pMonitor = g_pStorageMonitor;
    if (pMonitor == nullptr) return Fail(err, sErr, "monitor not started");
    if (pMonitor->GetDeviceList(devices, nMinSeconds, err, sErr)) break;
    // Kind 12 means that the list is not ready yet and is worth another try. Any other error ends
    // the call.
    if (err != static_cast<TavErrType>(12)) return false;
    if (pCallbacks != nullptr) {
      TavTermErr e2;
      CStr s2;
      if (pCallbacks->cbMustStop(e2, s2)) return false;
    }
    // Gives up after 121 sleeps of `m_nMonitorWaitMs` each, having asked 122 times.
    if (nWaits >= 121) return Fail(err, sErr, "timed out waiting for device monitor");
    usleep(static_cast<useconds_t>(m_nMonitorWaitMs) * 1000);
  }
  for (__POSITION* pos = devices.GetHeadPosition(); pos != nullptr;) {
    const RadidaDiscoveryDevice& d = devices.GetNext(pos);
    if (!sFilter.IsEmpty() && !StartsWithNoCase(d.m_sType, sFilter.GetRawString())) continue;
    // The name is preferred because it makes the better address. The IP address stands in when
    // there is no name, and otherwise goes into the comment below.
    CStr sHost = d.m_sName.IsEmpty() ? d.m_sIpAddr : d.m_sName;
    QzConnectInfo ci;
    ci.m_sUrlA = CStr(kScheme) + sHost;
    ci.m_sDisplayNameA = d.m_sName;
    std::vector<CStr> items;
    if (d.m_sIpAddr != sHost && !d.m_sIpAddr.IsEmpty()) items.push_back(d.m_sIpAddr);
    if (d.m_eServerType != 3) items.push_back(TavSmbServerTypeToString(d.m_eServerType));
    if (!d.m_sComment.IsEmpty()) items.push_back(GfUnicodeToUtf8(d.m_sComment));
    if (!d.m_sSmbVersion.IsEmpty()) items.push_back(d.m_sSmbVersion);
    CStr sComment;
    for (size_t i = 0; i < items.size() && i < 10; i++) sComment += items[i] + "; ";
    if (items.size() > 10) sComment += "...";
    // Each item was added with a separator behind it, so the last one is cut off: `a; b; ` becomes
    // `a; b`.
    if (sComment.GetLength() >= 2 &&
        strcmp(sComment.GetRawString() + sComment.GetLength() - 2, "; ") == 0)
      sComment.Truncate(sComment.GetLength() - 2);
    ci.m_sCommentA = sComment;
    ci.m_nonper.m_bHasCheckedIn = true;
    servers.AddTail(ci);
  }
  return true;
}

// Divides a path into the share and the path within it. Two empty results are a success and mean
// the list of shares; a share with an empty inner path means the share itself. Callers have to
// test for both, since most operations make no sense there.
bool TavSmbFileSys::Split(const CStr& sPath, CStr& sShare, CStr& sInner, TavTermErr& err,
                          CStr& sErr) {
  sShare.Empty();
  sInner.Empty();
  CStr sFull = GetServerPath(sPath);
  if (sFull.IsEmpty()) return true;
  return TavSmbSplitPath(sFull, sShare, sInner, err, sErr);
}

// The common way to the client for operations by path. A lost connection is remembered in
// `m_bAbandoned`, which stays set until the next successful `ConnectFS`, even if later operations
// work.
bool TavSmbFileSys::Run(TavSmbFileClientOperation& op, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  bool bLost = false;
  bool bOk = m_client.DoOperation(op, bLost, err, sErr);
  if (bLost) m_bAbandoned = true;
  return bOk;
}

// For operations that answer with one entry, of which the first is taken. A success without an
// entry is treated as an error, so `entry` is valid whenever the result is true. `pszCaller` only
// appears in messages.
bool TavSmbFileSys::RunForEntry(uint32_t nType, const CStr& sShare, const CStr& sInner,
                                const char* pszCaller, CFileInfo& entry, TavTermErr& err,
                                CStr& sErr) {
  TavSmbFileClientOperation op;
  op.m_nType = nType;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  if (!Run(op, err, sErr)) return false;
  if (!op.m_pFiles) return Inconsistent(sErr, CStr().Format("null out list (%s)", pszCaller));
  if (op.m_pFiles->empty())
    return Inconsistent(sErr, CStr().Format("empty out list (%s)", pszCaller));
  entry = op.m_pFiles->front();
  return true;
}

bool TavSmbFileSys::ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                            TavTermErr& err, CStr& sErr) {
  return ListDirViaPaged(sPath, bRecursive, entries, err, sErr);
}

// Returns one page of a folder and a token for the next one; an empty token marks the end. The
// object holds the state of one listing only: starting another drops the first, whose token is
// then refused. After an error the listing is gone and has to start again without a token.
bool TavSmbFileSys::ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize,
                                 const CStr& sToken, TAV::CTavList<CFileInfo>& entries,
                                 CStr& sNextToken, TavTermErr& err, CStr& sErr) {
  entries.RemoveAll();
  sNextToken.Empty();
  err = TavTErr_None;
  if (bRecursive) return Fail(err, sErr, "TavSmbFileSys::ListDirPaged(): cannot do Recursive");
  if (nPageSize < 1) {
    return Fail(err, sErr,
                CStr().Format("TavSmbFileSys::ListDirPaged(): bad page size (%d)", nPageSize));
  }
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  // The shares come in a single answer, so they are all returned at once whatever the page size,
  // and no token is given out.
  if (sShare.IsEmpty()) {
    if (!sToken.IsEmpty()) return Fail(err, sErr, "page tokens cannot be used in list of shares");
    return ListShares(entries, err, sErr);
  }
  // The entries of one listing are gathered here from the client's
  // batches; a page is taken from them, and the listing's own token stays
  // valid while entries are left here or on the server.
  auto drop = [this] {
    m_listBuf.clear();
    m_sListShare.Empty();
    m_sListInner.Empty();
    m_sListServerToken.Empty();
    m_sListToken.Empty();
  };
  // Takes everything the client holds from its last batch, so that the next batch does not meet
  // leftovers.
  auto pull = [this] {
    std::vector<CFileInfo> got;
    m_client.ListDirGet(SIZE_MAX, got);
    for (CFileInfo& fi : got) m_listBuf.push_back(std::move(fi));
  };
  if (sToken.IsEmpty()) {
    drop();
    TavSmbFileClientOperation op;
    op.m_nType = TavSmbOp_ListDirFirst;
    op.m_sShare = sShare;
    op.m_sPath = sInner;
    if (!Run(op, err, sErr)) return false;
    // Remembered only after the first request has succeeded, so that a token can be checked
    // against the folder it was made for.
    m_sListShare = sShare;
    m_sListInner = sInner;
    m_sListServerToken = op.m_sPageToken;
    pull();
  } else if (sToken != m_sListToken || sShare != m_sListShare || sInner != m_sListInner ||
             m_sListToken.IsEmpty()) {
    // A token that is old, or belongs to another folder, also ends the listing in progress. The
    // caller gets kind 23, by which it can tell this from other failures.
    drop();
    return Fail(err, sErr, "bad page token", static_cast<TavErrType>(23));
  }
  // Batches and pages differ in size. With pages of 100 and batches of 60, two batches are
  // fetched, 100 entries go out and 20 wait in `m_listBuf` for the next page.
  while (m_listBuf.size() < static_cast<size_t>(nPageSize) && !m_sListServerToken.IsEmpty()) {
    CStr sNext;
    if (!m_client.ListDirNext(sShare, sInner, m_sListServerToken, sNext, err, sErr)) {
      // The server's position in the listing is lost with the connection, so the error gets the
      // kind of an invalid token: it cannot be continued, only started again.
      if (err == TavTErr_Network) err = static_cast<TavErrType>(23);
      drop();
      return false;
    }
    m_sListServerToken = sNext;
    pull();
  }
  for (int i = 0; i < nPageSize && !m_listBuf.empty(); i++) {
    entries.AddTail(m_listBuf.front());
    m_listBuf.pop_front();
  }
  // Nothing is left here or on the server, so the listing is released and the token stays empty.
  // This also avoids handing out a token for an empty last page.
  if (m_listBuf.empty() && m_sListServerToken.IsEmpty()) {
    drop();
  } else {
    // The serial number makes each token different, for example `docs|7` and then `docs|8`. A page
    // can therefore be asked for only once, and in order.
    m_sListToken.Format("%s|%llu", m_sListInner.GetRawString(),
                        static_cast<unsigned long long>(++m_nListSerial));
    sNextToken = m_sListToken;
  }
  return true;
}

bool TavSmbFileSys::ListShares(TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_ListShares;
  // The list of shares is not read from a folder; the request goes through the server's special
  // share for interprocess communication.
  op.m_sShare = "ipc$";
  if (!Run(op, err, sErr)) return false;
  if (!op.m_pFiles) return Inconsistent(sErr, "null out list");
  for (const CFileInfo& fi : *op.m_pFiles) entries.AddTail(fi);
  return true;
}

// Only paths inside a share are looked up on the server. The list of shares and a share itself are
// answered here as folders of size 0, without a request, so a success does not prove that the
// share exists.
bool TavSmbFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sShare.IsEmpty() || sInner.IsEmpty()) {
    info = CFileInfo();
    info.bIsFolder = true;
    info.size = 0;
    info.dwAbilities = sShare.IsEmpty() ? 3 : 4;
    return true;
  }
  if (!RunForEntry(TavSmbOp_GetInfo, sShare, sInner, "GetInfo", info, err, sErr)) return false;
  TavProcessFileInfoBasedOnName(LastComponent(sInner), info);
  return true;
}

bool TavSmbFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                     int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  // Cleared before the first test, so that a failed call leaves no old numbers behind.
  nFree = nTotal = nAvail = 0;
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sShare.IsEmpty()) return Fail(err, sErr, "disk space unavailable (not connected to a share)");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_GetDiskSpace;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  if (!Run(op, err, sErr)) return false;
  nFree = static_cast<int64_t>(op.m_nFreeBytes);
  // The operation yields one free value, so free and available space are the same.
  nAvail = static_cast<int64_t>(op.m_nFreeBytes);
  nTotal = static_cast<int64_t>(op.m_nTotalBytes);
  return true;
}

// Checks both paths, then renames within one share. For a file, a refusal for lack of access leads
// to two more attempts: one after deleting the destination, one after resetting the attributes of
// the source. A folder gets one attempt only.
bool TavSmbFileSys::MoveItem(bool bFolder, const CStr& sFrom, const CStr& sTo, TavTermErr& err,
                             CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner, sShare2, sInner2;
  if (!Split(sFrom, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot move share root");
  if (!Split(sTo, sShare2, sInner2, err, sErr)) return false;
  if (sInner2.IsEmpty()) return Fail(err, sErr, "move: cannot overwrite share root");
  // A rename works inside one share; share names are compared without case, as servers treat them.
  if (strcasecmp(sShare.GetRawString(), sShare2.GetRawString()) != 0)
    return Fail(err, sErr, "cannot move file/folder between shares");
  // A change of case in the last part alone is let through: `a/Doc.txt` to `a/doc.txt` is a
  // rename. `A/doc.txt` to `a/doc.txt` is refused, because the last parts are equal.
  if (strcasecmp(sInner.GetRawString(), sInner2.GetRawString()) == 0 &&
      LastComponent(sInner) == LastComponent(sInner2))
    return Fail(err, sErr, "cannot move file/folder to itself");
  TavSmbFileClientOperation op;
  op.m_nType = bFolder ? TavSmbOp_MoveFolder : TavSmbOp_MoveFile;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  op.m_sDestPath = sInner2;
  if (bFolder) return Run(op, err, sErr);
  if (Run(op, err, sErr)) return true;
  // Other errors, such as a missing source, would not go away by removing the destination, so they
  // are returned at once.
  if (err != TavTErr_AccessDenied) return false;
  TavTermErr e2;
  CStr s2;
  if (!DeleteFile(sTo, e2, s2)) {
    // The text of the failed deletion is added to the first error, and `err` keeps the kind of the
    // move itself.
    sErr += "; DeleteDst: " + s2;
    return false;
  }
  // The same operation is run again, so the results of the previous attempt are cleared first
  // while its inputs stay.
  op.ClearOut();
  if (Run(op, err, sErr)) return true;
  if (err != TavTErr_AccessDenied) return false;
  TavSmbFileClientOperation attrs;
  attrs.m_nType = TavSmbOp_SetAttributes;
  attrs.m_sShare = sShare;
  attrs.m_sPath = sInner;
  attrs.m_bSetAttributes = true;
  // 128 is the normal file attribute. Setting it alone removes the others, read-only among them,
  // which can be what blocks the rename.
  attrs.m_nAttributes = 128;
  if (!Run(attrs, e2, s2)) {
    sErr += "; SetSrcAttrs: " + s2;
    return false;
  }
  op.ClearOut();
  return Run(op, err, sErr);
}

bool TavSmbFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  return MoveItem(false, sFrom, sTo, err, sErr);
}

bool TavSmbFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  return MoveItem(true, sFrom, sTo, err, sErr);
}

// Tries the plain deletion first. Only when access is denied are the attributes set to normal,
// which removes a read-only mark, and the deletion tried once more. If that fails too, the file
// stays with its changed attributes.
bool TavSmbFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot delete share root");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_DeleteFile;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  if (Run(op, err, sErr)) return true;
  if (err != TavTErr_AccessDenied) return false;
  TavSmbFileClientOperation attrs;
  attrs.m_nType = TavSmbOp_SetAttributes;
  attrs.m_sShare = sShare;
  attrs.m_sPath = sInner;
  attrs.m_bSetAttributes = true;
  attrs.m_nAttributes = 128;
  TavTermErr e2;
  CStr s2;
  if (!Run(attrs, e2, s2)) {
    sErr += "; SetAttributes: " + s2;
    return false;
  }
  op.ClearOut();
  return Run(op, err, sErr);
}

// SMB has no separate request for this: a folder is made by opening it with disposition 2, which
// fails if the name exists, and option 1, which asks for a folder. The handle obtained is of no
// further use and is closed.
bool TavSmbFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "make folder: cannot create share root");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_Open;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  op.m_nDesiredAccess = 0x81;
  op.m_nShareAccess = 3;
  op.m_nDisposition = 2;
  op.m_nAttributesIn = 0x80;
  op.m_nOptions = 1;
  if (!Run(op, err, sErr)) return false;
  TavTermErr e2;
  CStr s2;
  // A network error at this point is passed over, since the server had already confirmed the new
  // folder and drops the handle with the connection.
  if (!m_client.Close(op.m_handle, e2, s2) && e2 != TavTErr_Network) {
    err = e2;
    sErr = "make folder, close: " + s2;
    return false;
  }
  return true;
}

// Makes one attempt. Unlike for a file, a refusal does not lead to a change of the attributes.
bool TavSmbFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot delete share root");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_DeleteFolder;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  return Run(op, err, sErr);
}

// Reads the reparse point and describes its target as text. The prefixes `dirlink:` and
// `junction:` are those that `CreateLink` understands, so a link can be recreated from this text.
// `bDrillDown` becomes true for a DFS folder and for an unknown tag.
bool TavSmbFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                                CStr& sErr) {
  sTarget.Empty();
  bDrillDown = false;
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sShare.IsEmpty()) return Fail(err, sErr, "shares root is not a link");
  if (sInner.IsEmpty()) return Fail(err, sErr, "share itself is not a link");
  CFileInfo rp;
  if (!RunForEntry(TavSmbOp_GetReparsePoint, sShare, sInner, "GetLinkInfo", rp, err, sErr))
    return false;
  // The display name is the readable form of the target; the stored name serves when there is
  // none.
  CStr sRead = rp.sDisplayName.IsEmpty() ? rp.sNameA : rp.sDisplayName;
  Slashes(sRead);
  // For this operation the attribute field of the entry holds the reparse tag: 0x8000000A for DFS,
  // 0xA000000C for a symbolic link, 0xA0000003 for a junction.
  switch (rp.dwBitAttrs) {
    case 0x8000000A:
      sTarget = "DFS folder";
      bDrillDown = true;
      break;
    case 0xA000000C: {
      sTarget = sRead;
      CFileInfo target;
      TavTermErr e2;
      CStr s2;
      // Whether a symbolic link leads to a folder is found by asking for its target. When that
      // fails, as with a link to nothing, the target is given without the prefix and the call
      // still succeeds.
      if (GetLinkTargetInfo(sPath, target, e2, s2) && target.bIsFolder)
        sTarget = "dirlink:" + sTarget;
      break;
    }
    case 0xA0000003:
      sTarget = "junction:" + sRead;
      break;
    default:
      sTarget.Format("target-unknown: ReparseTag=%X %s", rp.dwBitAttrs, sRead.GetRawString());
      bDrillDown = true;
      break;
  }
  return true;
}

// Describes what the link leads to and not the link itself, so it fails when the target cannot be
// reached.
bool TavSmbFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                      CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sShare.IsEmpty()) return Fail(err, sErr, "shares root is not a link");
  if (sInner.IsEmpty()) return Fail(err, sErr, "share itself is not a link");
  return RunForEntry(TavSmbOp_GetTargetInfo, sShare, sInner, "GetLinkInfo", info, err, sErr);
}

// The prefix of the target chooses the kind of link. `junction:/data/x` gives the junction tag
// with the destination `/data/x`, `dirlink:` a symbolic link to a folder, and no prefix a symbolic
// link to a file.
bool TavSmbFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                               CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  if (GetServerPath(sLinkPath).IsEmpty()) return Fail(err, sErr, "empty path");
  CStr sShare, sInner;
  if (!Split(sLinkPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot replace share with link");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_CreateReparsePoint;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  // Makes the server work on the link itself and not follow it. The two folder kinds add option 1,
  // which gives 0x200001.
  op.m_nOptions = 0x200000;
  if (StartsWithNoCase(sTarget, "junction:")) {
    // In this operation the attribute field carries the reparse tag and not file attributes.
    op.m_nAttributes = 0xA0000003;
    op.m_sDestPath = sTarget.GetRawString() + strlen("junction:");
    op.m_nOptions |= 1;
  } else if (StartsWithNoCase(sTarget, "dirlink:")) {
    op.m_nAttributes = 0xA000000C;
    op.m_sDestPath = sTarget.GetRawString() + strlen("dirlink:");
    op.m_nOptions |= 1;
  } else {
    op.m_nAttributes = 0xA000000C;
    op.m_sDestPath = sTarget;
  }
  return Run(op, err, sErr);
}

// Reads the reparse point first, so that only a symbolic link or a junction is removed. An
// ordinary file or folder has tag 0 and is refused, as is any other tag.
bool TavSmbFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  if (GetServerPath(sPath).IsEmpty()) return Fail(err, sErr, "empty path");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot delete share as link");
  CFileInfo rp;
  if (!RunForEntry(TavSmbOp_GetReparsePoint, sShare, sInner, "DeleteLink/GetLinkInfo", rp, err,
                   sErr))
    return false;
  // Takes the stored name, where `GetLinkInfo` prefers the display name, and puts back the prefix
  // that tells the kind of link.
  CStr sTarget = rp.sNameA;
  Slashes(sTarget);
  if (rp.dwBitAttrs == 0) return Fail(err, sErr, "refusing to delete file/folder as link");
  if (rp.dwBitAttrs == 0xA000000C) {
    if (rp.bIsFolder) sTarget = "dirlink:" + sTarget;
  } else if (rp.dwBitAttrs == 0xA0000003) {
    sTarget = "junction:" + sTarget;
  } else {
    return Fail(err, sErr,
                CStr().Format("refusing to delete reparse point with unknown ReparseTag=%X",
                              rp.dwBitAttrs));
  }
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_RemoveReparsePoint;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  // The operation receives the target together with the path, in the same prefixed form that
  // `CreateLink` accepts.
  op.m_sDestPath = sTarget;
  return Run(op, err, sErr);
}

// A time of 0 means "leave as it is": the flag for it stays off, and the converted value next to
// it is not meant to be applied. File and folder times both come through here, as do times set by
// handle.
bool TavSmbFileSys::SetTimes(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                             CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot set times on share root");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_SetAttributes;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  op.m_bSetModification = tMod != 0;
  op.m_tModification = ToFileTime(tMod);
  op.m_bSetCreation = tCre != 0;
  op.m_tCreation = ToFileTime(tCre);
  op.m_bSetAttributes = false;
  return Run(op, err, sErr);
}

bool TavSmbFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                   CStr& sErr) {
  return SetTimes(sPath, tMod, tCre, err, sErr);
}

bool TavSmbFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre,
                                     TavTermErr& err, CStr& sErr) {
  return SetTimes(sPath, tMod, tCre, err, sErr);
}

// Returns the security descriptor in its binary form, as the server sent it. `blob` is cleared at
// the start and filled at the end, so it is empty after every failure.
bool TavSmbFileSys::_GetOwnerAndACL(const CStr& sPath, std::vector<unsigned char>& blob,
                                    TavTermErr& err, CStr& sErr) {
  blob.clear();
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  if (GetServerPath(sPath).IsEmpty()) return Fail(err, sErr, "empty path");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot get owner/acl for a share");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_ReadSecurityDescriptor;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  if (!Run(op, err, sErr)) return false;
  // The fixed header of a security descriptor takes 20 bytes: 4 for revision, padding and control
  // flags, and four offsets of 4 bytes each. Anything shorter cannot be one.
  if (op.m_sdOut.size() < 20) {
    return Fail(err, sErr,
                CStr().Format("owner/acl too short (%d)", static_cast<int>(op.m_sdOut.size())));
  }
  blob = op.m_sdOut;
  return true;
}

// Writes back a binary descriptor such as `_GetOwnerAndACL` returns. The two flags say which parts
// of it are meant, so the owner can be set without the access list and the other way round.
bool TavSmbFileSys::_SetOwnerACL(const CStr& sPath, bool bSetOwner, bool bSetAcl,
                                 const std::vector<unsigned char>& blob, TavTermErr& err,
                                 CStr& sErr) {
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  if (GetServerPath(sPath).IsEmpty()) return Fail(err, sErr, "empty path");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sInner.IsEmpty()) return Fail(err, sErr, "cannot set owner/acl for a share");
  // Tested before the request is made, so that a truncated descriptor does not reach the server.
  if (blob.size() < 20) {
    return Fail(err, sErr,
                CStr().Format("owner/acl too short (%d)", static_cast<int>(blob.size())));
  }
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_WriteSecurityDescriptor;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  op.m_sdIn = blob;
  op.m_bSetOwner = bSetOwner;
  op.m_bSetDacl = bSetAcl;
  return Run(op, err, sErr);
}

// This and the six methods after it deal with owners and access lists as text, which is not
// available here. They fail without asking the server, and those with an output empty it first.
// The two binary methods above do work.
bool TavSmbFileSys::GetFileOwnerACL(const CStr&, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr) {
  sOwnerAcl.Empty();
  return Fail(err, sErr, "GetFileOwnerACL: not implemented on Unix");
}
bool TavSmbFileSys::SetFileOwnerACL(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return Fail(err, sErr, "SetFileOwnerACL: not implemented on Unix");
}
bool TavSmbFileSys::GetFileOwner(const CStr&, CStr& sOwner, TavTermErr& err, CStr& sErr) {
  sOwner.Empty();
  return Fail(err, sErr, "GetFileOwner: not implemented on Unix");
}
bool TavSmbFileSys::SetFileOwner(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return Fail(err, sErr, "SetFileOwner: not implemented on Unix");
}
bool TavSmbFileSys::SetFileOwnerByHandle(uint64_t, const CStr&, TavTermErr& err, CStr& sErr) {
  return Fail(err, sErr, "SetFileOwnerByHandle: not implemented on Unix");
}
bool TavSmbFileSys::GetFileACL(const CStr&, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  sAcl.Empty();
  return Fail(err, sErr, "GetFileACL: not implemented on Unix");
}
bool TavSmbFileSys::SetFileACL(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return Fail(err, sErr, "SetFileACL: not implemented on Unix");
}
