// cache-file-sys-names.cpp: the name operations of a cache front (delete,
// make, move, links, attributes, times, owners, ACLs, extended attributes,
// length by name) and the stream operations it does not offer
// (cache-file-sys.h). Each sends the change to the remote file system
// first and patches the cached tree with the records that come back; a
// failed change invalidates what the cache knew of the item.
#include "backends/cache/cache-diagnose-hook.h"
#include "backends/cache/cache-file-sys.h"
#include "portable/sys/tav-tick.h"
#include "qztp/qztp-transport.h"

using CStr = TAV::CStringT<char>;

namespace {
constexpr int kItem = 1, kParents = 2;

// The open of a create: "create new" (the file must not exist), read
// access, with the sharing bits every open of the cache sends.
constexpr int kCreateMode = 516;
constexpr int kCreateWireMode = kCreateMode | 0x700;
// The descriptor of the pipelined create, in this front's own session: no
// mounter descriptor takes it (they count up; all ones means none), and
// every create uses it again, so that the protocol file system's record
// of it is replaced rather than added to.
constexpr uint64_t kCreateDescr = ~0ULL - 1;

bool Filled(const CFileInfo& fi) {
  return !fi.sNameA.IsEmpty() || fi.size != -1 || fi.tMod_s != 0 || fi.tCre_s != 0;
}

// Kinds after which the server may or may not have seen a request.
bool TransportKind(const TavTermErr& err) {
  const int n = static_cast<int>(err.m_eErr);
  return n == 4 || n == 12 || n == 13 || n == 14;
}

// A connection that may have two requests on its way: a direct one.
bool MayPipeline(QzFileSys* remote) {
  auto* pTransport = dynamic_cast<QztpTransport*>(remote);
  if (pTransport == nullptr || cacheConveyorDepth() < 2) return false;
  bool bDirect = false, bCanMultiplex = false, bBusyTunnel = false;
  pTransport->GetFSSpecs(bDirect, bCanMultiplex, bBusyTunnel);
  return !bBusyTunnel;
}
}  // namespace

bool CCacheFileSys::CreateEmptyFile(uint64_t nHandle, const CStr& sPath, TavTermErr& err,
                                    CStr& sErr) {
  if (!cacheOff() && m_remoteFileSys != nullptr) {
    bool bFinal = false;
    const bool bOk = createPipelined(GetCachePathNorm(sPath), bFinal, err, sErr);
    if (bOk || bFinal) return bOk;
    err = TavTErr_None;
    sErr.Empty();
  }
  CFileInfo info;
  if (!OpenFile(nHandle, sPath, kCreateMode, info, err, sErr)) return false;
  return CloseFile(nHandle, err, sErr);
}

// Only for a path the cache holds nothing of (no cached file in memory or
// on disk: nothing of an older file there to drop). A refusal by the
// server (the file exists, no right, or a lost session, after which the
// server made nothing) leaves the answer to the plain form, whose verbs
// restore the session; after a transport failure the server may have
// made the file, and the failure stands, as a failed plain verb's does.
bool CCacheFileSys::createPipelined(const CStr& path, bool& final, TavTermErr& err, CStr& text) {
  final = false;
  if (!MayPipeline(m_remoteFileSys) || !cacheCheckRemotePath(path, err, text)) return false;
  {
    CCacheFileDataAutoRelease holder;
    int nCount = 0;
    if (m_data->cacheFileDataWithPath(path, holder, nCount, false) != nullptr) return false;
  }
  if (m_data->isFileCachePresent(path)) return false;
  CWriteBehindLock wbHold;
  m_data->m_writeBehind.writeBehindCloseAndLock(path, false, wbHold, nullptr, "CreateEmptyFile");
  QzFileSys* fs = m_remoteFileSys;
  const uint32_t t0 = getTickCountInMilliSec();
  if (!fs->OpenFileReqEx(kCreateDescr, path, kCreateWireMode, kItem | kParents, err, text))
    return false;  // not sent: the plain form tries
  TavTermErr eClose;
  CStr sClose;
  const bool bCloseSent = fs->CloseFileReqEx(kCreateDescr, path, kItem, eClose, sClose);
  CFileInfo item, folder, closed;
  const bool bOpened = fs->OpenFileRespEx(kItem | kParents, item, folder, err, text);
  const bool bClosed = bCloseSent && fs->CloseFileRespEx(kItem, closed, eClose, sClose);
  remoteTimed(t0);
  if (!bOpened) {
    cacheInvalidateItem(path, true);
    final = TransportKind(err);
    return false;
  }
  final = true;
  if (!bClosed) {
    cacheInvalidateItem(path, true);
    err = eClose;
    text = "cannot close the new file " + path + ": " + sClose;
    return false;
  }
  noteCreated(path, item, folder, closed);
  return true;
}

