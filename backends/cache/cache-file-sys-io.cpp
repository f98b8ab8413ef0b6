// cache-file-sys-io.cpp: the descriptor operations of a cache front: open,
// read, write, flush, close, length and times of an open file, and the move
// of a file that may be open (cache-file-sys.h).
#include "backends/cache/cache-diagnose-hook.h"
#include "backends/cache/cache-file-sys.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
bool Filled(const CFileInfo& fi) {
  return !fi.sNameA.IsEmpty() || fi.size != -1 || fi.tMod_s != 0 || fi.tCre_s != 0;
}
constexpr int kOpenBits = 8 | 16 | 32 | 64;
}  // namespace

bool CCacheFileSys::OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                             TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->OpenFile(nHandle, sPath, nMode, info, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::OpenFile can not open file in cache only thread\n", err, sErr);
  }
  const CStr sNorm = GetCachePathNorm(sPath);
  if (!cacheCheckRemotePath(sNorm, err, sErr)) return false;
  CCacheFileDataAutoRelease holder;
  int nCount = 0;
  CCacheFileData* pData = m_data->cacheFileDataWithPath(sNorm, holder, nCount, true);
  info.Empty();
  info.size = 0;
  info.tMod_s = 0xFFFFFFFF;
  bool bNew = true;
  bool bLateWrite = false;  // a writer of a file made here a moment ago
  uint32_t nMadeTick = 0;
  if (nMode & kOpenBits) {
    QzCritSecLock treeLock(m_data->m_tree_cs, "OpenFile", false);
    CFileInfo found;
    if (GetInfoInternal(sNorm, &found, nullptr, treeLock, err, sErr)) {
      if (found.IsLink()) {
        err = TavTErr_AccessDenied;
        sErr.Format("link %s cannot be opened", sNorm.GetRawString());
        return false;
      }
      info = found;
      bNew = (nMode & (32 | 64)) != 0;
      bLateWrite = !bNew && (nMode & 3) != 0 && m_data->madeHereJustNow(sNorm, found, &nMadeTick);
    } else if (err != TavTerr_NotFound) {
      return false;
    } else if (nMode & (8 | 32)) {
      err = TavTErr_Failure;
      sErr.Format("file %s does not exist\n", sNorm.GetRawString());
      return false;
    }
  }
  // A new or truncated file: its old content must not come back.
  CReadAheadLock raHold;
  CWriteBehindLock wbHold;
  if (bNew && !truncateBeforeOpen(sNorm, pData, raHold, wbHold, err, sErr)) return false;
  TAV_SOFTASSERT(m_cacheFiles.Lookup(nHandle) == nullptr);
  dropDescriptor(nHandle);
  auto* pFile = new CCacheFile();
  m_cacheFiles[nHandle] = pFile;
  CFileInfo item, folder;
  bool bOpened = false;
  const int64_t nSize = bNew ? 0 : info.size;
  const uint32_t tMod = bNew ? 0xFFFFFFFF : info.tMod_s;
  const bool bOpenNow = (nMode & 3) != 0 && !bLateWrite;
  if (!pFile->openFile(pData, m_data, m_remoteFileSys, nHandle, nSize, tMod, sNorm, nMode, bNew,
                       bOpenNow, bOpened, &item, &folder, m_pCallbacks, m_diagnose, err, sErr)) {
    dropDescriptor(nHandle);
    cacheInvalidateItem(sNorm, true);
    return false;
  }
  if (bLateWrite && !bOpened) {
    // The creation a moment ago checked the file with the server: its
    // first writes need no check of their own (the file is opened there
    // when a read or a write-through needs it).
    QzCritSecLock fl(pData->m_file_cs, "OpenFile made here");
    if (pData->m_checkedTick == -1 &&
        getTickCountInMilliSec() - nMadeTick < CCacheFileSysData::kMadeHereMs) {
      pData->m_checkedTick = static_cast<int32_t>(nMadeTick);
    }
  }
  if (bNew) {
    // Without both records the folder's listing is dropped: it must never
    // go on showing the folder without the file just made.
    m_data->cacheUpdateItem(sNorm, &item);
    m_data->cacheCreateItem(sNorm, Filled(item) ? &item : nullptr,
                            Filled(folder) ? &folder : nullptr);
    if (bOpened && Filled(item) && Filled(folder) && item.IsFileNotLink() && item.size == 0)
      m_data->noteMadeHere(sNorm);
  } else if (Filled(item)) {
    m_data->cacheUpdateItem(sNorm, &item);
  }
  if (Filled(item)) info = item;
  cachediag::openFile(m_diagnose, sNorm);
  cacheScheduleSmallFilesOnOpen(*m_data, sNorm);
  return true;
}

