// mounter-fs.cpp: construction and destruction of a volume's driver, and
// the helpers it offers its derived classes.
#include "mounter/mounter-fs.h"

#include <cerrno>

#include "mounter/mounter-internal.h"

using CStr = TAV::CStringT<char>;

CMounterFileSystem::CMounterFileSystem()
    : m_section("CMounterFileSystem"), m_mountSection("CMounterFileSystemMount") {
  memset(&m_rootStatFs, 0, sizeof m_rootStatFs);
  m_rootStatFs.f_bsize = 512;
  m_rootStatFs.f_namemax = 255;
  memset(&m_rootStat, 0, sizeof m_rootStat);
  m_root.m_inode = FUSE_ROOT_ID;
  m_root.m_refCounter = 1;
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) m_threads[i] = new CProcess(this, i);
  m_threadTimer = new CTimer(this);
}

CMounterFileSystem::~CMounterFileSystem() {
  stopThreads();
  answerQueuedWithError();
  if (m_pUnmount != nullptr) {
    m_pUnmount->WaitAndRelease();
    delete m_pUnmount;
  }
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) {
    m_threads[i]->WaitAndRelease();
    delete m_threads[i];
  }
  m_threadTimer->WaitAndRelease();
  delete m_threadTimer;
  TavTermErr err;
  CStr sErr;
  m_channel.destroy(err, sErr);
  freeAllNodes();
}

bool CMounterFileSystem::wasinited() { return m_bInited; }

void CMounterFileSystem::appendDirEntry(CStr& sListing, uint64_t nInode, const CStr& sName,
                                        uint32_t nMode) {
  const size_t nRec = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + sName.GetLength());
  const int nStart = sListing.GetLength();
  char* p = sListing.GetBufferSetLength(nStart + static_cast<int>(nRec)) + nStart;
  memset(p, 0, nRec);
  fuse_dirent d;
  d.ino = nInode;
  d.off = static_cast<uint64_t>(nStart + nRec);
  d.namelen = static_cast<uint32_t>(sName.GetLength());
  d.type = (nMode & S_IFMT) >> 12;
  memcpy(p, &d, FUSE_NAME_OFFSET);
  memcpy(p + FUSE_NAME_OFFSET, sName.GetRawString(), sName.GetLength());
  sListing.ReleaseBufferSetLength(nStart + static_cast<int>(nRec));
}

int CMounterFileSystem::QzToUnixErrorCode(const TavTermErr& err) {
  switch (static_cast<int>(err.m_eErr)) {
    case 2:
      return -EACCES;
    case 4:
    case 12:
      return -ENOTCONN;  // the connection to the remote computer is lost
    case 5:
    case 14:
    case 15:
      return -ETIMEDOUT;
    case 7:
      return -EACCES;
    case 8:
      return -EBUSY;
    case 10:
      return -ENOSPC;
    case 13:
      return -EINTR;
    case 16:
      return -EIO;
    case 17:
      return -ENOENT;
    case 20:
      return -EEXIST;
    case 21:
      return -ENOTEMPTY;
    default:
      return -EIO;  // kind 0 (no reason given) and unknown kinds are never success
  }
}