// The cached tree learns the new file as an open that made it and its
// close would have told it.
void CCacheFileSys::noteCreated(const CStr& path, const CFileInfo& item, const CFileInfo& folder,
                                const CFileInfo& closed) {
  m_data->cacheUpdateItem(path, &item);
  m_data->cacheCreateItem(path, Filled(item) ? &item : nullptr, Filled(folder) ? &folder : nullptr);
  if (Filled(item) && Filled(folder) && item.IsFileNotLink() && item.size == 0)
    m_data->noteMadeHere(path);
  cachediag::openFile(m_diagnose, path);
  if (Filled(closed)) m_data->cacheUpdateItem(path, &closed);
  cachediag::closeFile(m_diagnose, path);
}

bool CCacheFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->DeleteFile(sPath, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::DeleteFile can not delete file in cache only thread", err, sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  CReadAheadLock raHold;
  m_data->m_readAhead.readAheadCloseAndLock(sNorm, false, raHold);
  CWriteBehindLock wbHold;
  m_data->m_writeBehind.writeBehindCloseAndLock(sNorm, false, wbHold, nullptr, "DeleteFile");
  CCacheFileDataAutoRelease holder;
  int nCount = 0;
  CCacheFileData* p = m_data->cacheFileDataWithPath(sNorm, holder, nCount, true);
  {
    // An open file keeps its blocks for its descriptors until its last
    // close; what it still writes is not sent.
    QzCritSecLock fl(p->m_file_cs, "DeleteFile");
    if (p->m_openCounter > 0) p->m_deletedWhileOpen = true;
  }
  CFileInfo folder;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->DeleteFileEx(sNorm, kParents, folder, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    QzCritSecLock fl(p->m_file_cs, "DeleteFile");
    p->m_deletedWhileOpen = false;
    fl.Unlock("DeleteFile");
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  holder.Set(nullptr);
  m_data->removeCacheFileDataWithPath(sNorm, false, true, "DeleteFile");
  cacheRemoveItem(sNorm, &folder);
  return true;
}

bool CCacheFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->MakeFolder(sPath, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::MakeFolder can not make folder in cache only thread", err, sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  CFileInfo item, folder;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->MakeFolderEx(sNorm, kItem | kParents, item, folder, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  m_data->cacheCreateItem(sNorm, &item, &folder);
  cacheSetBundle(sNorm, true);
  return true;
}

bool CCacheFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->DeleteFolder(sPath, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::DeleteFolder can not delete folder in cache only thread", err,
                  sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  CReadAheadLock raHold;
  m_data->m_readAhead.readAheadCloseAndLock(sNorm, true, raHold);
  CWriteBehindLock wbHold;
  m_data->m_writeBehind.writeBehindCloseAndLock(sNorm, true, wbHold, nullptr, "DeleteFolder");
  CFileInfo folder;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->DeleteFolderEx(sNorm, kParents, folder, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  m_data->removeCacheFolder(sNorm, err, sErr);
  cacheRemoveItem(sNorm, &folder);
  cacheSetBundle(sNorm, false);
  return true;
}

bool CCacheFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->MoveFile(sFrom, sTo, err, sErr);
  return MoveOpenedFile(GetCachePathNorm(sFrom), GetCachePathNorm(sTo), err, sErr);
}

bool CCacheFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->MoveFolder(sFrom, sTo, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::MoveFolder can not move folder in cache only thread\n", err, sErr);
  }
  const CStr sSrc = GetCachePathNorm(sFrom), sDst = GetCachePathNorm(sTo);
  CReadAheadLock raSrc, raDst;
  m_data->m_readAhead.readAheadCloseAndLock(sSrc, true, raSrc);
  m_data->m_readAhead.readAheadCloseAndLock(sDst, true, raDst);
  CWriteBehindLock wbSrc, wbDst;
  m_data->m_writeBehind.writeBehindCloseAndLock(sSrc, true, wbSrc, nullptr, "MoveFolder");
  m_data->m_writeBehind.writeBehindCloseAndLock(sDst, true, wbDst, nullptr, "MoveFolder");
  CFileInfo item, srcFolder, dstFolder;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->MoveFolderEx(sSrc, sDst, kItem | kParents, item, srcFolder,
                                                 dstFolder, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    cacheInvalidateItem(sSrc, true);
    cacheInvalidateItem(sDst, true);
    return false;
  }
  TavTermErr e2;
  CStr s2;
  if (!m_data->moveCacheFolder(sSrc, sDst, e2, s2)) m_data->reportError(e2, s2);
  m_data->keepMovedRecord(sSrc, item);
  cacheRemoveItem(sSrc, &srcFolder);
  cacheRemoveItem(sDst, &dstFolder);
  m_data->cacheCreateItem(sDst, &item, &dstFolder);
  cacheSetBundle(sSrc, false);
  cacheSetBundle(sDst, true);
  return true;
}