bool CCacheFileSys::truncateBeforeOpen(const CStr& path, CCacheFileData* file,
                                       CReadAheadLock& raHold, CWriteBehindLock& wbHold,
                                       TavTermErr& err, CStr& text) {
  // The workers' requests of the old content end first (writes on their
  // way land before the truncation, never after it), and the workers stay
  // off the file until it is open. A file nobody has open has no reads
  // of the worker on their way (a new one most often).
  bool bInUse = false;
  {
    QzCritSecLock fl(file->m_file_cs, "OpenFile truncate");
    bInUse = file->m_openCounter > 0 || file->m_readAheadInUse != 0;
  }
  if (bInUse) m_data->m_readAhead.readAheadCloseAndLock(path, false, raHold);
  m_data->m_writeBehind.writeBehindCloseAndLock(path, false, wbHold, nullptr, "OpenFile");
  QzCritSecLock fl(file->m_file_cs, "OpenFile truncate");
  // Another descriptor still open (its close not handled yet) keeps the
  // file's cache: its blocks, unsent ones too, are cut with the file.
  if (file->m_openCounter <= 0 || file->m_deletedWhileOpen) return true;
  file->m_virtualFileLength = -1;
  file->m_haveBeenChanged = true;
  if (!file->allocateDiskSpace(0, err, text) || !file->setDiskFileLength(0, err, text)) {
    text = "cannot truncate the cache of " + path + ": " + text;
    return false;
  }
  return true;
}

bool CCacheFileSys::CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  bool bConflicted = false;
  return CloseFileNotingConflict(nHandle, bConflicted, err, sErr);
}

bool CCacheFileSys::KeepRefusingAfterConflict(uint64_t nHandle) {
  if (cacheOff() || m_remoteFileSys == nullptr) return false;
  CCacheFile* pFile = descriptor(nHandle);
  if (pFile == nullptr) return false;
  pFile->m_conflictBefore = true;
  return true;
}

bool CCacheFileSys::CloseFileNotingConflict(uint64_t nHandle, bool& conflicted, TavTermErr& err,
                                            CStr& sErr) {
  conflicted = false;
  if (cacheOff()) return m_remoteFileSys->CloseFile(nHandle, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::CloseFile can not close file in cache only thread\n", err, sErr);
  }
  CCacheFile* pFile = descriptor(nHandle);
  if (pFile == nullptr) return true;
  const CStr sPath = pFile->fileName();
  bool bRemoteClosed = false, bDeleted = false;
  CFileInfo item;
  item.Empty();
  const bool bOk = pFile->closeFile(bRemoteClosed, item, bDeleted, err, sErr);
  conflicted = pFile->sawConflict();
  dropDescriptor(nHandle);
  if (!bOk) {
    cacheInvalidateItem(sPath, true);
    return false;
  }
  if (Filled(item)) {
    m_data->cacheUpdateItem(sPath, &item);
    bDeleted = false;
  }
  cachediag::closeFile(m_diagnose, sPath);
  m_data->removeCacheFileDataWithPath(sPath, true, bDeleted, "close file");
  return true;
}

bool CCacheFileSys::FlushFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->FlushFile(nHandle, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::FlushFile can not flush file in cache only thread\n", err, sErr);
  }
  CCacheFile* pFile = descriptor(nHandle);
  if (pFile == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("flush file error: can find descriptor %lli\n", static_cast<long long>(nHandle));
    return false;
  }
  const bool bChanged = pFile->haveBeenChanged();
  CFileInfo item;
  item.Empty();
  bool bValid = false;
  const bool bOk = pFile->flushFile(item, bValid, err, sErr);
  if (bOk && bChanged && bValid) m_data->cacheUpdateItem(pFile->fileName(), &item);
  return bOk;
}

