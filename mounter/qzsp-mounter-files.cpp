// qzsp-mounter-files.cpp: open files of the remote-computer mounter: open,
// create, read, write, flush (which waits for the server's confirmation
// through the cache) and close; files deleted while open; idle files
// reopened on use.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "backends/cache/cache-file-data.h"
#include "mounter/mounter-names.h"
#include "mounter/qzsp-mounter-fs.h"
#include "portable/sys/tav-tick.h"

using CStr = CMounterFileSystem::CStr;

namespace {

// The system error of the remote computer that a failure text carries
// ("server: ... (error N)", the form of every system error of the
// system), when it is one that the error kinds do not carry and that a
// local file system answers as such: a name or path too long, a file too
// large. 0 otherwise, also for this side's own failures (of the cache's
// files), which say nothing of what the application asked for.
int ServerSystemError(const CStr& sWhy) {
  const std::string s(sWhy.GetRawString());
  const size_t nServer = s.rfind("server: ");
  const size_t nAt = nServer == std::string::npos ? nServer : s.find("(error ", nServer);
  if (nAt == std::string::npos) return 0;
  const int n = atoi(s.c_str() + nAt + 7);
  return n == ENAMETOOLONG || n == EFBIG ? n : 0;
}

}  // namespace

int CQzspMounterFileSystem::finish(bool bOk, const TavTermErr& err, const CStr& sWhy,
                                   const char* pszWords, const CStr& sPath, bool bReportNotFound,
                                   CStr& sErr) {
  if (bOk) {
    QzCritSecLock lock(m_cs, "finish");
    m_lastActivityTick = getTickCountInMilliSec();
    return 0;
  }
  const int nKind = static_cast<int>(err.m_eErr);
  if (nKind == 16) return 1;  // the cache-only front: run it on a worker
  sErr = sWhy;
  bool bQuiet =
      nKind == 0 || nKind == 5 || nKind == 7 || nKind == 13 || (nKind == 17 && !bReportNotFound);
  if (!bQuiet)
    m_progress.cbLog(1, CStr("cannot ") + pszWords + " \"" + sPath + "\" error: " + sWhy, nullptr);
  const int nErr = QzToUnixErrorCode(err);
  if (nErr == -EIO) {
    if (int nSys = ServerSystemError(sWhy); nSys != 0) return -nSys;
  }
  return nErr;
}

int CQzspMounterFileSystem::UnixToQzFileOps(int nFlags, int& nMode) {
  const int nAcc = nFlags & O_ACCMODE;
  if (nAcc == O_RDWR || (nFlags & (O_RDWR | O_WRONLY)) == (O_RDWR | O_WRONLY))
    nMode = 530;
  else if (nAcc == O_WRONLY)
    nMode = 529;
  else
    nMode = 520;
  if ((nFlags & O_TRUNC) && nMode != 520) nMode = 512 | 32 | (nMode & 3);
  return 0;
}

// A file the application closed a moment ago is open anew only once that
// close is done: a late close never lands on the new open (a truncation
// of the new open wins over what the old one left).
int CQzspMounterFileSystem::openFile(uint32_t pid, const CStr& sPath, int nFlags, void*& handle,
                                     CStr& sErr) {
  if ((nFlags & O_ACCMODE) != O_RDONLY) {
    if (int n = refuseFirstLevel(sPath, "cannot open file for write", sErr); n != 0) return n;
  }
  if (int n = awaitReleases(sPath); n != 0) return n;
  int nMode = 0;
  if (int n = UnixToQzFileOps(nFlags, nMode); n != 0) {
    sErr = "broken unixtoqzfileops";
    return n;
  }
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  int nCmd = m_diagnose.commandEnter("open", sPath);
  auto* h = new SQzspFileHandle;
  {
    QzCritSecLock lock(m_cs, "openFile");
    h->m_nDescr = m_nextDescr++;
  }
  CFileInfo info;
  bool bOk;
  {
    CMacInCommandTimeout timeout(this, "open file", sPath);
    bOk = pFs->OpenFile(h->m_nDescr, ZmTransPath(sPath), nMode, info, err, sWhy);
  }
  m_diagnose.commandLeave(nCmd);
  if (!bOk) {
    delete h;
    return finish(false, err, sWhy, "open file", sPath, false, sErr);
  }
  (void)pid;
  h->m_path = sPath;
  h->m_openMode = nMode;
  h->m_pFS = pFs;
  h->m_thread = TavGetCurrThreadId();
  h->m_lastUseTick = getTickCountInMilliSec();
  {
    QzCritSecLock lock(m_cs, "openFile");
    m_fileHandles[h->m_nDescr] = h;
  }
  handle = h;
  return finish(true, err, sWhy, "open file", sPath, false, sErr);
}

