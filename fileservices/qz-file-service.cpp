// qz-file-service.cpp: the file service's calling contract, its instances
// and the methods that make and end them.
#include "fileservices/qz-file-service.h"

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-utils.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// Fills in the code, kind and message of a failure and returns false, so that a method can end
// with `return Fail(...)`. Several callers pass code 0 and let the kind and the message carry the
// reason.
bool Fail(int32_t& nCode, int32_t nNewCode, TavTermErr& err, TavErrType eKind, CStr& sErr,
          const CStr& sText) {
  nCode = nNewCode;
  err = eKind;
  sErr = sText;
  return false;
}

// Copies by length and not up to a null byte, so a handle with an embedded null cannot match a
// shorter one. Inserts and look-ups in the map have to build their keys the same way.
std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Runs a method with a parameters record and, when `R` is not void, a
// result record placed in the holder before the method runs.
template <typename P, typename R, typename F>
bool Run(const CStr& sRequest, TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode,
         TavTermErr& err, CStr& sErr, F method) {
  P params;
  // A request that does not parse ends here, before a result record is allocated, with the code
  // and message that the parser set.
  if (!TavJsonRpcService::ParseMethodParams(sRequest, params, nCode, err, sErr)) return false;
  nCode = 0;
  if constexpr (std::is_void_v<R>) {
    return method(params);
  } else {
    // The holder owns the record before the method runs, so it is freed on each path out. It also
    // stays attached when the method returns false, perhaps half filled, so a caller has to go by
    // the return value and not by the holder.
    auto* pRes = new R;
    pResult.Attach(pRes);
    return method(params, *pRes);
  }
}

}  // namespace

// The pointer is null for an entry whose connect has not finished, and deleting null does nothing.
QzFileService::FileSysInstance::~FileSysInstance() { delete pFs; }

// The expiry is written before the use is given back. In the other order a clean-up could see a
// free instance with its old expiry and remove it. After the decrement another thread may take or
// destroy the instance, so the caller must not touch it again.
void QzFileService::FileSysInstance::BumpAndUnlock() {
  tExpiry = (pOwner != nullptr ? pOwner->Now() : time(nullptr)) + kIdleSeconds;
  nUse.fetch_sub(1);
}

QzFileService::QzFileService(const CStr& sIconPrefix, const CStr& sMasterPassword,
                             ICopyCallbacks* pCallbacks)
    : m_enc(sMasterPassword), m_sIconPrefix(sIconPrefix), m_pCallbacks(pCallbacks) {}

// Destroying the map destroys the remaining instances, and with them their file systems. The
// callbacks object is not deleted here.
QzFileService::~QzFileService() = default;

// Entries reserved by a ConnectFS that is still connecting are counted too, as they sit in the map
// from the start.
size_t QzFileService::InstanceCount() {
  QzCritSecLock hold(m_mapLock, "QzFileService-Count");
  return m_map.size();
}