bool CCacheFileSys::ReadBufPosn(uint64_t nHandle, uint64_t nPosn, uint8_t* pBuf, uint32_t nSize,
                                uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  return ReadBufPosn(nHandle, nPosn, pBuf, nSize, nRead, 0, err, sErr);
}

bool CCacheFileSys::ReadBufPosn(uint64_t descr, uint64_t position, uint8_t* buf, uint32_t size,
                                uint32_t& read, int hint, TavTermErr& err, CStr& text) {
  if (cacheOff()) return m_remoteFileSys->ReadBufPosn(descr, position, buf, size, read, err, text);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::ReadBufPosn can not read file in cache only thread\n", err, text);
  }
  CCacheFile* pFile = descriptor(descr);
  if (pFile == nullptr) {
    err = TavTErr_Failure;
    text.Format("read file error: can find descriptor %llu\n", (unsigned long long)descr);
    return false;
  }
  read = 0;
  bool bFetched = false;
  CFileInfo item;
  item.Empty();
  if (!pFile->readFile(position, buf, size, read, bFetched, hint, &item, err, text)) {
    cacheInvalidateItem(pFile->fileName(), true);
    return false;
  }
  if (Filled(item)) m_data->cacheUpdateItem(pFile->fileName(), &item);
  return true;
}

bool CCacheFileSys::ReadBufPosnCached(uint64_t descr, uint64_t position, uint8_t* buf,
                                      uint32_t size, uint32_t& read, TavTermErr&, CStr&) {
  read = 0;
  if (cacheOff()) return true;
  CCacheFile* pFile = descriptor(descr);
  if (pFile != nullptr) pFile->readFileCached(position, buf, size, read);
  return true;
}

bool CCacheFileSys::WriteBufPosn(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                                 uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->WriteBufPosn(nHandle, nPosn, pData, nCount, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::WriteBufPosn can not write file in cache only thread\n", err,
                  sErr);
  }
  CCacheFile* pFile = descriptor(nHandle);
  if (pFile == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("write file error: can find descriptor %llu\n", (unsigned long long)nHandle);
    return false;
  }
  const CStr sPath = pFile->fileName();
  if (pFile->fileSize() < static_cast<int64_t>(nPosn)) {
    CWriteBehindLock hold;
    m_data->m_writeBehind.writeBehindCloseAndLock(sPath, false, hold, nullptr, "WriteFile");
    if (!pFile->applyVirtualFileLength(err, sErr)) {
      cacheInvalidateItem(sPath, true);
      return false;
    }
  }
  CFileInfo item;
  item.Empty();
  item.SetFile();
  bool bChanged = false;
  if (!pFile->writeFile(nPosn, pData, nCount, bChanged, &item, err, sErr)) {
    cacheInvalidateItem(sPath, true);
    return false;
  }
  if (Filled(item)) m_data->cacheUpdateItem(sPath, &item);
  return true;
}

bool CCacheFileSys::SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetFileLength(nHandle, nLength, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetFileLength can not write file in cache only thread\n", err,
                  sErr);
  }
  CCacheFile* pFile = descriptor(nHandle);
  if (pFile == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("set file length error: can find descriptor %llu\n", (unsigned long long)nHandle);
    return false;
  }
  const CStr sPath = pFile->fileName();
  bool bDone = false;
  if (!pFile->setFileLengthVirtual(static_cast<int64_t>(nLength), bDone, err, sErr)) {
    cacheInvalidateItem(sPath, true);
    return false;
  }
  if (!bDone) {
    // Reads of the worker answered after the cut would bring back bytes it
    // removed: they end first.
    CReadAheadLock raHold;
    m_data->m_readAhead.readAheadCloseAndLock(sPath, false, raHold);
    CWriteBehindLock hold;
    m_data->m_writeBehind.writeBehindCloseAndLock(sPath, false, hold, nullptr, "SetFileLength");
    if (!pFile->setFileLength(static_cast<int64_t>(nLength), err, sErr)) {
      cacheInvalidateItem(sPath, true);
      return false;
    }
  }
  cacheUpdateItemModTimeSize(sPath, 0xFFFFFFFF, static_cast<int64_t>(nLength));
  return true;
}