bool CCacheFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                               CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->CreateLink(sLinkPath, sTarget, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::CreateLink can not create link in cache only thread", err, sErr);
  }
  const CStr sNorm = GetCachePathNorm(sLinkPath);
  CFileInfo item, folder;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk =
      m_remoteFileSys->CreateLinkEx(sNorm, sTarget, kItem | kParents, item, folder, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  m_data->cacheCreateItem(sNorm, &item, &folder);
  return true;
}

bool CCacheFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->DeleteLink(sPath, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::DeleteLink can not delete link in cache only thread\n", err, sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  CFileInfo folder;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->DeleteLinkEx(sNorm, kParents, folder, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  cacheRemoveItem(sNorm, &folder);
  return true;
}

bool CCacheFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                                CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->GetLinkInfo(sPath, sTarget, bDrillDown, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::GetLinkInfo can not get link info in cache only thread", err,
                  sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  {
    QzCritSecLock treeLock(m_data->m_tree_cs, "GetLinkInfo", false);
    CFileInfo info;
    if (GetInfoInternal(sNorm, &info, nullptr, treeLock, err, sErr) &&
        !info.sLinkTarget.IsEmpty()) {
      sTarget = info.sLinkTarget;
      bDrillDown = info.bLinkTargetNotPath;
      return true;
    }
  }
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->GetLinkInfo(sNorm, sTarget, bDrillDown, err, sErr);
  remoteTimed(t0);
  return bOk;
}

bool CCacheFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                      CStr& sErr) {
  if (m_remoteFileSys == nullptr) {
    return refuse(
        "CacheFileSys::GetLinkTargetInfo can not get link target info in cache only thread", err,
        sErr);
  }
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->GetLinkTargetInfo(sPath, info, err, sErr);
  if (m_data != nullptr) remoteTimed(t0);
  return bOk;
}

bool CCacheFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err,
                                  CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetAttributes(sPath, dwAttrs, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetAttributes can not set attributes in cache only thread", err,
                  sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  // Unsent writes of the file are closed on the remote first, so that the
  // change lands on the file's final state.
  CWriteBehindLock hold;
  m_data->m_writeBehind.writeBehindCloseAndLock(sNorm, false, hold, nullptr, "SetAttributes");
  CFileInfo info;
  if (!GetInfo(sNorm, info, err, sErr)) return err == TavTerr_NotFound;
  const bool bOld = info.dwBitAttrs & QzAttr_UnixBits, bNew = dwAttrs & QzAttr_UnixBits;
  const uint32_t nMask = bOld && bNew ? 0x50000FFF : (bOld != bNew ? 0x50000000 : 0x50002027);
  if (((info.dwBitAttrs ^ dwAttrs) & nMask) != 0) {
    const uint32_t t0 = getTickCountInMilliSec();
    const bool bOk = m_remoteFileSys->SetAttributes(sNorm, dwAttrs, err, sErr);
    remoteTimed(t0);
    if (!bOk) {
      cacheInvalidateItem(sNorm, true);
      return false;
    }
  }
  QzCritSecLock lock(m_data->m_tree_cs, "SetAttributes");
  CStr sParent, sName;
  itemAndFolderFromPath(sNorm, sParent, sName);
  CCacheFolder* pParent = m_data->cacheForFolderIfExist(true, true, sParent, err, sErr);
  CFileInfo* pEntry = pParent ? pParent->item(sName) : nullptr;
  if (pEntry != nullptr) pEntry->dwBitAttrs = dwAttrs;
  return true;
}