// Each branch names the parameter and result records as template arguments, and `Run` does the
// parsing and allocation around the lambda. The lambdas capture by reference, which holds because
// `Run` calls them before it returns. A new method needs a branch here before a remote caller can
// reach it.
bool QzFileService::CallMethod(const CStr& sMethod, const CStr& sRequest,
                               TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode,
                               TavTermErr& err, CStr& sErr) {
  nCode = 0;
  // Drops what an earlier call left in the holder, so a failed parse or a method without a result
  // record leaves it empty.
  pResult.Free();
  auto& c = nCode;
  auto& e = err;
  auto& m = sErr;
  if (sMethod == "ListFileSystems")
    return Run<ListFileSystemsParams, ListFileSystemsResult>(sRequest, pResult, c, e, m,
                                                             [&](auto& p, auto& r) {
                                                               // This method returns nothing and cannot fail, so
                                                               // the lambda supplies the true that `Run` expects.
                                                               ListFileSystems(p, r);
                                                               return true;
                                                             });
  if (sMethod == "ListServers")
    return Run<ListServersParams, ListServersResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return ListServers(p, r, c, e, m); });
  if (sMethod == "StartTwoFactorAuth")
    return Run<TwoFactorAuthParams, StartTwoFactorAuthResult>(
        sRequest, pResult, c, e, m,
        [&](auto& p, auto& r) { return StartTwoFactorAuth(p, r, c, e, m); });
  if (sMethod == "CompleteTwoFactorAuth")
    return Run<TwoFactorAuthParams, void>(
        sRequest, pResult, c, e, m, [&](auto& p) { return CompleteTwoFactorAuth(p, c, e, m); });
  if (sMethod == "ConnectFS")
    return Run<ConnectFSParams, ConnectFSResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return ConnectFS(p, r, c, e, m); });
  if (sMethod == "DisconnectFS")
    return Run<DisconnectFSParams, void>(sRequest, pResult, c, e, m, [&](auto& p) {
      if (!DisconnectFS(p, c, e, m)) return false;
      // With a void result type `Run` leaves the holder empty. The time stamp is attached after
      // the method has succeeded, so a failed call carries no result.
      pResult.Attach(new TimeStampResult("disconnected_at"));
      return true;
    });
  if (sMethod == "GetFreeDiskSpace")
    return Run<GenericFileOpParams, GetFreeDiskSpaceResult>(
        sRequest, pResult, c, e, m,
        [&](auto& p, auto& r) { return GetFreeDiskSpace(p, r, c, e, m); });
  if (sMethod == "GetInfo")
    return Run<GetInfoParams, GenericFileInfoResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return GetInfo(p, r, c, e, m); });
  if (sMethod == "ListDir")
    return Run<ListDirParams, ListDirResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return ListDir(p, r, c, e, m); });
  if (sMethod == "MakeFolder")
    return Run<GenericFileOpParams, GenericFileInfoResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return MakeFolder(p, r, c, e, m); });
  if (sMethod == "OpenDownload")
    return Run<GenericFileOpParams, OpenDownloadResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return OpenDownload(p, r, c, e, m); });
  if (sMethod == "DownloadBuf")
    return Run<DownloadBufParams, BufferTransferData>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return DownloadBuf(p, r, c, e, m); });
  if (sMethod == "GetThumbnail")
    return Run<ThumbnailParams, ThumbnailResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return GetThumbnail(p, r, c, e, m); });
  if (sMethod == "CloseDownload")
    return Run<CloseTransferParams, void>(sRequest, pResult, c, e, m, [&](auto& p) {
      if (!CloseDownload(p, c, e, m)) return false;
      pResult.Attach(new TimeStampResult("closed_at"));
      return true;
    });
  if (sMethod == "OpenUpload")
    return Run<OpenUploadParams, OpenUploadResult>(
        sRequest, pResult, c, e, m, [&](auto& p, auto& r) { return OpenUpload(p, r, c, e, m); });
  if (sMethod == "UploadBuf")
    return Run<BufferTransferData, void>(sRequest, pResult, c, e, m,
                                         [&](auto& p) { return UploadBuf(p, c, e, m); });
  if (sMethod == "CloseUpload")
    return Run<CloseTransferParams, void>(sRequest, pResult, c, e, m,
                                          [&](auto& p) { return CloseUpload(p, c, e, m); });
  // The message is the bare method name that was not recognised.
  return Fail(nCode, kJsonRpcMethodNotFound, err, TavTErr_Failure, sErr, sMethod);
}

// --- Instances -------------------------------------------------------------------

bool QzFileService::FindAndLockFileSystem(const CStr& sHandle, const char* pszOp,
                                          FileSysInstance*& pInst, int32_t& nCode, TavTermErr& err,
                                          CStr& sErr) {
  // On success the caller holds the instance's single use and has to end it with `BumpAndUnlock`.
  // That use also keeps the raw pointer valid once the map lock is released, because the clean-up
  // removes an instance only if it can take the use itself.
  nCode = 0;
  pInst = nullptr;
  err = TavTErr_None;
  sErr.Empty();
  FileSysInstance* p = nullptr;
  bool bBusy = false;
  {
    const CStr sTag = CStr("QzFileService-") + pszOp;
    QzCritSecLock hold(m_mapLock, sTag.GetRawString());
    auto it = m_map.find(Key(sHandle));
    if (it != m_map.end()) {
      p = it->second.get();
      // The count decides who gets the instance: from 0 it becomes 1 and the call goes on; from 1
      // it becomes 2, is put back to 1 and the call is refused. The count is atomic because
      // `BumpAndUnlock` lowers it without the map lock.
      if (p->nUse.fetch_add(1) + 1 >= 2) {
        p->nUse.fetch_sub(1);
        bBusy = true;
      }
    }
  }
  if (p == nullptr)
    return Fail(nCode, -32603, err, TavErrType(14), sErr,
                "no File System instance for given filesys_handle");
  if (bBusy) return Fail(nCode, -32603, err, TavErrType(12), sErr, "File System instance is busy");
  if (p->pFs == nullptr) {
    // The use was taken above, so it has to be given back before failing, or the handle would
    // answer busy from then on.
    p->nUse.fetch_sub(1);
    return Fail(nCode, -32603, err, TavErrType(14), sErr, "NULL FS in File System Instance");
  }
  pInst = p;
  return true;
}

