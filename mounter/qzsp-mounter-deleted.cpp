// qzsp-mounter-deleted.cpp: files closed a moment ago and files deleted
// while open, in the remote-computer mounter.
//
// Linux answers close(2) before its RELEASE is done: the request thread
// reads the RELEASE at once, but it runs later on the handle's worker,
// while the next requests (an unlink, a rename, a new open of the same
// file) may run on other workers first. The request thread therefore
// marks the handle released (`releaseArrived`), and a name change or a
// new open of that file waits for the marked closes to be done
// (`awaitReleases`): an unlink right after the close deletes the file, a
// truncating open right after it is never undone by the late close.
//
// A file that is really still open when it is deleted (or replaced by a
// rename) moves to a temporary name of its own, "<path>.tmp<n>" with n
// from the kernel's random generator, which listings and lookups of this
// volume do not show; it is removed when its last handle closes.
#include <unistd.h>

#include <chrono>

#include "mounter/mounter-names.h"
#include "mounter/qzsp-mounter-fs.h"
#include "portable/core/tav-core-crypto.h"

using CStr = CMounterFileSystem::CStr;

namespace {

// `sPath` is `sTop` or an item below it.
bool AtOrBelow(const std::string& sPath, const std::string& sTop) {
  if (sTop == "/" || sTop.empty()) return true;
  return sPath.compare(0, sTop.size(), sTop) == 0 &&
         (sPath.size() == sTop.size() || sPath[sTop.size()] == '/');
}

// How often a temporary name is drawn before the delete gives up.
constexpr int kTempNameTries = 8;

}  // namespace

CStr CQzspMounterFileSystem::openedFileTempName(const CStr& sPath) {
  uint32_t nRandom = 0;
  TavTermErr err;
  CStr sWhy;
  if (!TavCoreRandomBytes(reinterpret_cast<unsigned char*>(&nRandom), sizeof nRandom, err, sWhy)) {
    // Never the same sequence twice, even without the kernel's generator.
    nRandom = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                    (getpid() * 2654435761u));
  }
  CStr sTemp;
  sTemp.Format("%s.tmp%i", sPath.GetRawString(), static_cast<int>(nRandom & 0x7fffffff));
  return sTemp;
}

bool CQzspMounterFileSystem::releasePending(const CStr& sPath, uint64_t nBefore) {
  const std::string s(sPath.GetRawString());
  for (const auto& closing : m_closingPaths)
    if (closing.second < nBefore && AtOrBelow(closing.first, s)) return true;
  for (auto& kv : m_fileHandles) {
    const SQzspFileHandle* h = kv.second;
    if (h->m_nReleaseSeq != 0 && h->m_nReleaseSeq < nBefore &&
        AtOrBelow(h->m_path.GetRawString(), s))
      return true;
  }
  return false;
}

int CQzspMounterFileSystem::awaitReleases(const CStr& sPath) {
  const uint64_t nBefore = requestSequence();
  if (nBefore == 0) return 0;  // no request of the kernel (the end of the volume)
  auto pending = [&] {
    QzCritSecLock lock(m_cs, "awaitReleases");
    return releasePending(sPath, nBefore);
  };
  if (TavGetCurrThreadId() == m_cacheDataOnlyThreadId) return pending() ? 1 : 0;
  waitUntil(pending);
  return 0;
}

// The closes and moves waited for run on other workers (or are done by a
// request of this worker's queue read before the waiting one), and never
// wait for a request read after them: every wait ends. A volume that ends
// stops the waits too.
void CQzspMounterFileSystem::waitUntil(const std::function<bool()>& fnPending) {
  for (;;) {
    workerTurn();  // a close waited for here may wait for this worker's own closes
    uint64_t nSeen;
    {
      std::lock_guard<std::mutex> lk(m_changeLock);
      nSeen = m_nChanges;
    }
    if (!fnPending() || stopping()) return;
    std::unique_lock<std::mutex> lk(m_changeLock);
    m_changeCv.wait_for(lk, std::chrono::milliseconds(200), [&] { return m_nChanges != nSeen; });
  }
}

void CQzspMounterFileSystem::noteChange() {
  {
    std::lock_guard<std::mutex> lk(m_changeLock);
    ++m_nChanges;
  }
  m_changeCv.notify_all();
}

bool CQzspMounterFileSystem::isHidden(const CStr& sPath) {
  return !m_hiddenPaths.empty() && m_hiddenPaths.count(sPath.GetRawString()) != 0;
}

bool CQzspMounterFileSystem::beginMoveAside(const CStr& sPath) {
  QzCritSecLock lock(m_cs, "beginMoveAside");
  for (auto& kv : m_fileHandles) {
    if (kv.second->m_path != sPath) continue;
    m_movingAside.insert(sPath.GetRawString());
    return true;
  }
  return false;
}

