// mounter-handlers-files.cpp: the request handlers of open files (OPEN,
// READ, WRITE, FLUSH, FSYNC, RELEASE), directories (OPENDIR, READDIR,
// RELEASEDIR), the volume (STATFS) and extended attributes.
//
// OPEN makes the record whose address is the FUSE file handle: it routes
// every later request on the file to the worker that opened it (READs to
// any worker when the derived class allows it) and
// carries the derived class's own handle and the opener's process id
// (Linux sends RELEASE without credentials). OPENDIR makes a record that
// holds the whole listing for READDIR to hand out in slices; the kernel
// keeps the offset of the next record, so a slice may end anywhere.
#include <fcntl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "mounter/mounter-fs.h"
#include "mounter/mounter-internal.h"

using CStr = TAV::CStringT<char>;

namespace {

int Sane(int n) { return n == 0 || n == 1 || (n < 0 && n >= -4095) ? n : -EIO; }

// The open(2) flags a file system is told: access mode and the flags that
// change how the file is used; O_LARGEFILE, O_CLOEXEC and the kernel's
// own bits are not passed on.
int OpenFlags(uint32_t nKernel) {
  const uint32_t nKeep =
      O_ACCMODE | O_APPEND | O_TRUNC | O_SYNC | O_DSYNC | O_NONBLOCK | O_DIRECT | O_NOATIME;
  return static_cast<int>(nKernel & nKeep);
}

}  // namespace