void QzFileService::LogMessage(const CStr& s) {
  if (m_pCallbacks != nullptr) m_pCallbacks->cbLog(2, "QzFileServer: " + s, nullptr);
}

// Works in three steps: collect the expired handles, take each free instance out of the map, then
// shut the taken ones down. The last step runs without the map lock, so a slow disconnect does not
// hold up calls on other handles.
void QzFileService::_CleanUpIdleFileSystems() {
  const time_t tNow = Now();
  std::vector<std::string> handles;
  {
    QzCritSecLock hold(m_mapLock, "CleanUpIdleFileSystems-1");
    // An instance last used at second 1000 has expiry 1300: it stays at 1299 and is collected at
    // 1300. An expiry of 0, as set by DisconnectFS, is always due.
    for (auto& [k, v] : m_map)
      if (v->tExpiry.load() <= tNow) handles.push_back(k);
  }
  std::vector<std::pair<std::string, std::unique_ptr<FileSysInstance>>> taken;
  for (const std::string& h : handles) {
    QzCritSecLock hold(m_mapLock, "CleanUpIdleFileSystems-2");
    auto it = m_map.find(h);
    // The lock was released since the handles were collected, so another thread may have removed
    // this entry already.
    if (it == m_map.end()) continue;
    // Raising the count from 0 to 1 claims the instance. Any other outcome means a call is using
    // it, so the count is restored and the entry stays for a later clean-up. A claimed instance
    // keeps its count, as nobody can find it once it has left the map.
    if (it->second->nUse.fetch_add(1) + 1 == 1) {
      taken.emplace_back(h, std::move(it->second));
      m_map.erase(it);
    } else {
      it->second->nUse.fetch_sub(1);
    }
  }
  for (auto& [h, p] : taken) {
    CStr sLine;
    if (p->pFs != nullptr) {
      sLine.Format("clean up idle file system %s (%s)\n", h.c_str(),
                   p->pFs->GetUrl(CStr()).GetRawString());
      // Shuts the file system down explicitly; the object itself is deleted when `taken` goes out
      // of scope at the end of the method.
      p->pFs->InitFS(false);
    } else {
      sLine.Format("clean up idle file system %s(null)\n", h.c_str());
    }
    LogMessage(sLine);
  }
}

// The folder limit is asked only if the kind limit passes, so the error comes from the first limit
// that refuses. No JSON-RPC code is set here, and callers return with the one they had.
bool QzFileService::CheckUrl(const CStr& sUrl, TavTermErr& err, CStr& sErr) const {
  return m_limiter.IsAllowed(sUrl, err, sErr) && m_limiter.IsFolderAllowed(sUrl, err, sErr);
}

// --- Methods without an instance --------------------------------------------------

void QzFileService::ListFileSystems(ListFileSystemsParams& p, ListFileSystemsResult& r) {
  // These receive the limiter's refusal and are then discarded: a disabled file system is left out
  // of the list and is not an error. With a URL given, the answer has one entry or none.
  TavTermErr err;
  CStr sErr;
  if (!p.m_sUrl.IsEmpty()) {
    QzFileSys* pProto = FileSysLib::GetFsInfoByUrl(p.m_sUrl);
    if (pProto != nullptr && m_limiter.IsAllowed(p.m_sUrl, err, sErr))
      r.AddFileSystem(m_sIconPrefix, pProto);
    return;
  }
  const int n = FileSysLib::GetCount();
  for (int i = 0; i < n; i++) {
    QzFileSys* pProto = FileSysLib::GetFsInfoByIdx(static_cast<unsigned int>(i));
    if (pProto != nullptr && m_limiter.IsAllowed(pProto->GetPrefix(), err, sErr))
      r.AddFileSystem(m_sIconPrefix, pProto);
  }
}

