// mounter-handlers-names.cpp: INIT and the request handlers of names and
// attributes (LOOKUP, FORGET, BATCH_FORGET, GETATTR, SETATTR, READLINK,
// SYMLINK, MKNOD, MKDIR, UNLINK, RMDIR, RENAME).
//
// Common pattern: under `m_section` find the node, take a counted
// reference and build its path; a node marked removed is answered ENOENT;
// leave the section, call the virtual operation, and answer its result
// (1: nothing answered, the request goes to a worker). The section is
// never held during a virtual operation or a reply.
#include <limits.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "mounter/mounter-fs.h"
#include "mounter/mounter-internal.h"

using CStr = TAV::CStringT<char>;

namespace {

// A result of a virtual operation as the handlers use it: 0, 1 or minus an
// errno; anything else is EIO.
int Sane(int n) { return n == 0 || n == 1 || (n < 0 && n >= -4095) ? n : -EIO; }

void FillAttr(const struct stat& st, uint64_t nInode, fuse_attr& a) {
  memset(&a, 0, sizeof a);
  a.ino = nInode;
  a.size = static_cast<uint64_t>(st.st_size);
  a.blocks = static_cast<uint64_t>(st.st_blocks);
  a.atime = static_cast<uint64_t>(st.st_atim.tv_sec);
  a.mtime = static_cast<uint64_t>(st.st_mtim.tv_sec);
  a.ctime = static_cast<uint64_t>(st.st_ctim.tv_sec);
  a.atimensec = static_cast<uint32_t>(st.st_atim.tv_nsec);
  a.mtimensec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  a.ctimensec = static_cast<uint32_t>(st.st_ctim.tv_nsec);
  a.mode = st.st_mode;
  a.nlink = static_cast<uint32_t>(st.st_nlink);
  a.uid = st.st_uid;
  a.gid = st.st_gid;
  a.rdev = static_cast<uint32_t>(st.st_rdev);
  a.blksize = static_cast<uint32_t>(st.st_blksize);
}

// The new values of a SETATTR; the "now" bits become plain time bits with
// the current time, and bits the operations do not know are cleared.
unsigned FillStatWithSetAttr(const fuse_setattr_in& in, struct stat& st) {
  memset(&st, 0, sizeof st);
  st.st_mode = in.mode;
  st.st_uid = in.uid;
  st.st_gid = in.gid;
  st.st_size = static_cast<off_t>(in.size);
  st.st_atim = {static_cast<time_t>(in.atime), static_cast<long>(in.atimensec)};
  st.st_mtim = {static_cast<time_t>(in.mtime), static_cast<long>(in.mtimensec)};
  st.st_ctim = {static_cast<time_t>(in.ctime), static_cast<long>(in.ctimensec)};
  unsigned nValid = in.valid;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (nValid & FATTR_ATIME_NOW) {
    st.st_atim = now;
    nValid |= FATTR_ATIME;
  }
  if (nValid & FATTR_MTIME_NOW) {
    st.st_mtim = now;
    nValid |= FATTR_MTIME;
  }
  return nValid &
         (FATTR_MODE | FATTR_UID | FATTR_GID | FATTR_SIZE | FATTR_ATIME | FATTR_MTIME | FATTR_FH);
}

CStr ChildPath(const CStr& sParent, const CStr& sName) {
  return sParent == "/" || sParent.IsEmpty() ? CStr("/") + sName : sParent + "/" + sName;
}

}  // namespace

// As a local file system answers: a name over NAME_MAX bytes is
// ENAMETOOLONG before anything is asked of the files behind the volume,
// and so is a path from the volume's top that no system could take in one
// call (PATH_MAX bytes). The length from the top of this system is not
// counted: the kernel bounds each request's own path, and a folder deep
// below the mount folder takes new items as a local folder does.
int CMounterFileSystem::nameTooLong(const CStr& sName, const CStr& sPath) const {
  if (sName.GetLength() > NAME_MAX) return -ENAMETOOLONG;
  if (sPath.GetLength() >= PATH_MAX) return -ENAMETOOLONG;
  return 0;
}

