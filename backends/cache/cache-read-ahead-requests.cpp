// cache-read-ahead-requests.cpp: the read-ahead worker's verbs: sending
// each request and taking its answer into the cache (cache-read-ahead.h).
//
// Network calls run with no lock held; an answer is applied under the
// cached file's lock, and the worker's lock is taken inside it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-read-ahead.h"

using CStr = TAV::CStringT<char>;

namespace {
// Read-only open of an existing file, with the cache's own flags.
constexpr int kOpenMode = 1800;
}  // namespace

bool CReadAhead::sendRequest(SReadAhead& r, TavTermErr& err, CStr& text) {
  QzFileSys* fs = m_readAheadFileSys;
  switch (r.m_kind) {
    case SReadAhead::kOpen:
      return fs->OpenFileReqEx(r.m_fileHandle, r.m_path, kOpenMode, 1, err, text);
    case SReadAhead::kClose:
      return fs->CloseFileReq(r.m_fileHandle, err, text);
    case SReadAhead::kBlocks:
      // With riders: their blocks too (`m_wireCount`).
      return fs->ReadBufPosnReq(r.m_fileHandle, r.m_block << kCacheBlockShift,
                                static_cast<uint32_t>(r.wireCount()) * FILE_CACHE_BLOCK_SIZE, err,
                                text);
    case SReadAhead::kListDir:
      noteFolderChanges(r);
      return fs->ListDirExReq(r.m_path, r.m_listdirOptions, r.m_maxItems, r.m_names, err, text);
    case SReadAhead::kGetInfo:
      noteFolderChanges(r);
      return fs->GetInfoReq(r.m_path, err, text);
  }
  return false;
}

// The answer of a listing or an information request tells of the server
// as it was when the request went out: the change counts of the node and
// its parent then tell whether either changed here since (an answer
// "not found" removes the item from its parent).
void CReadAhead::noteFolderChanges(SReadAhead& r) {
  CCacheFileSysData* d = m_pcacheFileSysData;
  QzCritSecLock tree(d->m_tree_cs, "CReadAhead::noteFolderChanges");
  CCacheFolder *pNode = nullptr, *pParent = nullptr;
  CStr sParent;
  d->cacheItemForFolderIfExist(r.m_path, &pNode, &pParent, sParent);
  r.m_folderChanges = cacheFolderChanges(pNode, pParent);
}

bool CReadAhead::receiveResponse(SReadAhead& r, TavTermErr& err, CStr& text) {
  switch (r.m_kind) {
    case SReadAhead::kOpen:
      return receiveOpen(r, err, text);
    case SReadAhead::kClose: {
      const bool bOk = m_readAheadFileSys->CloseFileResp(err, text);
      receiveClose(r);
      return bOk;
    }
    case SReadAhead::kBlocks:
      return receiveBlocks(r, err, text);
    case SReadAhead::kListDir:
      return receiveListDir(r, err, text);
    case SReadAhead::kGetInfo:
      return receiveGetInfo(r, err, text);
  }
  return false;
}

bool CReadAhead::receiveBlocks(SReadAhead& r, TavTermErr& err, CStr& text) {
  const uint32_t nSize = static_cast<uint32_t>(r.wireCount()) * FILE_CACHE_BLOCK_SIZE;
  {
    QzCritSecLock lock(m_readAheadLock, "receiveBlocks");
    if (!m_buffers.empty()) {
      r.m_answer = std::move(m_buffers.back());
      m_buffers.pop_back();
    }
  }
  // Every buffer holds the largest answer: no allocation, no clearing.
  if (!r.m_answer) {
    r.m_answer.reset(new uint8_t[kReadAheadMaxWireBlocks * FILE_CACHE_BLOCK_SIZE]);
  }
  uint32_t nRead = 0;
  if (!m_readAheadFileSys->ReadBufPosnResp(r.m_fileHandle, r.m_answer.get(), nSize, nRead, err,
                                           text)) {
    return false;
  }
  r.m_answerBytes = std::min(nRead, nSize);
  m_pcacheFileSysData->disableDiskCache(nRead);
  return true;
}