bool CMounterFileSystem::open_r(fuse_in_header* pReq, const char* pBody, int nQueue) {
  if (bodyLength(pReq) < sizeof(fuse_open_in)) return reply_result(pReq, -EINVAL);
  const int pid = static_cast<int>(pReq->pid);
  {
    QzCritSecLock lock(m_section, "open_r");
    int& nCount = m_openCounts[pid];
    if (nCount >= kMounterMaxOpenPerPid) {
      lock.Unlock(nullptr);
      TavTermErr err = TavTErr_Failure;
      CStr sErr;
      sErr.Format("process with pid %u reach %i file open limits", pReq->pid,
                  kMounterMaxOpenPerPid);
      reply_result(pReq, -EMFILE);
      formatAndReportCriticalError(err, sErr);
      return true;
    }
    ++nCount;
  }
  SINode* pNode;
  CStr sPath, sErr;
  int n = -ENOENT;
  void* handle = nullptr;
  uint32_t nReplyFlags = 0;
  if (nodePath(pReq, "open_r", pNode, sPath)) {
    CINodeAutoRef ref(this, pNode, true);
    const int nFlags = OpenFlags(reinterpret_cast<const fuse_open_in*>(pBody)->flags);
    n = Sane(openFile(pReq->pid, sPath, nFlags, handle, sErr));
    if (n == 0) nReplyFlags = openReplyFlags(pNode, nFlags, handle);
  }
  if (n != 0) {
    QzCritSecLock lock(m_section, "open_r");
    --m_openCounts[pid];
    lock.Unlock(nullptr);
    return ticketProcessed(pReq) == 1 ? true : reply_result(pReq, n);
  }
  auto* pFile = new SOpenFile{sPath,        nQueue < 0 ? 0 : nQueue, handle, pReq->pid,
                              pReq->nodeid, readsOnAnyWorker(handle)};
  {
    QzCritSecLock lock(m_section, "open_r");
    m_openRecords[reinterpret_cast<uint64_t>(pFile)] = true;
  }
  fuse_open_out out = {reinterpret_cast<uint64_t>(pFile), nReplyFlags, 0};
  TavTermErr err;
  if (m_channel.sendOpen(pReq, out, err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);  // the kernel never learns the handle
}

// The node is no longer removed. A read-only open of a file whose version
// is the one the node's cached pages were read at keeps those pages
// (FOPEN_KEEP_CACHE): the kernel's cache then answers reads the file
// system would answer alike. Writes through the volume pass through those
// pages, so they stay true to what was written here. The version is
// remembered for the next open either way; an unknown one (and a
// truncating open's) never keeps.
uint32_t CMounterFileSystem::openReplyFlags(SINode* pNode, int nFlags, void* handle) {
  bool bCouldKeep;
  {
    QzCritSecLock lock(m_section, "open_r");
    bCouldKeep = pNode->m_openedVersion.known();
  }
  SFileVersion version;
  if ((nFlags & O_TRUNC) || !openedFileVersion(handle, version, bCouldKeep)) {
    version = SFileVersion();
  }
  QzCritSecLock lock(m_section, "open_r");
  pNode->m_bRemoved = false;
  const bool bKeep =
      (nFlags & O_ACCMODE) == O_RDONLY && version.known() && pNode->m_openedVersion == version;
  pNode->m_openedVersion = version;
  return bKeep ? FOPEN_KEEP_CACHE : 0;
}

bool CMounterFileSystem::read_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < 24) return reply_result(pReq, -EINVAL);
  const auto& in = *reinterpret_cast<const fuse_read_in*>(pBody);
  auto* pFile = reinterpret_cast<SOpenFile*>(in.fh);
  uint32_t nSize = std::min<uint32_t>(in.size, kMounterMaxWrite);
  // One buffer of the largest READ per worker, kept for the thread's
  // life: no allocation and no fresh pages to fault in per request.
  thread_local std::unique_ptr<char[]> t_buf;
  if (!t_buf) t_buf.reset(new (std::nothrow) char[kMounterMaxWrite]);
  if (!t_buf) return reply_result(pReq, -ENOMEM);
  uint32_t nRead = 0;
  CStr sErr;
  int n = Sane(readFile(pReq->pid, pFile->m_handle, nSize, static_cast<int64_t>(in.offset),
                        t_buf.get(), nRead, sErr));
  if (n != 0) return reply_result(pReq, n);
  TavTermErr err;
  if (m_channel.sendBuf(pReq, t_buf.get(), std::min(nRead, nSize), err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::write_r(fuse_in_header* pReq, const char* pBody, int) {
  size_t nLen = bodyLength(pReq);
  if (nLen < sizeof(fuse_write_in)) return reply_result(pReq, -EINVAL);
  const auto& in = *reinterpret_cast<const fuse_write_in*>(pBody);
  if (in.size > nLen - sizeof(fuse_write_in)) return reply_result(pReq, -EINVAL);
  auto* pFile = reinterpret_cast<SOpenFile*>(in.fh);
  uint32_t nWritten = 0;
  CStr sErr;
  int n = Sane(writeFile(pReq->pid, pFile->m_handle, in.size, static_cast<int64_t>(in.offset),
                         pBody + sizeof(fuse_write_in), nWritten, sErr));
  if (n != 0) return reply_result(pReq, n);
  TavTermErr err;
  if (m_channel.sendWritten(pReq, nWritten, err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::flush_common(fuse_in_header* pReq, uint64_t fh) {
  auto* pFile = reinterpret_cast<SOpenFile*>(fh);
  if (pFile == nullptr) return reply_result(pReq, -EBADF);
  CStr sErr;
  uint32_t pid = pReq->pid != 0 ? pReq->pid : pFile->m_pid;
  return reply_result(pReq, flush(pid, pFile->m_path, pFile->m_handle, sErr));
}

bool CMounterFileSystem::flush_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < sizeof(fuse_flush_in)) return reply_result(pReq, -EINVAL);
  return flush_common(pReq, reinterpret_cast<const fuse_flush_in*>(pBody)->fh);
}

bool CMounterFileSystem::fsync_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < sizeof(fuse_fsync_in)) return reply_result(pReq, -EINVAL);
  return flush_common(pReq, reinterpret_cast<const fuse_fsync_in*>(pBody)->fh);
}

bool CMounterFileSystem::release_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < 8) return reply_result(pReq, -EINVAL);
  auto* pFile = reinterpret_cast<SOpenFile*>(reinterpret_cast<const fuse_release_in*>(pBody)->fh);
  if (pFile == nullptr) return reply_result(pReq, -EBADF);
  CStr sErr;
  int n = Sane(closeFile(pFile->m_pid, pFile->m_handle, sErr));
  if (n != 0) {
    // The record and the count stay; the handle went back with the close
    // and is never closed again (the end of the volume skips it).
    pFile->m_handle = nullptr;
    return reply_result(pReq, n);
  }
  {
    QzCritSecLock lock(m_section, "release_r");
    int& nCount = m_openCounts[static_cast<int>(pFile->m_pid)];
    if (nCount > 0) --nCount;
    if (nCount == 0) m_openCounts.RemoveKey(static_cast<int>(pFile->m_pid));
    m_openRecords.RemoveKey(reinterpret_cast<uint64_t>(pFile));
  }
  delete pFile;
  return reply_result(pReq, 0);
}

bool CMounterFileSystem::opendir_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < sizeof(fuse_open_in)) return reply_result(pReq, -EINVAL);
  SINode* pNode;
  CStr sPath, sErr;
  {
    QzCritSecLock lock(m_section, "opendir_r");
    pNode = iNode(pReq->nodeid);
    if (pNode == nullptr) {
      lock.Unlock(nullptr);
      return reply_result(pReq, -ESTALE);
    }
    pNode->addRef();
    sPath = pathWithInode(pNode);
  }
  CINodeAutoRef ref(this, pNode, true);
  auto pDir = std::make_unique<SOpenDir>();
  pDir->m_inode = pReq->nodeid;
  pDir->m_path = sPath;
  int n = Sane(fillDir(pReq->pid, pReq->nodeid, sPath, pDir->m_listing, sErr));
  if (n != 0) return reply_result(pReq, n);
  fuse_open_out out = {reinterpret_cast<uint64_t>(pDir.get()),
                       reinterpret_cast<const fuse_open_in*>(pBody)->flags, 0};
  // The record is in the table before the answer leaves: the kernel may
  // send RELEASEDIR for it at once.
  SOpenDir* pOpen = pDir.release();  // freed by RELEASEDIR
  {
    QzCritSecLock lock(m_section, "opendir_r");
    m_openRecords[reinterpret_cast<uint64_t>(pOpen)] = false;
  }
  TavTermErr err;
  if (!m_channel.sendOpen(pReq, out, err, sErr)) {
    {
      QzCritSecLock lock(m_section, "opendir_r");
      m_openRecords.RemoveKey(reinterpret_cast<uint64_t>(pOpen));
    }
    delete pOpen;
    return formatAndReportCriticalError(err, sErr);
  }
  return true;
}