void CMounterFileSystem::noteChanged(SINode* pNode) {
  if (pNode != nullptr) clock_gettime(CLOCK_REALTIME, &pNode->m_changed);
}

void CMounterFileSystem::showChangeTime(const SINode* pNode, struct stat& st) {
  if (pNode == nullptr) return;
  const struct timespec& t = pNode->m_changed;
  if (t.tv_sec > st.st_ctim.tv_sec ||
      (t.tv_sec == st.st_ctim.tv_sec && t.tv_nsec > st.st_ctim.tv_nsec))
    st.st_ctim = t;
}

bool CMounterFileSystem::init(fuse_in_header* pReq, const char* pBody, TavTermErr& err,
                              CStr& sErr) {
  const auto* pIn = reinterpret_cast<const fuse_init_in*>(pBody);
  if (bodyLength(pReq) < 16 || pIn->major != 7 || pIn->minor < 19) {
    m_channel.sendErr(pReq, EPROTO, err, sErr);
    err = TavTErr_Failure;
    sErr.Format("kernel FUSE protocol %u.%u is not supported (7.19 or later needed)",
                bodyLength(pReq) >= 16 ? pIn->major : 0, bodyLength(pReq) >= 16 ? pIn->minor : 0);
    return false;
  }
  fuse_init_out out;
  memset(&out, 0, sizeof out);
  out.major = FUSE_KERNEL_VERSION;
  out.minor = std::min<uint32_t>(pIn->minor, kMounterProtoMinor);
  // The kernel takes the smaller of this and its own window; the window
  // itself is widened after INIT (`raiseReadahead`).
  out.max_readahead = std::max(pIn->max_readahead, kMounterReadahead);
  uint32_t nWanted = FUSE_ASYNC_READ | FUSE_BIG_WRITES | FUSE_ASYNC_DIO | FUSE_PARALLEL_DIROPS;
  if (out.minor >= 28) nWanted |= FUSE_MAX_PAGES;
  out.flags = pIn->flags & nWanted;
  out.max_background = 16;
  out.congestion_threshold = 12;
  out.max_write = kMounterMaxWrite;
  out.time_gran = 1;
  out.max_pages = static_cast<uint16_t>(kMounterMaxWrite / 4096);
  size_t nSize = out.minor >= 23 ? sizeof out : FUSE_COMPAT_22_INIT_OUT_SIZE;
  if (!m_channel.sendInit(pReq, out, nSize, err, sErr)) return false;
  m_nProtoMinor = out.minor;
  m_bRootStatPending = true;
  m_bInited = true;
  return true;
}