bool QzFileService::ListServers(ListServersParams& p, ListServersResult& r, int32_t& nCode,
                                TavTermErr& err, CStr& sErr) {
  nCode = 0;
  // The secrets have to be in the garbled form before the connection is copied into `coords`
  // below, since the file system works from that copy.
  if (!m_enc.DecryptInConn(p.m_conn, nCode, err, sErr)) {
    sErr = "conn: " + sErr;
    return false;
  }
  if (!CheckUrl(p.m_conn.m_sUrlA, err, sErr)) return false;
  std::unique_ptr<QzFileSys> pFs(FileSysLib::CreateByUrl(p.m_conn.m_sUrlA));
  if (!pFs) {
    CStr s;
    s.Format("no file system for URL '%s'", p.m_conn.m_sUrlA.GetRawString());
    return Fail(nCode, 0, err, TavTErr_Failure, sErr, s);
  }
  QzFolderCoords coords;
  coords.conn = p.m_conn;
  coords.conn.m_nonper.m_bListAll = p.m_bListAll;
  if (!pFs->ListServers(coords, r.m_servers, &g_callback, err, sErr)) return false;
  // The connection is taken back from the file system after the listing, not from the request, so
  // the caller gets it as the file system left it. It then has to be encrypted before it goes out.
  r.m_outConn = pFs->m_Coords.conn;
  if (!m_enc.EncryptOutConn(r.m_outConn, nCode, err, sErr)) {
    sErr = "encrypting out conn: " + sErr;
    return false;
  }
  // The loop has no step of its own because `GetNext` moves `pos` on. Each server is encrypted in
  // place, and one failure fails the whole call.
  for (__POSITION* pos = r.m_servers.GetHeadPosition(); pos != nullptr;) {
    if (!m_enc.EncryptOutConn(r.m_servers.GetNext(pos), nCode, err, sErr)) {
      sErr = "encrypting server: " + sErr;
      return false;
    }
  }
  return true;
}