bool CCacheFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                   CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetFileModTime(sPath, tMod, tCre, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetFileModTime can not set the time in cache only thread", err,
                  sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  CWriteBehindLock hold;
  m_data->m_writeBehind.writeBehindCloseAndLock(sNorm, false, hold, nullptr, "SetFileModTime");
  CStr sFolder, sName;
  itemAndFolderFromPath(sNorm, sFolder, sName);
  uint32_t tOld = 0;
  int64_t nOldSize = -1;
  {
    QzCritSecLock treeLock(m_data->m_tree_cs, "SetFileModTime", false);
    CCacheFolder* pFolder = nullptr;
    bool bListed = false;
    if (!cacheFolder(sFolder, true, "", &pFolder, treeLock, bListed, err, sErr)) return false;
    CFileInfo* pEntry = pFolder->item(sName);
    if (pEntry == nullptr) {
      err = TavTErr_Failure;
      sErr.Format("SetFileModTime: item %s not found", sNorm.GetRawString());
      return false;
    }
    if ((tMod == 0 || tMod == pEntry->tMod_s) && (tCre == 0 || tCre == pEntry->tCre_s)) return true;
    tOld = pEntry->tMod_s;
    nOldSize = pEntry->size;
    if (tMod != 0) pEntry->tMod_s = tMod;
    if (tCre != 0) pEntry->tCre_s = tCre;
  }
  bool bOpen = false;
  {
    CCacheFileDataAutoRelease holder;
    int nCount = 0;
    CCacheFileData* p = m_data->cacheFileDataWithPath(sNorm, holder, nCount, false);
    if (p != nullptr) {
      QzCritSecLock fl(p->m_file_cs, "SetFileModTime open");
      bOpen = p->m_openCounter > 0;
    }
  }
  if (nOldSize >= 0 && !bOpen && m_data->isFileCachePresent(sNorm)) {
    // The blocks of a closed file's cache stay under the new time only
    // when they are of the version the server holds: its record is asked
    // for, not taken from the listing, which still shows our own last
    // write when another client changed the file since (to the same size
    // too).
    CFileInfo now;
    TavTermErr eNow;
    CStr sNow;
    const uint32_t t1 = getTickCountInMilliSec();
    const bool bNow = m_remoteFileSys->GetInfo(sNorm, now, eNow, sNow);
    remoteTimed(t1);
    tOld = bNow && now.IsFileNotLink() ? now.tMod_s : 0;
    nOldSize = bNow ? now.size : -1;
  }
  CFileInfo item;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->SetFileModTimeEx(sNorm, tMod, tCre, kItem, item, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  m_data->cacheUpdateItem(sNorm, &item);
  if (item.tMod_s != 0) retimeCachedFile(sNorm, tOld, nOldSize, tMod != 0 ? tMod : tOld, item);
  return true;
}

// A change of the time alone leaves the content the cache holds the
// server's: its record takes the new time, or the next open would take the
// blocks for another version and fetch them again. A cache nobody has open
// is opened without a descriptor for its table, which is saved with the new
// time on the close; a table of another version than the one before the
// change (or of another size) is dropped by that open, as any open would.
// The table takes the new time only when the server's record after the
// set shows the time we set (`tSet`): a later change by another client
// shows its own.
void CCacheFileSys::retimeCachedFile(const CStr& sNorm, uint32_t tOld, int64_t nOldSize,
                                     uint32_t tSet, const CFileInfo& item) {
  CCacheFileDataAutoRelease holder;
  int nCount = 0;
  CCacheFileData* p = m_data->cacheFileDataWithPath(sNorm, holder, nCount, true);
  if (p == nullptr) return;
  QzCritSecLock fl(p->m_file_cs, "SetFileModTime");
  if (p->m_openCounter > 0) {
    p->m_modTime = item.tMod_s;
    return;
  }
  if (nOldSize < 0 || tOld == 0 || tOld == 0xFFFFFFFF || item.size != nOldSize ||
      item.tMod_s != tSet) {
    return;
  }
  TavTermErr err;
  CStr sErr;
  if (!p->openCacheFile(m_data, m_diagnose, nOldSize, tOld, sNorm, false, false, err, sErr)) return;
  if (p->countDirtyBlocks() == 0 && p->m_fileSize == item.size) p->m_modTime = item.tMod_s;
  if (!p->closeCacheFile(false, "set time", err, sErr))
    cacheLog(m_pCallbacks, kCacheLogError, "cannot keep the time of %s in the cache: %s",
             sNorm.GetRawString(), sErr.GetRawString());
}

bool CCacheFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre,
                                     TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetFolderModTime(sPath, tMod, tCre, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetFolderModTime can not set the time in cache only thread", err,
                  sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->SetFolderModTime(sNorm, tMod, tCre, err, sErr);
  remoteTimed(t0);
  cacheInvalidateItem(sNorm, true);
  return bOk;
}

bool CCacheFileSys::SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err,
                                 CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetFileOwner(sPath, sOwner, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetFileOwner can not in cache only thread\n", err, sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  CWriteBehindLock hold;
  m_data->m_writeBehind.writeBehindCloseAndLock(sNorm, false, hold, nullptr, "SetFileOwner");
  CFileInfo info;
  {
    QzCritSecLock treeLock(m_data->m_tree_cs, "SetFileOwner", false);
    if (!GetInfoInternal(sNorm, &info, nullptr, treeLock, err, sErr)) {
      if (err == TavTerr_NotFound) {
        err = TavTErr_Failure;
        sErr.Format("SetFileOwner for item %s not found", sNorm.GetRawString());
      }
      return false;
    }
  }
  auto split = [](const CStr& s, CStr& user, CStr& group) {
    const int n = s.Find(':');
    user = n < 0 ? s : s.Left(n);
    group = n < 0 ? CStr() : s.Mid(n + 1);
  };
  CStr sOldUser, sOldGroup, sUser, sGroup;
  split(info.sOwner, sOldUser, sOldGroup);
  split(sOwner, sUser, sGroup);
  CStr sMerged;
  sMerged.Format("%s:%s", (sUser.IsEmpty() ? sOldUser : sUser).GetRawString(),
                 (sGroup.IsEmpty() ? sOldGroup : sGroup).GetRawString());
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->SetFileOwner(sNorm, sMerged, err, sErr);
  remoteTimed(t0);
  cacheInvalidateItem(sNorm, true);
  return bOk;
}

bool CCacheFileSys::GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->GetFileACL(sPath, sAcl, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::GetSecurityDescr can not in cache only thread\n", err, sErr);
  }
  QzCritSecLock treeLock(m_data->m_tree_cs, "GetFileACL", false);
  CFileInfo info;
  if (!GetInfoInternal(GetCachePathNorm(sPath), &info, nullptr, treeLock, err, sErr)) {
    if (err == TavTerr_NotFound) {
      err = TavTErr_Failure;
      sErr.Format("GetFileACL: item %s not found", sPath.GetRawString());
    }
    return false;
  }
  sAcl = info.sAcl;
  return true;
}