bool CMounterFileSystem::reply_result(fuse_in_header* pReq, int nResult) {
  nResult = Sane(nResult);
  if (nResult == 1) return false;
  TavTermErr err;
  CStr sErr;
  if (m_channel.sendErr(pReq, -nResult, err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::reply_entry(fuse_in_header* pReq, const fuse_entry_out& entry,
                                     int nResult) {
  if (Sane(nResult) != 0) return reply_result(pReq, nResult);
  TavTermErr err;
  CStr sErr;
  if (m_channel.sendEntry(pReq, entry, err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::replyAttr(fuse_in_header* pReq, uint64_t nInode, const struct stat& st) {
  fuse_attr_out out;
  memset(&out, 0, sizeof out);
  out.attr_valid = 1;
  struct stat shown = st;
  {
    QzCritSecLock lock(m_section, "replyAttr");
    showChangeTime(iNode(nInode), shown);
  }
  FillAttr(shown, nInode, out.attr);
  TavTermErr err;
  CStr sErr;
  if (m_channel.sendAttr(pReq, out, err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::nodePath(fuse_in_header* pReq, const char* pszTag, SINode*& pNode,
                                  CStr& sPath) {
  void* handle = nullptr;
  return findNodePath(pReq, pszTag, false, handle, pNode, sPath);
}

bool CMounterFileSystem::nodeOrOpenPath(fuse_in_header* pReq, const char* pszTag, void*& handle,
                                        SINode*& pNode, CStr& sPath) {
  return findNodePath(pReq, pszTag, true, handle, pNode, sPath);
}

// A removed node is ENOENT, unless `bOpen` lets one that is still open be
// served through its handle (the caller's, or one found on the node).
bool CMounterFileSystem::findNodePath(fuse_in_header* pReq, const char* pszTag, bool bOpen,
                                      void*& handle, SINode*& pNode, CStr& sPath) {
  QzCritSecLock lock(m_section, pszTag);
  pNode = iNode(pReq->nodeid);
  if (bOpen && pNode != nullptr && pNode->m_bRemoved && handle == nullptr)
    handle = openHandleWithInode(pNode->m_inode);
  if (pNode != nullptr && (!pNode->m_bRemoved || (bOpen && handle != nullptr))) {
    pNode->addRef();  // given back by the caller's `CINodeAutoRef`
    sPath = pathWithInode(pNode);
    return true;
  }
  lock.Unlock(nullptr);
  reply_result(pReq, pNode == nullptr ? -ESTALE : -ENOENT);
  pNode = nullptr;
  return false;
}

int CMounterFileSystem::lookup_path(uint32_t pid, uint64_t nParent, const CStr& sName,
                                    const CStr& sParentPath, fuse_entry_out& entry, CStr& sErr) {
  CStr sPath = ChildPath(sParentPath, sName);
  struct stat st;
  memset(&st, 0, sizeof st);
  if (m_bRootStatPending && nParent == FUSE_ROOT_ID && sName.IsEmpty()) {
    st = m_rootStat;
    m_bRootStatPending = false;
  } else {
    int n = Sane(statPath(pid, sName.IsEmpty() ? sParentPath : sPath, st, sErr));
    if (n != 0) return n;
  }
  QzCritSecLock lock(m_section, "lookup_path");
  SINode* pChild = childWithINode(nParent, sName);
  if (pChild == nullptr || pChild->m_bRemoved) {
    sErr = "node was removed";
    return -ENOENT;
  }
  memset(&entry, 0, sizeof entry);
  entry.nodeid = pChild->m_inode;
  entry.generation = 1;
  entry.entry_valid = 1;
  entry.attr_valid = 1;
  showChangeTime(pChild, st);
  FillAttr(st, pChild->m_inode, entry.attr);
  if (pChild != &m_root) pChild->addRef();  // the kernel's lookup, given back by FORGET
  return 0;
}

bool CMounterFileSystem::lookup_r(fuse_in_header* pReq, const char* pBody, int) {
  CStr sName = bodyName(pBody, bodyLength(pReq));
  QzCritSecLock lock(m_section, "lookup_r");
  SINode* pDir = iNode(pReq->nodeid);
  if (pDir == nullptr) {
    lock.Unlock(nullptr);
    return reply_result(pReq, -ESTALE);
  }
  if (sName == "." || sName == "..") {
    // Resolved here: the lookup of the wanted folder's name in its parent.
    SINode* pWanted = sName == "." ? pDir : (pDir->m_parent ? pDir->m_parent : pDir);
    sName = pWanted->m_parent ? pWanted->m_name : CStr();
    pDir = pWanted->m_parent ? pWanted->m_parent : &m_root;
  }
  if (pDir->m_bRemoved) {
    lock.Unlock(nullptr);
    return reply_result(pReq, -ENOENT);  // "file was removed"
  }
  CINodeAutoRef ref(this, pDir);
  CStr sDirPath = pathWithInode(pDir);
  uint64_t nDir = pDir->m_inode;
  lock.Unlock(nullptr);
  if (int n = nameTooLong(sName, ChildPath(sDirPath, sName)); n != 0) return reply_result(pReq, n);
  fuse_entry_out entry;
  CStr sErr;
  int n = Sane(lookup_path(pReq->pid, nDir, sName, sDirPath, entry, sErr));
  if (n == 1) return false;
  if (n == 0 && nDir == FUSE_ROOT_ID && sName.IsEmpty()) entry.nodeid = FUSE_ROOT_ID;
  return reply_entry(pReq, entry, n);
}

bool CMounterFileSystem::forget_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) >= sizeof(fuse_forget_in)) {
    uint64_t n = reinterpret_cast<const fuse_forget_in*>(pBody)->nlookup;
    QzCritSecLock lock(m_section, "forget_r");
    SINode* pNode = iNode(pReq->nodeid);
    if (pNode != nullptr && pNode != &m_root && pNode->release(static_cast<int>(n)) == 0) {
      freeInode(pReq->nodeid);
    }
  }
  return m_channel.sendEof(pReq);
}

bool CMounterFileSystem::batch_forget_r(fuse_in_header* pReq, const char* pBody, int) {
  size_t nLen = bodyLength(pReq);
  if (nLen >= sizeof(fuse_batch_forget_in)) {
    uint32_t nCount = reinterpret_cast<const fuse_batch_forget_in*>(pBody)->count;
    size_t nMax = (nLen - sizeof(fuse_batch_forget_in)) / sizeof(fuse_forget_one);
    const auto* pOne =
        reinterpret_cast<const fuse_forget_one*>(pBody + sizeof(fuse_batch_forget_in));
    QzCritSecLock lock(m_section, "forget_r");
    for (size_t i = 0; i < nCount && i < nMax; ++i) {
      SINode* pNode = iNode(pOne[i].nodeid);
      if (pNode != nullptr && pNode != &m_root &&
          pNode->release(static_cast<int>(pOne[i].nlookup)) == 0) {
        freeInode(pOne[i].nodeid);
      }
    }
  }
  return m_channel.sendEof(pReq);
}

bool CMounterFileSystem::getattr_r(fuse_in_header* pReq, const char* pBody, int) {
  struct stat st;
  memset(&st, 0, sizeof st);
  if (pReq->nodeid == FUSE_ROOT_ID && m_bRootStatPending.exchange(false)) {
    return replyAttr(pReq, FUSE_ROOT_ID, m_rootStat);  // the root is never looked up on Linux
  }
  CStr sPath, sErr;
  // An open file is asked by its handle: it answers even when its name
  // was deleted or moved while it is open.
  const auto* pIn = bodyLength(pReq) >= sizeof(fuse_getattr_in)
                        ? reinterpret_cast<const fuse_getattr_in*>(pBody)
                        : nullptr;
  if (pIn != nullptr && (pIn->getattr_flags & FUSE_GETATTR_FH) && pIn->fh != 0) {
    const auto* pFile = reinterpret_cast<const SOpenFile*>(pIn->fh);
    int n = Sane(statHandle(pReq->pid, pFile->m_handle, pFile->m_path, st, sErr));
    if (n == 1) return false;
    if (n != 0) return reply_result(pReq, n);
    return replyAttr(pReq, pReq->nodeid, st);
  }
  // A file deleted while open (fstat asks by node): its open handle.
  void* hOpen = nullptr;
  SINode* pNode;
  if (!nodeOrOpenPath(pReq, "getattr_should_r", hOpen, pNode, sPath)) return true;
  CINodeAutoRef ref(this, pNode, true);
  int n = Sane(hOpen != nullptr ? statHandle(pReq->pid, hOpen, sPath, st, sErr)
                                : statPath(pReq->pid, sPath, st, sErr));
  if (n == 1) return false;
  if (n != 0) return reply_result(pReq, n);
  return replyAttr(pReq, pReq->nodeid, st);
}

bool CMounterFileSystem::setattr_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < sizeof(fuse_setattr_in)) return reply_result(pReq, -EINVAL);
  const auto& in = *reinterpret_cast<const fuse_setattr_in*>(pBody);
  struct stat want;
  unsigned nValid = FillStatWithSetAttr(in, want);
  void* handle = nullptr;
  if ((nValid & FATTR_FH) && in.fh != 0) handle = reinterpret_cast<SOpenFile*>(in.fh)->m_handle;
  nValid &= ~FATTR_FH;
  // A file deleted while open is changed through its handle: ftruncate
  // passes it, fchmod and futimens name only the node.
  SINode* pNode;
  CStr sPath, sErr;
  if (!nodeOrOpenPath(pReq, "setattr_r", handle, pNode, sPath)) return true;
  CINodeAutoRef ref(this, pNode, true);
  int n = Sane(setStatPath(pReq->pid, sPath, handle, want, nValid, sErr));
  if (n != 0) return reply_result(pReq, n);
  {
    // Any change of attributes is one of the item's (chown and chmod to
    // what it has, too).
    QzCritSecLock lock(m_section, "setattr_r");
    noteChanged(pNode);
  }
  struct stat st;
  memset(&st, 0, sizeof st);
  auto readBack = [&] {
    return Sane(handle != nullptr ? statHandle(pReq->pid, handle, sPath, st, sErr)
                                  : statPath(pReq->pid, sPath, st, sErr));
  };
  n = readBack();
  if (n == 0 && (nValid & FATTR_SIZE) && st.st_size != want.st_size) {
    n = readBack();
    TAV_ASSERT_EX(st.st_size == want.st_size, 0, "pshouldstat->st_size == stat.st_size", 0);
  }
  if (n == 0 && (nValid & FATTR_MTIME)) {
    TAV_ASSERT_EX(st.st_mtim.tv_sec == want.st_mtim.tv_sec, 0,
                  "pshouldstat->st_mtime == stat.st_mtime", 0);
  }
  if (n != 0) return reply_result(pReq, n);
  return replyAttr(pReq, pReq->nodeid, st);
}

bool CMounterFileSystem::readlink_r(fuse_in_header* pReq, const char*, int) {
  SINode* pNode;
  CStr sPath, sErr, sTarget;
  if (!nodePath(pReq, "readlink_r", pNode, sPath)) return true;
  CINodeAutoRef ref(this, pNode, true);
  int n = Sane(readLink(pReq->pid, sPath, sTarget, sErr));
  if (n != 0) return reply_result(pReq, n);
  TavTermErr err;
  if (m_channel.sendBuf(pReq, sTarget.GetRawString(), sTarget.GetLength(), err, sErr)) return true;
  return formatAndReportCriticalError(err, sErr);
}

// MKNOD (kind 0), MKDIR (1) and SYMLINK (2): create, then give the item
// the requester as owner and the requested permissions where they differ
// from what the volume gives new items (on a volume that keeps them), then
// answer its entry.
bool CMounterFileSystem::create_common(fuse_in_header* pReq, const CStr& sName, const CStr& sTarget,
                                       uint32_t nMode, int nKind) {
  if (sName.IsEmpty() || sName.Find('/') >= 0) return reply_result(pReq, -EINVAL);
  QzCritSecLock lock(m_section, nKind == 0 ? "mknod_r" : nKind == 1 ? "mkdir_r" : "symlink_r");
  SINode* pParent = iNode(pReq->nodeid);
  if (pParent == nullptr || (nKind != 0 && pParent->m_bRemoved)) {
    lock.Unlock(nullptr);
    return reply_result(pReq, pParent == nullptr ? -ESTALE : -ENOENT);
  }
  CINodeAutoRef ref(this, pParent);
  CStr sParentPath = pathWithInode(pParent);
  uint64_t nParent = pParent->m_inode;
  lock.Unlock(nullptr);
  CStr sPath = ChildPath(sParentPath, sName), sErr;
  if (int n = nameTooLong(sName, sPath); n != 0) return reply_result(pReq, n);
  int n = Sane(nKind == 0   ? createFile(pReq->pid, sPath, sErr)
               : nKind == 1 ? createFolder(pReq->pid, sPath, sErr)
                            : createLink(pReq->pid, sPath, sTarget, sErr));
  if (n != 0) return reply_result(pReq, n);
  {
    QzCritSecLock lock2(m_section, "create");
    pParent->m_bRemoved = false;
  }
  struct stat st;
  memset(&st, 0, sizeof st);
  uint32_t nDefault = nKind == 0 ? m_fileMode : nKind == 1 ? m_folderMode : m_linkMode;
  if (nKind != 2 && (nMode & 07777) != nDefault && keepsModes()) {
    st.st_mode = nMode & 07777;
    unsigned nChange = FATTR_MODE;
    n = Sane(setStatPath(pReq->pid, sPath, nullptr, st, nChange, sErr));
    if (n != 0) return reply_result(pReq, n);
  }
  // The item is made: an owner the volume refuses to give it leaves it
  // with the owner the volume gives new items.
  unsigned nOwner = 0;
  if (pReq->uid != m_uid) {
    st.st_uid = pReq->uid;
    nOwner |= FATTR_UID;
  }
  if (pReq->gid != m_gid) {
    st.st_gid = pReq->gid;
    nOwner |= FATTR_GID;
  }
  if (nOwner != 0) {
    n = Sane(setStatPath(pReq->pid, sPath, nullptr, st, nOwner, sErr));
    if (n == 1) return false;
  }
  fuse_entry_out entry;
  n = Sane(lookup_path(pReq->pid, nParent, sName, sParentPath, entry, sErr));
  return reply_entry(pReq, entry, n);
}

bool CMounterFileSystem::mknod_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < sizeof(fuse_mknod_in)) return reply_result(pReq, -EINVAL);
  uint32_t nMode = reinterpret_cast<const fuse_mknod_in*>(pBody)->mode;
  // The volume keeps no special files (FIFOs, devices, sockets): refused
  // as file systems without them refuse them.
  if ((nMode & S_IFMT) != S_IFREG) return reply_result(pReq, -EPERM);
  CStr sName = bodyName(pBody + sizeof(fuse_mknod_in), bodyLength(pReq) - sizeof(fuse_mknod_in));
  return create_common(pReq, sName, CStr(), nMode, 0);
}

bool CMounterFileSystem::mkdir_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < sizeof(fuse_mkdir_in)) return reply_result(pReq, -EINVAL);
  uint32_t nMode = reinterpret_cast<const fuse_mkdir_in*>(pBody)->mode;
  CStr sName = bodyName(pBody + sizeof(fuse_mkdir_in), bodyLength(pReq) - sizeof(fuse_mkdir_in));
  return create_common(pReq, sName, CStr(), nMode, 1);
}