// The file system object lives for this one call. Nothing is stored here for
// CompleteTwoFactorAuth, which builds its own object, so the caller has to send the connection and
// channel again together with the code.
bool QzFileService::StartTwoFactorAuth(TwoFactorAuthParams& p, StartTwoFactorAuthResult& r,
                                       int32_t& nCode, TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty conn.sUrlA");
  if (!CheckUrl(p.m_conn.m_sUrlA, err, sErr)) return false;
  if (p.m_conn.m_sUserIdA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty conn.sUserIdA");
  if (!m_enc.DecryptInConn(p.m_conn, nCode, err, sErr)) {
    sErr = "conn: " + sErr;
    return false;
  }
  std::unique_ptr<QzFileSys> pFs(FileSysLib::CreateByUrl(p.m_conn.m_sUrlA));
  if (!pFs) {
    CStr s;
    s.Format("no file system for given URL %s", p.m_conn.m_sUrlA.GetRawString());
    return Fail(nCode, 0, err, TavTErr_Failure, sErr, s);
  }
  return pFs->StartTwoFactorAuth(p.m_conn, p.m_sChannel, r.m_sPrompt, r.m_sExtraInfo, m_pCallbacks,
                                 err, sErr);
}

bool QzFileService::CompleteTwoFactorAuth(TwoFactorAuthParams& p, int32_t& nCode, TavTermErr& err,
                                          CStr& sErr) {
  nCode = 0;
  if (p.m_conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty conn.sUrlA");
  if (!CheckUrl(p.m_conn.m_sUrlA, err, sErr)) return false;
  if (p.m_conn.m_sUserIdA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty conn.sUserIdA");
  // An empty code is refused before any decryption or file system work. Code -32602 is JSON-RPC's
  // "invalid params".
  if (p.m_sCode.IsEmpty()) return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty code");
  if (!m_enc.DecryptInConn(p.m_conn, nCode, err, sErr)) {
    sErr = "conn: " + sErr;
    return false;
  }
  std::unique_ptr<QzFileSys> pFs(FileSysLib::CreateByUrl(p.m_conn.m_sUrlA));
  if (!pFs) {
    CStr s;
    s.Format("no file system for given URL %s", p.m_conn.m_sUrlA.GetRawString());
    return Fail(nCode, 0, err, TavTErr_Failure, sErr, s);
  }
  return pFs->CompleteTwoFactorAuth(p.m_conn, p.m_sChannel, p.m_sCode, m_pCallbacks, err, sErr);
}

// Reserves a map entry under a new handle, connects without the map lock, then deposits the file
// system in the entry. Each failure after the reservation has to erase the entry, or it would use
// up one of the 40 places for good.
bool QzFileService::ConnectFS(ConnectFSParams& p, ConnectFSResult& r, int32_t& nCode,
                              TavTermErr& err, CStr& sErr) {
  nCode = 0;
  QzConnectInfo& conn = p.m_coords.conn;
  // The URL as the connect will see it (no trailing separator), checked
  // against both limits before anything is connected.
  QzRemoveTailOfficalUrlSep(conn.m_sUrlA);
  if (!CheckUrl(conn.m_sUrlA, err, sErr)) return false;
  if (!m_enc.DecryptInConn(conn, nCode, err, sErr)) {
    sErr = "folder_coords.conn: " + sErr;
    return false;
  }
  if (!m_enc.DecryptInFolderOpts(p.m_coords.opts, nCode, err, sErr)) {
    sErr = "folder_coords.opts: " + sErr;
    return false;
  }
  // Expired instances go first, so that they do not count against the maximum checked below.
  _CleanUpIdleFileSystems();
  CStr sHandle;
  TavGenerateNonce("QzFileService", sHandle);
  {
    QzCritSecLock hold(m_mapLock, "ConnectFS-1");
    // With 39 entries the new one is accepted as the 40th; with 40 the call fails. The check and
    // the insert share one lock, so parallel connects cannot exceed the maximum together.
    if (m_map.size() >= static_cast<size_t>(kMaxInstances))
      return Fail(nCode, 0, err, TavErrType(12), sErr,
                  "maximum number of File System Instances reached");
    auto p2 = std::make_unique<FileSysInstance>();
    p2->pOwner = this;
    p2->tExpiry = Now() + kIdleSeconds;
    // The reserved entry starts in use. A clean-up therefore skips it even if connecting outlasts
    // the 300 seconds, and a call with its handle would be told busy.
    p2->nUse = 1;
    m_map[Key(sHandle)] = std::move(p2);
  }
  TAV::CTavAutoPtr<QzFileSys> pFs;
  if (!QzExpandConnectFS(pFs, p.m_coords, &g_callback, err, sErr)) {
    QzCritSecLock hold(m_mapLock, "ConnectFS-2");
    m_map.erase(Key(sHandle));
    return false;
  }
  r.m_sHandle = sHandle;
  r.m_desc.FillDescription(true, m_sIconPrefix, pFs);
  if (pFs->GetBool(QzFileSys::eFsProps(130))) r.m_sHomePath = pFs->m_sServerHomeA;
  if (p.m_bRequestFreeSpace && pFs->GetBool(QzFileSys::eFsProps(30))) {
    auto* pFree = new GetFreeDiskSpaceResult;
    r.m_pFreeSpace.Attach(pFree);
    TavTermErr e2;
    CStr s2;
    // Free space is an extra: on failure the record is dropped and the connect still succeeds.
    // Kind 3 is the exception, which shuts the file system down, erases the entry and fails the
    // call with that error.
    if (!pFs->GetFreeDiskSpace(CStr(), pFree->m_nFree, pFree->m_nTotal, pFree->m_nAvailable, e2,
                               s2)) {
      r.m_pFreeSpace.Free();
      if (e2.m_eErr == TavErrType(3)) {
        pFs->InitFS(false);
        QzCritSecLock hold(m_mapLock, "ConnectFS-3");
        m_map.erase(Key(sHandle));
        err = e2;
        sErr = s2;
        return false;
      }
    }
  }
  bool bFound = false;
  {
    QzCritSecLock hold(m_mapLock, "ConnectFS-4");
    auto it = m_map.find(Key(sHandle));
    if (it != m_map.end()) {
      bFound = true;
      // `Detach` passes ownership to the instance. If the entry were missing, the local holder
      // would still own the file system and free it on return.
      it->second->pFs = pFs.Detach();
      it->second->tExpiry = Now() + kIdleSeconds;
      it->second->nUse.fetch_sub(1);
    }
  }
  if (!bFound)
    return Fail(nCode, 0, err, TavTErr_Failure, sErr, "failed to deposit File System Instance");
  LogMessage("created new file system " + sHandle + " (" + conn.m_sUrlA + ")\n");
  return true;
}

// Nothing is deleted here directly. A free instance gets expiry 0, and the clean-up at the end
// takes it out together with others that are due. A busy one is left connected and the call fails
// with kind 12.
bool QzFileService::DisconnectFS(DisconnectFSParams& p, int32_t& nCode, TavTermErr& err,
                                 CStr& sErr) {
  nCode = 0;
  if (p.m_sHandle.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "missing filesys_handle");
  bool bFound = false, bBusy = false;
  {
    QzCritSecLock hold(m_mapLock, "DisconnectFS");
    auto it = m_map.find(Key(p.m_sHandle));
    if (it != m_map.end()) {
      bFound = true;
      if (it->second->nUse.fetch_add(1) + 1 == 1)
        it->second->tExpiry = 0;
      else
        bBusy = true;
      // Given back in both cases: the clean-up can claim the instance only from a count of 0, and
      // a busy one must return to the count its user holds.
      it->second->nUse.fetch_sub(1);
    }
  }
  if (!bFound)
    return Fail(nCode, 0, err, TavErrType(14), sErr,
                "no File System instance for given filesys_handle");
  if (bBusy) return Fail(nCode, 0, err, TavErrType(12), sErr, "File System instance is busy");
  _CleanUpIdleFileSystems();
  return true;
}