bool CCacheFileSys::SetFileACL(const CStr&, const CStr&, TavTermErr&, CStr&) { return true; }

bool CCacheFileSys::GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs,
                                     TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->GetExtendedAttrs(sPath, attrs, err, sErr);
  const CStr sNorm = GetCachePathNorm(sPath);
  if (sNorm.IsEmpty()) return true;
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::GetExtendedAttrs can not in cache only thread\n", err, sErr);
  }
  {
    QzCritSecLock treeLock(m_data->m_tree_cs, "GetExtendedAttrs", false);
    if (!GetInfoInternal(sNorm, nullptr, nullptr, treeLock, err, sErr)) {
      err = TavTErr_Failure;
      sErr.Format("Get extended attributes for item %s not found", sNorm.GetRawString());
      return false;
    }
  }
  CStr sRemote;
  if (!m_remoteFileSys->GetExtendedAttrs(sNorm, attrs, err, sRemote)) {
    err = TavTErr_Failure;
    sErr.Format("CacheFileSys::GetExtendedAttrs error: %s", sRemote.GetRawString());
    return false;
  }
  return true;
}

bool CCacheFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                     TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetExtendedAttrs(sPath, attrs, err, sErr);
  const CStr sNorm = GetCachePathNorm(sPath);
  if (sNorm.IsEmpty()) return true;
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetExtendedAttrs can not in cache only thread\n", err, sErr);
  }
  CFileInfo item;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->SetExtendedAttrsEx(sNorm, attrs, kItem, item, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    TAV_SOFTASSERT(err != TavTErr_None);
    return false;
  }
  m_data->cacheUpdateItem(sNorm, &item);
  return true;
}