int CQzspMounterFileSystem::createFile(uint32_t, const CStr& sPath, CStr& sErr) {
  if (int n = refuseFirstLevel(sPath, "cannot create file", sErr); n != 0) return n;
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  uint64_t nDescr;
  {
    QzCritSecLock lock(m_cs, "createFile");
    nDescr = m_nextDescr++;
  }
  CMacInCommandTimeout timeout(this, "create file", sPath);
  // Open with "create new", then close: on the server when this returns.
  bool bOk = pFs->CreateEmptyFile(nDescr, ZmTransPath(sPath), err, sWhy);
  return finish(bOk, err, sWhy, "create file", sPath, true, sErr);
}

void CQzspMounterFileSystem::putToSleep(SQzspFileHandle* h) {
  TavTermErr err;
  CStr sWhy;
  bool bConflicted = false;
  if (auto* pFront = dynamic_cast<CCacheFileSys*>(h->m_pFS); pFront != nullptr) {
    pFront->CloseFileNotingConflict(h->m_nDescr, bConflicted, err, sWhy);  // asleep in any case
  } else {
    h->m_pFS->CloseFile(h->m_nDescr, err, sWhy);
  }
  if (bConflicted) h->m_bConflicted = true;
  h->m_bAsleep = true;
  h->m_pFS = nullptr;
}

int CQzspMounterFileSystem::reopenFile(SQzspFileHandle* h, CCacheFileSys* pFs, uint32_t,
                                       TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "reopenFile");
  if (!h->m_bAsleep) return 0;
  CMacInCommandTimeout timeout(this, "open file", h->m_path);
  CFileInfo info;
  if (!pFs->OpenFile(h->m_nDescr, ZmTransPath(h->m_path), h->m_openMode & ~32, info, err, sErr))
    return -1;
  if (h->m_bConflicted) pFs->KeepRefusingAfterConflict(h->m_nDescr);
  h->m_pFS = pFs;
  h->m_bAsleep = false;
  h->m_nErrors = 0;
  h->m_lastUseTick = getTickCountInMilliSec();
  return 0;
}

// The frame of a read or write on an open handle: the thread's file
// system, the handle's error budget, a sleeping handle reopened, the hang
// timer around `fnIo`, and the handle's use and error counts after it.
int CQzspMounterFileSystem::ioOnHandle(
    uint32_t pid, void* handle, const char* pszWords, const char* pszNoHandle,
    const std::function<bool(CCacheFileSys*, SQzspFileHandle*, TavTermErr&, CStr&)>& fnIo,
    CStr& sErr) {
  auto* h = static_cast<SQzspFileHandle*>(handle);
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  if (h->m_nErrors > 20) {
    sErr = pszNoHandle;
    return -EBADF;
  }
  if (!readsAsReader(h) && reopenFile(h, pFs, pid, err, sWhy) != 0)
    return finish(false, err, sWhy, pszWords, h->m_path, true, sErr);
  bool bOk;
  {
    CMacInCommandTimeout timeout(this, pszWords, h->m_path);
    bOk = fnIo(pFs, h, err, sWhy);
  }
  if (bOk) {
    h->m_nErrors = 0;
    h->m_lastUseTick = getTickCountInMilliSec();
  } else if (err.m_eErr != 7 && err.m_eErr != 16) {
    h->m_nErrors++;
  }
  return finish(bOk, err, sWhy, pszWords, h->m_path, true, sErr);
}

int CQzspMounterFileSystem::readFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset,
                                     char* pBuf, uint32_t& nRead, CStr& sErr) {
  return ioOnHandle(
      pid, handle, "read file", "cannot readfile (no handle)",
      [&](CCacheFileSys* pFs, SQzspFileHandle* h, TavTermErr& err, CStr& sWhy) {
        uint64_t nDescr = h->m_nDescr;
        if (!descriptorForRead(h, pFs, nDescr, err, sWhy)) return false;
        return pFs->ReadBufPosn(nDescr, static_cast<uint64_t>(nOffset),
                                reinterpret_cast<uint8_t*>(pBuf), nSize, nRead,
                                priorityWithPid(pid), err, sWhy);
      },
      sErr);
}