void CReadAhead::storeBlocks(SReadAhead& r) {
  CCacheFileData* p = r.m_pcacheFileData;
  {
    QzCritSecLock lock(m_readAheadLock, "storeBlocks");
    if (r.m_cancelled) return;  // the answer is dropped
    // A cache reset since the request was sent took its marks: the answer
    // may hold the file's old bytes.
    if (!isBlockMarked(p->m_readAheadBlocks, r.m_block)) return;
    uint64_t nDummy = 0;
    for (uint64_t b = r.m_block; b < r.m_block + static_cast<uint64_t>(r.m_count); b++) {
      unmarkBlock(p->m_readAheadBlocks, nDummy, b);
    }
  }
  // Nobody has the file open any more: its cache files may be closed.
  if (p->m_openCounter == 0 || p->m_mode == CCacheFileData::mode_broken) return;
  uint8_t* buf = r.m_answerData;
  const uint32_t nRead = r.m_answerBytes;
  bool bCreated = false;
  uint64_t nRunStart = 0, nRun = 0;  // blocks to store with one write
  TavTermErr e2;
  CStr s2;
  bool bOk = true;
  auto storeRun = [&]() {
    if (nRun > 0 && bOk) {
      bOk = p->storeBlocks(buf + ((nRunStart - r.m_block) << kCacheBlockShift), nRunStart, nRun,
                           false, bCreated, e2, s2);
    }
    nRun = 0;
  };
  for (uint32_t off = 0; off < nRead && bOk; off += FILE_CACHE_BLOCK_SIZE) {
    const uint64_t b = r.m_block + (off >> kCacheBlockShift);
    const uint32_t n = std::min<uint32_t>(FILE_CACHE_BLOCK_SIZE, nRead - off);
    // A part of a block is stored only where the file is known to end: a
    // short answer says nothing about the bytes it did not bring.
    const bool bWhole =
        n == FILE_CACHE_BLOCK_SIZE ||
        (p->m_fileSize >= 0 && static_cast<int64_t>((b << kCacheBlockShift) + n) == p->m_fileSize);
    if (!bWhole) break;
    if (p->isBlockDirty(b) || p->isBlockValid(b)) {
      storeRun();
      continue;
    }
    memset(buf + off + n, 0, FILE_CACHE_BLOCK_SIZE - n);
    if (nRun == 0) nRunStart = b;
    nRun++;
  }
  storeRun();
  TAV_SOFTASSERT(bOk && "FALSE");
  TavTermErr e3;
  CStr s3;
  // Only clean blocks came: the table may follow later.
  if (bCreated) p->saveTableClean("read ahead", e3, s3);
  // As a fetch of the reader's own: the blocks go to the disk cache when
  // it can take them (a failure leaves them in memory).
  p->switchModeToDisk(e3, s3);
}

bool CReadAhead::receiveOpen(SReadAhead& r, TavTermErr& err, CStr& text) {
  CFileInfo item, parent;
  const bool bOk = m_readAheadFileSys->OpenFileRespEx(1, item, parent, err, text);
  CCacheFileData* p = r.m_pcacheFileData;
  QzCritSecLock fl(p->m_file_cs, "CCacheFileSysData::SOpenAhead::receiveResponse");
  if (!bOk) {
    QzCritSecLock lock(m_readAheadLock, "CCacheFileSysData::SOpenAhead::receiveResponse");
    // The worker's open does not exist: nothing queued may use its
    // descriptor, neither the file's block reads nor a close that took
    // the descriptor over (a soft close follows a small file's reads at
    // once; its waiters, if any, are woken: there is nothing to close).
    for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(p->m_fileName); it.valid;) {
      const CIRALList::CIRALPos cur = it;
      SReadAhead& q = *m_queue.GetIndexNext(p->m_fileName, it);
      if (q.m_pcacheFileData != p || q.m_kind == SReadAhead::kOpen ||
          q.m_fileHandle != r.m_fileHandle) {
        continue;
      }
      if (q.m_kind == SReadAhead::kBlocks) cancelRequest(q);
      dropQueued(cur);
    }
    // Unless a newer open of the file stands, the file forgets the
    // worker's open.
    if (p->m_readAheadDescr == r.m_fileHandle || p->m_readAheadDescr == ~0ULL) resetFileState(p);
    if (m_descrs.m_descrs_present.Lookup(r.m_fileHandle) != nullptr) {
      m_descrs.ReleaseDescr(r.m_fileHandle);
    }
    return false;
  }
  // A changed file drops its cache, unless it holds local changes: those
  // are the foreground's to settle, and its own writes change the time.
  const bool bLocal =
      p->countDirtyBlocks() > 0 || p->m_writeBehindCount > 0 || p->m_haveBeenChanged;
  if (!bLocal && p->m_modTime != 0xFFFFFFFF && item.tMod_s != 0 &&
      (item.tMod_s != p->m_modTime || (item.size >= 0 && item.size != p->m_fileSize))) {
    if (!p->fileChanged(item.tMod_s, item.size, err, text)) return false;
  } else if (!bLocal && p->m_modTime == 0xFFFFFFFF && item.tMod_s != 0 &&
             p->m_validBlocksCount == 0) {
    // A file read ahead before it was listed (a small file by name): the
    // open tells its time and size, so that its blocks can be kept.
    p->m_modTime = item.tMod_s;
    if (item.size >= 0) p->m_fileSize = p->m_remoteSize = item.size;
  }
  return true;
}

void CReadAhead::receiveClose(SReadAhead& r) {
  CCacheFileData* p = r.m_pcacheFileData;
  QzCritSecLock fl(p->m_file_cs, "CCacheFileSysData::SCloseAhead::receiveResponse");
  QzCritSecLock lock(m_readAheadLock, "CCacheFileSysData::SCloseAhead::receiveResponse");
  if (p->m_readAheadDescr == ~0ULL) p->m_readAheadInUse = 0;
  auto it = m_openCounts.find(p);
  if (it != m_openCounts.end()) {
    // The last close of the file's cache does what a close of its own
    // does: unsent blocks are kept, the cache files closed.
    if (--it->second == 0) m_openCounts.erase(it);
    TavTermErr err;
    CStr text;
    lock.Unlock("CCacheFileSysData::SCloseAhead::receiveResponse");
    p->closeCacheFile(false, "read ahead", err, text);
    lock.Lock("CCacheFileSysData::SCloseAhead::receiveResponse");
  }
  if (m_descrs.m_descrs_present.Lookup(r.m_fileHandle) != nullptr) {
    m_descrs.ReleaseDescr(r.m_fileHandle);
  }
  r.answerReceived();
}