bool CMounterFileSystem::readdir_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < 24) return reply_result(pReq, -EINVAL);
  const auto& in = *reinterpret_cast<const fuse_read_in*>(pBody);
  auto* pDir = reinterpret_cast<SOpenDir*>(in.fh);
  CStr sErr;
  if (in.offset == 0 && pDir->m_bRefill) {
    CStr sListing;
    int n = Sane(fillDir(pReq->pid, pDir->m_inode, pDir->m_path, sListing, sErr));
    if (n == 1) return false;
    if (n == 0) pDir->m_listing = sListing;
    pDir->m_bRefill = false;
  }
  TavTermErr err;
  const uint64_t nTotal = static_cast<uint64_t>(pDir->m_listing.GetLength());
  const char* pData = pDir->m_listing.GetRawString();
  size_t nSlice = 0;
  if (in.offset < nTotal) {
    nSlice = static_cast<size_t>(std::min<uint64_t>(in.size, nTotal - in.offset));
    pData += in.offset;
    if (in.offset + nSlice >= nTotal) pDir->m_bRefill = true;
  }
  if (m_channel.sendBuf(pReq, pData, nSlice, err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::releasedir_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) >= 8) {
    uint64_t fh = reinterpret_cast<const fuse_release_in*>(pBody)->fh;
    QzCritSecLock lock(m_section, "releasedir_r");
    m_openRecords.RemoveKey(fh);
    lock.Unlock(nullptr);
    delete reinterpret_cast<SOpenDir*>(fh);
  }
  return reply_result(pReq, 0);
}

bool CMounterFileSystem::statfs_r(fuse_in_header* pReq, const char*, int) {
  struct statvfs st;
  // The first query after INIT is answered from the cached figures (the
  // root is never looked up on Linux, so this is where the mark ends).
  if (m_bRootStatPending.exchange(false)) {
    st = m_rootStatFs;
  } else {
    SINode* pNode;
    CStr sPath, sErr;
    if (!nodePath(pReq, "statfs_r", pNode, sPath)) return true;
    CINodeAutoRef ref(this, pNode, true);
    memset(&st, 0, sizeof st);
    st.f_bsize = 512;
    st.f_namemax = 255;
    if (Sane(volumeInfo(pReq->pid, sPath, st, sErr)) == 1) return false;
  }
  fuse_kstatfs k;
  memset(&k, 0, sizeof k);
  k.blocks = st.f_blocks;
  k.bfree = st.f_bfree;
  k.bavail = st.f_bavail;
  k.files = st.f_files;
  k.ffree = st.f_ffree;
  k.bsize = static_cast<uint32_t>(st.f_bsize);
  k.namelen = static_cast<uint32_t>(st.f_namemax);
  k.frsize = static_cast<uint32_t>(st.f_frsize ? st.f_frsize : st.f_bsize);
  TavTermErr err;
  CStr sErr;
  if (m_channel.sendStatFs(pReq, k, err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

// Files the kernel never released (the volume ended first) are closed in
// the file system and their records freed, as are open directories.
void CMounterFileSystem::releaseOpenRecords() {
  QzCritSecLock lock(m_section, "releaseOpenRecords");
  for (__POSITION* pos = m_openRecords.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_openRecords.GetNext(pos);
    if (pPair->m_value) {
      auto* pFile = reinterpret_cast<SOpenFile*>(pPair->m_key);
      CStr sErr;
      if (pFile->m_handle != nullptr) closeFile(pFile->m_pid, pFile->m_handle, sErr);
      delete pFile;
    } else {
      delete reinterpret_cast<SOpenDir*>(pPair->m_key);
    }
  }
  m_openRecords.RemoveAll();
  m_openCounts.RemoveAll();
}

void* CMounterFileSystem::openHandleWithInode(uint64_t nInode) {
  for (__POSITION* pos = m_openRecords.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_openRecords.GetNext(pos);
    if (!pPair->m_value) continue;
    auto* pFile = reinterpret_cast<SOpenFile*>(pPair->m_key);
    if (pFile->m_inode == nInode && pFile->m_handle != nullptr) return pFile->m_handle;
  }
  return nullptr;
}