int CQzspMounterFileSystem::writeFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset,
                                      const char* pData, uint32_t& nWritten, CStr& sErr) {
  return ioOnHandle(
      pid, handle, "write file", "cannot write (no handle)",
      [&](CCacheFileSys* pFs, SQzspFileHandle* h, TavTermErr& err, CStr& sWhy) {
        bool bOk = pFs->WriteBufPosn(h->m_nDescr, static_cast<uint64_t>(nOffset),
                                     reinterpret_cast<const uint8_t*>(pData), nSize, err, sWhy);
        if (bOk) nWritten = nSize;
        return bOk;
      },
      sErr);
}

// Read-only handles only. With `bCheck` a read of one byte first lets the
// cache check the file with the server as its reads do (at most every 5
// seconds), dropping its blocks when the file changed there; the cache's
// record of the file is then what the server had at that check. Without
// it the record is taken as the cache holds it: the kernel keeps nothing
// at this open, and a stale record only makes the next open's checked
// version differ (its pages are then dropped), so a cold open does not
// wait a round trip for a block the first READ asks for anyway.
bool CQzspMounterFileSystem::openedFileVersion(void* handle, SFileVersion& version, bool bCheck) {
  auto* h = static_cast<SQzspFileHandle*>(handle);
  version = SFileVersion();
  CFrontUse use(*this);
  QzFileSys* pFS = nullptr;
  {
    QzCritSecLock lock(m_cs, "openedFileVersion");
    if (h->m_openMode != 520 || h->m_pFS == nullptr || h->m_bAsleep) return false;
    pFS = h->m_pFS;
  }
  TavTermErr err;
  CStr sWhy;
  uint8_t nByte = 0;
  uint32_t nRead = 0;
  CFileInfo info;
  {
    CMacInCommandTimeout timeout(this, "read file", h->m_path);
    if ((bCheck && !pFS->ReadBufPosn(h->m_nDescr, 0, &nByte, 1, nRead, err, sWhy)) ||
        !pFS->GetInfo(ZmTransPath(h->m_path), info, err, sWhy))
      return false;
  }
  if (!info.IsFileNotLink() || info.tMod_s == 0 || info.tMod_s == 0xFFFFFFFF) return false;
  // Times come in whole seconds: pages read of a version whose time is not
  // yet safely past may be of another version of that size and second.
  if (cacheVersionIsRacy(info.tMod_s, static_cast<uint32_t>(time(nullptr)))) return false;
  version = {info.size, static_cast<int64_t>(info.tMod_s)};
  return true;
}

int CQzspMounterFileSystem::flush(uint32_t pid, const CStr&, void* handle, CStr& sErr) {
  auto* h = static_cast<SQzspFileHandle*>(handle);
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  if (h->m_bAsleep && h->m_bConflicted) {
    sErr.Format(
        "conflict: %s changed on the server under unsent changes; this descriptor writes "
        "no more",
        h->m_path.GetRawString());
    return QzToUnixErrorCode(TavTermErr(TavTErr_Failure));
  }
  if (h->m_bAsleep) return 0;  // closed when idle: everything was sent then
  bool bOk;
  {
    CMacInCommandTimeout timeout(this, "flush file", h->m_path);
    bOk = h->m_pFS->FlushFile(h->m_nDescr, err, sWhy);
  }
  (void)pid;
  if (bOk) h->m_lastUseTick = getTickCountInMilliSec();
  return finish(bOk, err, sWhy, "flush", h->m_path, true, sErr);
}

// Takes the handle out of the table once no move aside of its file is
// under way (then the handle carries the name the file ends at); gives its
// path, its RELEASE's arrival (now among the closes under way) and whether
// its file goes with it.
void CQzspMounterFileSystem::leaveTable(SQzspFileHandle* h, CStr& sPath, uint64_t& nReleaseSeq,
                                        bool& bDelete) {
  bool bTaken = false;
  auto take = [&] {  // under `m_cs`
    m_fileHandles.erase(h->m_nDescr);
    sPath = h->m_path;
    nReleaseSeq = h->m_nReleaseSeq;
    if (nReleaseSeq != 0) m_closingPaths.insert({sPath.GetRawString(), nReleaseSeq});
    if (h->m_bDeleteOnClose) {
      bDelete = true;
      for (auto& kv : m_fileHandles)
        if (kv.second->m_path == sPath) bDelete = false;  // another handle keeps it
    }
    bTaken = true;
  };
  waitUntil([&] {
    QzCritSecLock lock(m_cs, "closeFile");
    if (m_movingAside.count(h->m_path.GetRawString()) != 0) return true;
    take();
    return false;
  });
  if (!bTaken) {  // the volume ends
    QzCritSecLock lock(m_cs, "closeFile");
    take();
  }
}

