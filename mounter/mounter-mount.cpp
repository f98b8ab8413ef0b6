// mounter-mount.cpp: mounting a volume, the request loop and unmounting.
//
// Mounting happens before the request loop starts: mount(2) of a FUSE
// volume returns as soon as the kernel has queued INIT on the device, so a
// failed mount is reported with the system's reason at once and the loop
// never waits for a volume that does not exist. As root the mounter opens
// "/dev/fuse" and calls mount(2) itself (type "fuse.zemo", "nosuid,nodev");
// as a user "fusermount3" mounts and hands the device descriptor back over
// the socket named by _FUSE_COMMFD (SCM_RIGHTS).
//
// The loop ends in order when a stop was asked (seen after the next
// request or 2-second time-out), when DESTROY arrives, or when the device
// reports ENODEV: the volume was unmounted (a plain FUSE mount sends no
// DESTROY).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mounter/mounter-driver.h"
#include "mounter/mounter-fs.h"
#include "mounter/mounter-internal.h"
#include "mounter/mounter-services.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;

namespace {

// The process-wide sections of device allocation and of the mount calls.
QzAutoCriticalSection g_mountCs("mount");

// Receives the device descriptor that fusermount3 sends.
int ReceiveFd(int sock) {
  char cData = 0;
  struct iovec iov = {&cData, 1};
  alignas(struct cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = ctl;
  msg.msg_controllen = sizeof ctl;
  ssize_t n;
  do {
    n = recvmsg(sock, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;
  struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (c == nullptr || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

// Mounts through fusermount3; the device descriptor or -1 with the error.
int MountAsUser(const CStr& sPath, bool bAllowOther, TavTermErr& err, CStr& sErr) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    formatLocalError(err, sErr, errno, "can not mount file system %s", sPath.GetRawString());
    return -1;
  }
  TAV::CTavArray<CStr> args;
  args.Add(kFusermountPath);
  args.Add("-o");
  args.Add(CStr().Format("nosuid,nodev,default_permissions,%ssubtype=zemo,fsname=zemo-%d",
                         bAllowOther ? "allow_other," : "", static_cast<int>(getpid())));
  args.Add("--");
  args.Add(sPath);
  TavRunOptions opts;
  opts.env.Add(CStr().Format("_FUSE_COMMFD=%d", sv[1]));
  opts.keepFds.Add(sv[1]);
  opts.nLimitSec = 30;
  int nStatus = 0;
  CStr sOut;
  bool bRan = TavRunProgram(args, opts, nStatus, &sOut, err, sErr);
  close(sv[1]);
  int fd = bRan && nStatus == 0 ? ReceiveFd(sv[0]) : -1;
  close(sv[0]);
  if (fd >= 0) return fd;
  if (bRan) {
    err = TavTErr_Failure;
    sOut.Replace("\n", " ");
    sErr.Format("can not mount file system %s: fusermount3: %s", sPath.GetRawString(),
                sOut.IsEmpty() ? "no device received" : sOut.GetRawString());
  }
  return -1;
}

// Mounts as root with mount(2); the device descriptor or -1 with the error.
int MountAsRoot(const CStr& sPath, uint32_t uid, uint32_t gid, bool bAllowOther, TavTermErr& err,
                CStr& sErr) {
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    formatLocalError(err, sErr, errno, "can not open /dev/fuse");
    return -1;
  }
  CStr sOpts, sSource;
  sOpts.Format("fd=%d,rootmode=40000,user_id=%u,group_id=%u,default_permissions%s", fd, uid, gid,
               bAllowOther ? ",allow_other" : "");
  sSource.Format("zemo-%d", static_cast<int>(getpid()));
  if (::mount(sSource.GetRawString(), sPath.GetRawString(), "fuse.zemo", MS_NOSUID | MS_NODEV,
              sOpts.GetRawString()) != 0) {
    formatLocalError(err, sErr, errno, "can not mount file system %s", sPath.GetRawString());
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool CMounterFileSystem::run(const CStr& sMountPath, const CStr& sVolumeName, TavTermErr& err,
                             CStr& sErr) {
  {
    QzCritSecLock lock(m_mountSection, "run");
    if (m_bStop) return true;
    if (!mount(sMountPath, sVolumeName, err, sErr)) return false;
  }
  bool bOk = serve(sVolumeName, err, sErr);
  finishVolume();
  return bOk;
}

bool CMounterFileSystem::runOnDevice(int fd, const CStr& sVolumeName, TavTermErr& err, CStr& sErr) {
  {
    QzCritSecLock lock(m_mountSection, "run");
    m_channel.attach(fd);
    if (m_bStop) {
      finishVolume();
      return true;
    }
  }
  bool bOk = serve(sVolumeName, err, sErr);
  finishVolume();
  return bOk;
}

// After the loop: waits for an unmount under way; a volume the loop left
// without one (device failure, DESTROY) is unmounted lazily; then the
// device is closed, so that nothing on the volume ever waits for an
// answer that no one will give (the kernel then fails such calls).
void CMounterFileSystem::finishVolume() {
  bool bStillMounted = false;
  {
    QzCritSecLock lock(g_kextMountPointsLock, "unmount");
    bStillMounted = g_kextMountPoints.Lookup(m_mountPath) != nullptr;
    g_kextMountPoints.RemoveKey(m_mountPath);
  }
  if (m_pUnmount != nullptr) {
    m_pUnmount->WaitAndRelease();
  } else if (bStillMounted) {
    TavTermErr err;
    CStr sErr;
    if (ZmUnmountFuse(m_mountPath, true, err, sErr)) removeMountPoint(m_mountPath, err, sErr);
  }
  TavTermErr err;
  CStr sErr;
  m_channel.destroy(err, sErr);
  releaseOpenRecords();
}

bool CMounterFileSystem::mount(const CStr& sMountPath, const CStr& sVolumeName, TavTermErr& err,
                               CStr& sErr) {
  if (!kextCleanupOldPoints(false, err, sErr, false)) return false;
  m_mountPath = sMountPath;
  if (!kextStartDriver(err, sErr)) return false;
  if (!makeMountPoint(sMountPath, err, sErr)) {
    sErr = CStr().Format("can not mount file system %s: ", sMountPath.GetRawString()) + sErr;
    return false;
  }
  // Mark the folder as ours. A file system without user attributes cannot
  // carry the mark; the mount goes on without it.
  const char* pszPath = sMountPath.GetRawString();
  if (lsetxattr(pszPath, kZmMountFolderMark, pszPath, strlen(pszPath), 0) != 0 &&
      errno != ENOTSUP) {
    return formatLocalError(err, sErr, errno, "can not mark mount point %s", pszPath);
  }
  QzCritSecLock lock(g_mountCs, "mount");
  m_bUserMount = geteuid() != 0;
  int fd = m_bUserMount ? MountAsUser(sMountPath, m_bAllowOther, err, sErr)
                        : MountAsRoot(sMountPath, m_uid, m_gid, m_bAllowOther, err, sErr);
  if (fd < 0) return false;
  m_channel.attach(fd);
  QzCritSecLock lockPoints(g_kextMountPointsLock, "mount");
  g_kextMountPoints[sMountPath] = this;
  (void)sVolumeName;
  return true;
}

bool CMounterFileSystem::serve(const CStr& sVolumeName, TavTermErr& err, CStr& sErr) {
  const size_t nBufSize = std::max<size_t>(sysconf(_SC_PAGESIZE), kMounterMaxWrite) + 5632;
  char* pBuf = static_cast<char*>(allocRequestBuffer(nBufSize));
  if (pBuf == nullptr) {
    return formatLocalError(err, sErr, ENOMEM, "cannot allocate the request buffer of %zu bytes",
                            nBufSize);
  }
  bool bOk = true;
  for (bool bEnd = false; !bEnd;) {
    if (m_bStop) break;
    ssize_t nLen = -1;
    if (!m_channel.receive(pBuf, nBufSize, nLen, err, sErr)) {
      if (err == kErrDeviceTimeout) {
        noActivity();
        continue;
      }
      bOk = m_channel.lastErrno() == ENODEV;  // unmounted: the orderly end
      if (bOk) err = TavTErr_None;
      break;
    }
    if (m_bStop) break;
    bOk = serveOne(pBuf, nBufSize, nLen, sVolumeName, bEnd, err, sErr);
    if (!bOk) break;
  }
  free(pBuf);
  stopThreads();
  return bOk;
}

// One received request. `pBuf` may be handed to the request (large ones)
// and replaced by a fresh buffer.
bool CMounterFileSystem::serveOne(char*& pBuf, size_t nBufSize, ssize_t nLen,
                                  const CStr& sVolumeName, bool& bEnd, TavTermErr& err,
                                  CStr& sErr) {
  fuse_in_header* pReq;
  // A large request keeps the buffer it came in and the loop takes a fresh
  // one; a small one is copied out. Without the memory for either, the
  // request is answered ENOMEM from the loop's buffer, which stays.
  char* pNew = static_cast<char*>(allocRequestBuffer(nLen > 0xFFFFF ? nBufSize : nLen));
  if (pNew == nullptr)
    return refuseWithoutMemory(reinterpret_cast<fuse_in_header*>(pBuf), nLen, err, sErr);
  if (nLen > 0xFFFFF) {
    pReq = reinterpret_cast<fuse_in_header*>(pBuf);
    pBuf = pNew;
  } else {
    pReq = reinterpret_cast<fuse_in_header*>(pNew);
    memcpy(pReq, pBuf, nLen);
  }
  pReq->len = static_cast<uint32_t>(nLen);
  setTicketProcessed(pReq, 0);
  const char* pBody = reinterpret_cast<const char*>(pReq) + sizeof(fuse_in_header);
  if (pReq->opcode == FUSE_INIT) mounted(m_mountPath, sVolumeName, false);
  if (pReq->opcode == FUSE_DESTROY) {
    CRequestBuf own(pReq);
    bEnd = true;
    return m_channel.sendErr(pReq, 0, err, sErr);
  }
  if (wasinited() || pReq->opcode == FUSE_INIT) return command(pReq, pBody, err, sErr);
  CRequestBuf own(pReq);
  return m_channel.sendErr(pReq, EACCES, err, sErr);
}

// A request the loop has no memory for. One that takes no answer (FORGET,
// BATCH_FORGET, INTERRUPT) is dropped: the kernel takes no reply for it.
// A failed reply ends the loop, as the loop's other answers do.
bool CMounterFileSystem::refuseWithoutMemory(fuse_in_header* pReq, ssize_t nLen, TavTermErr& err,
                                             CStr& sErr) {
  if (static_cast<size_t>(nLen) < sizeof(fuse_in_header)) return true;
  if (pReq->opcode == FUSE_FORGET || pReq->opcode == FUSE_BATCH_FORGET ||
      pReq->opcode == FUSE_INTERRUPT)
    return true;
  setTicketProcessed(pReq, 0);
  return m_channel.sendErr(pReq, ENOMEM, err, sErr);
}

// The unmount runs on a thread of its own, so that a caller on a worker or
// the timer never waits for the kernel while the volume still has to
// answer it. A plain unmount first; a volume still in use is detached and
// goes when its last file is closed.
bool CMounterFileSystem::CMountThread::ThreadFuncBase(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_mountCs, "mountThread");
  if (!ZmUnmountFuse(m_sPath, false, err, sErr) && !ZmUnmountFuse(m_sPath, true, err, sErr)) {
    return false;
  }
  TavTermErr e;
  CStr s;
  removeMountPoint(m_sPath, e, s);
  return true;
}

void CMounterFileSystem::stop() {
  QzCritSecLock lock(m_mountSection, "stop");
  TavTermErr err;
  CStr sErr;
  unmount(err, sErr);
  m_bStop = true;
}

bool CMounterFileSystem::unmount(TavTermErr& err, CStr& sErr) {
  if (m_channel.descriptor() < 0) return true;
  if (!m_bInited) {
    err = TavTErr_Failure;
    sErr = "kernel-user handshake is not complete";
    return false;
  }
  CStr sPath;
  {
    QzCritSecLock lock(g_kextMountPointsLock, "unmount");
    for (__POSITION* pos = g_kextMountPoints.GetStartPosition(); pos != nullptr;) {
      auto* pPair = g_kextMountPoints.GetNext(pos);
      if (pPair->m_value == this) sPath = pPair->m_key;
    }
    if (sPath.IsEmpty()) return true;  // unmounted already
    g_kextMountPoints.RemoveKey(sPath);
  }
  if (m_pUnmount != nullptr) {
    m_pUnmount->WaitAndRelease();
    delete m_pUnmount;
  }
  m_pUnmount = new CMountThread(sPath);
  if (!m_pUnmount->StartThread(err, sErr)) {
    return formatLocalError(err, sErr, errno, "can not mount file system %s", sPath.GetRawString());
  }
  return true;
}