bool CCacheFileSys::SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                           TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->SetFileModTimeByHandle(nHandle, tMod, tCre, err, sErr);
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::SetFileModTimeByHandle can not set the time in cache only thread",
                  err, sErr);
  }
  CCacheFile* pFile = descriptor(nHandle);
  if (pFile == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("set file mod time error: cannot find descriptor %llu\n",
                (unsigned long long)nHandle);
    return false;
  }
  const CStr sPath = pFile->fileName();
  CWriteBehindLock hold;
  m_data->m_writeBehind.writeBehindCloseAndLock(sPath, false, hold, nullptr,
                                                "SetFileModTimeByHandle");
  CFileInfo item;
  item.Empty();
  if (!pFile->setFileModTime(tMod, tCre, item, err, sErr)) {
    cacheInvalidateItem(sPath, true);
    return false;
  }
  if (Filled(item)) m_data->cacheUpdateItem(sPath, &item);
  return true;
}

bool CCacheFileSys::flushAndClose(CCacheFileData* file, TavTermErr& err, CStr& text) {
  const CStr sPath = file->m_fileName;
  for (int nPass = 0; nPass < 2 && file->countDirtyBlocks() > 0; nPass++) {
    for (__POSITION* pos = m_cacheFiles.GetStartPosition(); pos != nullptr;) {
      CCacheFile* p = m_cacheFiles.GetNext(pos)->m_value;
      if (p->data() != file) continue;
      if (nPass == 0 ? !p->isOpenedForWrite() : !p->canBeOpenedForWrite()) continue;
      CFileInfo item;
      item.Empty();
      if (!p->writeDirty(&item, "flushAndClose", err, text)) return false;
      if (Filled(item)) m_data->cacheUpdateItem(sPath, &item);
      break;
    }
  }
  if (file->countDirtyBlocks() > 0) {
    err = TavTErr_Failure;
    text.Format("cannot flush and close %s: cannot find proper handle", sPath.GetRawString());
    return false;
  }
  for (__POSITION* pos = m_cacheFiles.GetStartPosition(); pos != nullptr;) {
    CCacheFile* p = m_cacheFiles.GetNext(pos)->m_value;
    if (p->data() == file && !p->closeRemoteFile(err, text)) return false;
  }
  return true;
}

// How many times, a millisecond apart, a rename looks again for the
// holder of its destination's cached file to let go (about two seconds).
constexpr int kMoveDstHeldTries = 2000;