// The handle leaves the table first, so that the sleep pass of the
// request thread no longer closes it; dirty data goes to the server with
// the close. A file deleted while open goes with its last handle (a move
// aside under way is waited for, so that the handle closes under the
// name it ends at). Whatever the close answers, the handle is freed: the
// kernel never asks again.
int CQzspMounterFileSystem::closeFile(uint32_t, void* handle, CStr& sErr) {
  CFrontUse use(*this);  // the handle's front stays until the close is done
  auto* h = static_cast<SQzspFileHandle*>(handle);
  bool bDelete = false;
  uint64_t nReleaseSeq = 0;
  CStr sPath;
  closeReaders(h);
  leaveTable(h, sPath, nReleaseSeq, bDelete);
  TavTermErr err;
  CStr sWhy;
  bool bOk = true;
  if (!h->m_bAsleep && h->m_pFS != nullptr) {
    CMacInCommandTimeout timeout(this, "close file", sPath);
    bOk = h->m_pFS->CloseFile(h->m_nDescr, err, sWhy);
  }
  const TavThreadId opener = h->m_thread;
  delete h;
  if (bDelete) removeAfterClose(sPath, opener);
  if (nReleaseSeq != 0) {
    {
      QzCritSecLock lock(m_cs, "closeFile");
      auto it = m_closingPaths.find({sPath.GetRawString(), nReleaseSeq});
      if (it != m_closingPaths.end()) m_closingPaths.erase(it);
    }
    noteChange();
  }
  return finish(bOk, err, sWhy, "close file", sPath, true, sErr);
}

// The handle's own path follows renames and the temporary name of a file
// deleted while open; a handle no longer in the table (closed meanwhile)
// is not looked at, and its file is gone.
int CQzspMounterFileSystem::statHandle(uint32_t, void* handle, const CStr&, struct stat& st,
                                       CStr& sErr) {
  CStr sPath;
  uint64_t nDescr;
  QzFileSys* pFS;
  bool bAsleep;
  bool bDeleted = false;
  {
    QzCritSecLock lock(m_cs, "statHandle");
    if (!handleState(handle, sPath, nDescr, pFS, bAsleep)) return -ENOENT;
    bDeleted = static_cast<SQzspFileHandle*>(handle)->m_bDeleteOnClose;
  }
  const int n = statItem(sPath, st, sErr);
  if (n == 0 && bDeleted) st.st_nlink = 0;  // no name leads to it any more
  return n;
}

bool CQzspMounterFileSystem::handleState(void* handle, CStr& sPath, uint64_t& nDescr,
                                         QzFileSys*& pFS, bool& bAsleep) {
  QzCritSecLock lock(m_cs, "handleState");
  for (auto& kv : m_fileHandles) {
    if (kv.second != handle) continue;
    sPath = kv.second->m_path;
    nDescr = kv.second->m_nDescr;
    pFS = kv.second->m_pFS;
    bAsleep = kv.second->m_bAsleep;
    return true;
  }
  return false;
}

void CQzspMounterFileSystem::releaseArrived(void* handle, uint64_t nSeq) {
  QzCritSecLock lock(m_cs, "releaseArrived");
  for (auto& kv : m_fileHandles)
    if (kv.second == handle) kv.second->m_nReleaseSeq = nSeq;
}

bool CQzspMounterFileSystem::isFileOpened(const CStr& sPath) {
  QzCritSecLock lock(m_cs, "isFileOpened");
  for (auto& kv : m_fileHandles)
    if (kv.second->m_path == sPath) return true;
  return false;
}

bool CQzspMounterFileSystem::setHandlesSettings(const CStr& sPath, const CStr& sNewPath,
                                                bool bDelete) {
  QzCritSecLock lock(m_cs, "setHandlesSettings");
  bool bAny = false;
  for (auto& kv : m_fileHandles) {
    if (kv.second->m_path != sPath) continue;
    kv.second->m_bDeleteOnClose = bDelete;
    kv.second->m_path = sNewPath;
    bAny = true;
  }
  return bAny;
}

int CQzspMounterFileSystem::numberOfOpenedFiles(TavThreadId threadId) {
  QzCritSecLock lock(m_cs, "numberOfOpenedFiles");
  int n = 0;
  for (auto& kv : m_fileHandles)
    if (kv.second->m_thread == threadId) n++;
  return n;
}

TavThreadId CQzspMounterFileSystem::fileThread(const CStr& sPath) {
  QzCritSecLock lock(m_cs, "fileThread");
  for (auto& kv : m_fileHandles)
    if (kv.second->m_path == sPath) return kv.second->m_thread;
  return TavThreadId(-1);
}