bool CMounterFileSystem::symlink_r(fuse_in_header* pReq, const char* pBody, int) {
  size_t nUsed = 0, nLen = bodyLength(pReq);
  CStr sName = bodyName(pBody, nLen, &nUsed);
  CStr sTarget = bodyName(pBody + nUsed, nLen - nUsed);
  if (sTarget.IsEmpty()) return reply_result(pReq, -EINVAL);
  return create_common(pReq, sName, sTarget, 0777, 2);
}

bool CMounterFileSystem::remove_common(fuse_in_header* pReq, const char* pBody, bool bFolder) {
  CStr sName = bodyName(pBody, bodyLength(pReq));
  if (sName.IsEmpty()) return reply_result(pReq, -EINVAL);
  if (sName.GetLength() > NAME_MAX) return reply_result(pReq, -ENAMETOOLONG);
  QzCritSecLock lock(m_section, bFolder ? "rmdir_r" : "unlink_r");
  SINode* pNode = childWithINode(pReq->nodeid, sName);
  if (pNode == nullptr || pNode->m_bRemoved || pNode == &m_root) {
    lock.Unlock(nullptr);
    return reply_result(pReq, pNode == nullptr ? -ESTALE : -ENOENT);
  }
  CINodeAutoRef ref(this, pNode);
  CStr sPath = pathWithInode(pNode), sErr;
  lock.Unlock(nullptr);
  int n = Sane(bFolder ? removeFolder(pReq->pid, sPath, sErr) : removeNode(pReq->pid, sPath, sErr));
  if (n == 0) {
    QzCritSecLock lock2(m_section, bFolder ? "rmdir_r" : "unlink_r");
    pNode->remove();
  }
  return reply_result(pReq, n);
}