bool CCacheFileSys::MoveOpenedFile(const CStr& src, const CStr& dst, TavTermErr& err, CStr& text) {
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::MoveOpenedFile can not move file in cache only thread\n", err,
                  text);
  }
  CReadAheadLock raSrc, raDst;
  m_data->m_readAhead.readAheadCloseAndLock(src, false, raSrc);
  m_data->m_readAhead.readAheadCloseAndLock(dst, false, raDst);
  CWriteBehindLock wbSrc, wbDst;
  m_data->m_writeBehind.writeBehindCloseAndLock(src, false, wbSrc, nullptr, "MoveOpenedFile");
  m_data->m_writeBehind.writeBehindCloseAndLock(dst, false, wbDst, nullptr, "MoveOpenedFile");
  if (m_data->Key(dst) != m_data->Key(src)) {
    // The look, the drop and the look again under one hold of the
    // registry: a thread that holds the destination's cached file (an
    // open of it on another front, a worker, the cleanup) keeps it, and
    // the file is never freed under that thread. Such holds are short (the
    // kernel's release of a file closed just before the rename is one), so
    // the move waits for the holder to let go, a bounded while, before it
    // is refused.
    for (int nTry = 0;; ++nTry) {
      {
        QzCritSecLock reg(m_data->m_cacheFileData_cs, "MoveOpenedFile");
        auto* pPair = m_data->m_cacheFileData.Lookup(m_data->Key(dst));
        if (pPair == nullptr) break;
        {
          QzCritSecLock fl(pPair->m_value->m_file_cs, "MoveOpenedFile");
          if (pPair->m_value->m_openCounter != 0) {
            err = static_cast<TavErrType>(8);
            text.Format("cannot move file %s->%s, dst is opened", src.GetRawString(),
                        dst.GetRawString());
            return false;
          }
        }
        m_data->removeCacheFileDataWithPath(dst, false, true, "moveCacheData");
        if (m_data->m_cacheFileData.Lookup(m_data->Key(dst)) == nullptr) break;
        if (nTry >= kMoveDstHeldTries) {
          err = static_cast<TavErrType>(8);
          text.Format("cannot move file %s->%s, dst is in use", src.GetRawString(),
                      dst.GetRawString());
          return false;
        }
      }
      TAV::TavCoreSleepMilliSec(1);
    }
  } else {
    m_data->removeCacheFileDataWithPath(dst, false, true, "moveCacheData");
  }
  CCacheFileDataAutoRelease holder;
  int nCount = 0;
  CCacheFileData* pFile = m_data->cacheFileDataWithPath(src, holder, nCount, true);
  CFileInfo item, srcFolder, dstFolder;
  bool bMoved = false;
  {
    QzCritSecLock fl(pFile->m_file_cs, "MoveOpenedFile");
    if (!flushAndClose(pFile, err, text)) return false;
    const uint32_t t0 = getTickCountInMilliSec();
    const bool bOk =
        m_remoteFileSys->MoveFileEx(src, dst, 3, item, srcFolder, dstFolder, err, text);
    remoteTimed(t0);
    if (!bOk) {
      fl.Unlock("MoveOpenedFile");
      holder.Set(nullptr);
      m_data->removeCacheFileDataWithPath(src, false, true, "Move Failed");
      m_data->removeCacheFileDataWithPath(dst, false, true, "Move Failed");
      cacheRemoveItem(src, nullptr);
      cacheRemoveItem(dst, nullptr);
      return false;
    }
    // The cached file takes its new name before its lock is let go: the
    // descriptors of other fronts (which reopen, close and report by that
    // name) never name the file by a path the server no longer has.
    TavTermErr e2;
    CStr s2;
    bMoved = pFile->moveFile(dst, e2, s2);
  }
  if (bMoved) {
    QzCritSecLock reg(m_data->m_cacheFileData_cs, "MoveOpenedFile");
    CCacheFileData*& slot = m_data->m_cacheFileData[m_data->Key(dst)];
    if (slot != nullptr && slot != pFile) {
      // The destination was taken into the registry while the server
      // moved the file (its check above found none): replaced only when
      // nobody holds it; otherwise both leave the registry as after a
      // move whose cache files stayed behind.
      TAV_SOFTASSERT(false && "!dstCacheFileData.m_p");
      QzCritSecLock fl(slot->m_file_cs, "MoveOpenedFile");
      if (slot->m_useCount.load() == 0 && slot->m_openCounter == 0 &&
          slot->countDirtyBlocks() == 0) {
        fl.Unlock("MoveOpenedFile");
        delete slot;
        slot = nullptr;
      } else {
        bMoved = false;
      }
    }
    if (bMoved) {
      slot = pFile;
      m_data->m_cacheFileData.RemoveKey(m_data->Key(src));
    }
  }
  if (!bMoved) {
    holder.Set(nullptr);
    m_data->removeCacheFileDataWithPath(src, false, true, "Move Failed");
    m_data->removeCacheFileDataWithPath(dst, false, true, "Move Failed");
    cacheRemoveItem(src, nullptr);
    cacheRemoveItem(dst, nullptr);
    err = TavTErr_None;
    text.Empty();
    return true;
  }
  m_data->keepMovedRecord(src, item);
  cacheRemoveItem(src, &srcFolder);
  cacheRemoveItem(dst, &dstFolder);
  m_data->cacheCreateItem(dst, &item, &dstFolder);
  return true;
}