bool CCacheFileSys::SetFileLengthByName(const CStr& sPath, const uint64_t& nLength,
                                        const uint32_t& nValue, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetFileLengthByName(sPath, nLength, nValue, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetFileLengthByName can not set file length in cache only thread",
                  err, sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  // The workers' requests of the old content end before the length is
  // set (a read answered later would bring bytes the cut removed, a write
  // landing later would put them back), and they stay off the file.
  CReadAheadLock raHold;
  m_data->m_readAhead.readAheadCloseAndLock(sNorm, false, raHold);
  CWriteBehindLock hold;
  m_data->m_writeBehind.writeBehindCloseAndLock(sNorm, false, hold, nullptr, "SetFileLengthByName");
  CCacheFileDataAutoRelease holder;
  int nCount = 0;
  CCacheFileData* p = m_data->cacheFileDataWithPath(sNorm, holder, nCount, false);
  // A descriptor still open on the file sends its unsent blocks under the
  // file's lock: held across the remote call, no block written before the
  // cut reaches the server after it.
  QzAutoCriticalSection noFile{"SetFileLengthByName"};
  QzCritSecLock fl(p != nullptr ? p->m_file_cs : noFile, "SetFileLengthByName");
  CFileInfo item;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk =
      m_remoteFileSys->SetFileLengthByNameEx(sNorm, nLength, nValue, kItem, item, err, sErr);
  remoteTimed(t0);
  if (!bOk) {
    fl.Unlock("SetFileLengthByName");
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  if (p != nullptr) {
    // The length set by name is the file's now, also for a descriptor that
    // announced a longer one (ftruncate beyond its data) and is still open.
    p->m_virtualFileLength = -1;
    if (!p->allocateDiskSpace(static_cast<int64_t>(nLength), err, sErr) ||
        !p->setDiskFileLength(static_cast<int64_t>(nLength), err, sErr)) {
      return false;
    }
    p->m_remoteSize = static_cast<int64_t>(nLength);
    if (item.tMod_s != 0) p->m_modTime = item.tMod_s;
  }
  fl.Unlock("SetFileLengthByName");
  m_data->cacheUpdateItem(sNorm, &item);
  return true;
}

bool CCacheFileSys::DownloadThumb(const CStr& sPath, CStr& sThumb, uint32_t& n1, uint32_t& n2,
                                  uint32_t& n3, uint32_t& n4, TavTermErr& err, CStr& sErr) {
  if (m_remoteFileSys == nullptr) {
    err = TavTErr_Failure;
    sErr = "DownloadThumb m_remoteFileSys is empty";
    return false;
  }
  return m_remoteFileSys->DownloadThumb(sPath, sThumb, n1, n2, n3, n4, err, sErr);
}

namespace {
bool NotOffered(const char* text, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = text;
  TAV_SOFTASSERT(false);
  return false;
}
}  // namespace

bool CCacheFileSys::OpenUpload(const CStr&, const CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotOffered("OpenUpload not implemented", err, sErr);
}
bool CCacheFileSys::UploadBuf(const uint8_t*, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotOffered("UploadBuf not implemented", err, sErr);
}
bool CCacheFileSys::CloseUpload(bool, TavTermErr& err, CStr& sErr) {
  return NotOffered("not implemented", err, sErr);
}
bool CCacheFileSys::OpenDownload(const CStr&, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotOffered("not implemented", err, sErr);
}
bool CCacheFileSys::DownloadBuf(uint8_t*, uint32_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotOffered("not implemented", err, sErr);
}
bool CCacheFileSys::CloseDownload(bool, TavTermErr& err, CStr& sErr) {
  return NotOffered("CloseDownload not implemented", err, sErr);
}