bool CMounterFileSystem::unlink_r(fuse_in_header* pReq, const char* pBody, int) {
  return remove_common(pReq, pBody, false);
}

bool CMounterFileSystem::rmdir_r(fuse_in_header* pReq, const char* pBody, int) {
  return remove_common(pReq, pBody, true);
}

// RENAME: one operation of the file system, also onto an existing name
// (which it replaces); then the moved node takes its new place and a node
// it replaced is marked removed.
bool CMounterFileSystem::rename_r(fuse_in_header* pReq, const char* pBody, int) {
  size_t nLen = bodyLength(pReq), nUsed = 0;
  if (nLen < sizeof(fuse_rename_in)) return reply_result(pReq, -EINVAL);
  uint64_t nNewDir = reinterpret_cast<const fuse_rename_in*>(pBody)->newdir;
  const char* p = pBody + sizeof(fuse_rename_in);
  nLen -= sizeof(fuse_rename_in);
  CStr sOld = bodyName(p, nLen, &nUsed);
  CStr sNew = bodyName(p + nUsed, nLen - nUsed);
  if (sOld.IsEmpty() || sNew.IsEmpty()) return reply_result(pReq, -EINVAL);
  if (sOld.GetLength() > NAME_MAX || sNew.GetLength() > NAME_MAX)
    return reply_result(pReq, -ENAMETOOLONG);
  QzCritSecLock lock(m_section, "rename_r");
  SINode* pSrcDir = iNode(pReq->nodeid);
  SINode* pDstDir = iNode(nNewDir);
  SINode* pSrc = pSrcDir ? childWithINode(pReq->nodeid, sOld) : nullptr;
  if (pSrc == nullptr || pDstDir == nullptr || pSrc == &m_root) {
    lock.Unlock(nullptr);
    return reply_result(pReq, -ESTALE);
  }
  if (pSrc->m_bRemoved) {
    lock.Unlock(nullptr);
    return reply_result(pReq, -ENOENT);
  }
  // The node now at the target name, if the kernel knows one; no node is
  // made for a name that is not there.
  auto* pDstPair = pDstDir->m_childs.Lookup(sNew);
  SINode* pDst = pDstPair ? pDstPair->m_value : nullptr;
  CINodeAutoRef r1(this, pSrcDir), r2(this, pDstDir), r3(this, pSrc), r4(this, pDst);
  CStr sFrom = pathWithInode(pSrc), sTo = ChildPath(pathWithInode(pDstDir), sNew), sErr;
  lock.Unlock(nullptr);
  if (int n = nameTooLong(sNew, sTo); n != 0) return reply_result(pReq, n);
  int n = Sane(renameNode(pReq->pid, sFrom, sTo, sErr));
  if (n == 0 && pSrc != pDst) {
    QzCritSecLock lock2(m_section, "rename_r");
    auto* pPair = pSrcDir->m_childs.Lookup(sOld);
    if (pPair != nullptr && pPair->m_value == pSrc) {
      if (pDst != nullptr) pDst->remove();
      moveNode(pSrc, pDstDir, sNew);
      noteChanged(pSrc);
    } else {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
    }
  }
  return reply_result(pReq, n);
}