void CQzspMounterFileSystem::moveHandlesBelow(const CStr& sFrom, const CStr& sTo) {
  const std::string sOld(sFrom.GetRawString()), sNew(sTo.GetRawString());
  auto moved = [&](const std::string& s) { return sNew + s.substr(sOld.size()); };
  QzCritSecLock lock(m_cs, "moveHandlesBelow");
  for (auto& kv : m_fileHandles) {
    const std::string s(kv.second->m_path.GetRawString());
    if (s.size() > sOld.size() && AtOrBelow(s, sOld)) kv.second->m_path = moved(s).c_str();
  }
  std::set<std::string> hidden;
  for (const std::string& s : m_hiddenPaths)
    hidden.insert(s.size() > sOld.size() && AtOrBelow(s, sOld) ? moved(s) : s);
  m_hiddenPaths.swap(hidden);
}

// Moves the open file to a temporary name no item has (drawn again when
// one has it), which is hidden from the moment before the move.
bool CQzspMounterFileSystem::moveToTempName(CCacheFileSys* pFs, const CStr& sPath, CStr& sTemp,
                                            TavTermErr& err, CStr& sErr) {
  for (int i = 0; i < kTempNameTries; i++) {
    sTemp = openedFileTempName(sPath);
    CFileInfo info;
    TavTermErr e2;
    CStr s2;
    if (pFs->GetInfo(ZmTransPath(sTemp), info, e2, s2)) continue;  // taken: draw again
    {
      QzCritSecLock lock(m_cs, "deleteOpenedFile");
      m_hiddenPaths.insert(sTemp.GetRawString());
    }
    if (pFs->MoveOpenedFile(ZmTransPath(sPath), ZmTransPath(sTemp), err, sErr)) return true;
    QzCritSecLock lock(m_cs, "deleteOpenedFile");
    m_hiddenPaths.erase(sTemp.GetRawString());
    if (err != TavTErr_AlreadyExists) return false;
  }
  err = TavTErr_AlreadyExists;
  sErr.Format("no free temporary name for %s", sPath.GetRawString());
  return false;
}

bool CQzspMounterFileSystem::deleteOpenedFile(CCacheFileSys* pFs, const CStr& sPath,
                                              TavTermErr& err, CStr& sErr) {
  CStr sTemp;
  const bool bOk = moveToTempName(pFs, sPath, sTemp, err, sErr);
  bool bAny = false;
  {
    QzCritSecLock lock(m_cs, "deleteOpenedFile");
    if (bOk) bAny = setHandlesSettings(sPath, sTemp, true);
    m_movingAside.erase(sPath.GetRawString());
  }
  noteChange();
  if (!bOk) {
    sErr = "cannot delete opened file (move): " + sErr;
    return false;
  }
  // The closes wait for the move, so a handle is always left to remove
  // the temporary name; should none be, it goes now.
  if (!bAny) {
    TavTermErr e2;
    CStr s2;
    if (pFs->DeleteFile(ZmTransPath(sTemp), e2, s2)) {
      QzCritSecLock lock(m_cs, "deleteOpenedFile");
      m_hiddenPaths.erase(sTemp.GetRawString());
    }
  }
  return true;
}

// The temporary name of a file deleted while open, once its last handle
// closed; a failure leaves the file on the server, and says so (the name
// stays hidden on this volume). The files left at the end of the volume
// are closed on the mount thread, whose front answers from the cache
// alone: the workers have stopped then, and the opener's front removes it.
void CQzspMounterFileSystem::removeAfterClose(const CStr& sPath, TavThreadId opener) {
  CCacheFileSys* pFs = nullptr;
  TavTermErr err;
  CStr sWhy, sErr;
  CFrontUse use(*this);
  bool bOk = fileSystem(use, pFs, err, sWhy) == 0;
  CMacInCommandTimeout timeout(this, "remove file", sPath);
  if (bOk) bOk = pFs->DeleteFile(ZmTransPath(sPath), err, sWhy);
  if (!bOk && err.m_eErr == 16) {
    {
      QzCritSecLock lock(m_cs, "removeAfterClose");
      auto it = m_cacheFileSys.find(opener);
      pFs = it != m_cacheFileSys.end() ? it->second.get() : nullptr;
    }
    if (pFs != nullptr) bOk = pFs->DeleteFile(ZmTransPath(sPath), err, sWhy);
  }
  if (bOk) {
    QzCritSecLock lock(m_cs, "removeAfterClose");
    m_hiddenPaths.erase(sPath.GetRawString());
  }
  if (finish(bOk, err, sWhy, "remove after close", sPath, false, sErr) == 1)
    m_progress.cbLog(1, "cannot remove after close \"" + sPath + "\" error: " + sWhy, nullptr);
}
