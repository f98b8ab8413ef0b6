// local-mounter-fs.cpp: the test driver over the local file system.
#include "mounter/tests/local-mounter-fs.h"

#include "mounter/mounter-driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>

namespace zemo::test {

using CStr = CMounterFileSystem::CStr;

namespace {

// The inode number of a listed item whose number is not known.
constexpr uint64_t kUnknownIno = 0xffffffff;

// One lock and condition for all instances: they guard `m_bInitAnswered` and `m_bRunDone` of each.
// A wake meant for another instance does no harm, since the wait in `Start` tests its own two
// flags again.
std::mutex g_initLock;
std::condition_variable g_initCv;

}  // namespace

CLocalMounterFs::CLocalMounterFs(const std::string& sRoot) : m_sRoot(sRoot) {
  // The mount's cleanup never tidies the real "~/Zemo" from a test.
  if (g_sZmMountFolderRoot.IsEmpty()) g_sZmMountFolderRoot = (sRoot + "/.no-mount-root").c_str();
  g_bIsServer = true;  // no elevation in tests
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + sRoot).c_str();
  TavTermErr err;
  CStr sErr;
  m_fs.ConnectFS(coords, nullptr, err, sErr);
  // `statPath` reports these two ids as the owner of every item, whoever owns it on the disk; the
  // root's `stat` below is overwritten to agree with that.
  m_uid = getuid();
  m_gid = getgid();
  m_fileMode = 0644;
  m_folderMode = 0755;
  m_linkMode = 0777;
  stat(sRoot.c_str(), &m_rootStat);
  m_rootStat.st_uid = m_uid;
  m_rootStat.st_gid = m_gid;
}

// The runner must have ended before the handles are freed, as it may still serve requests on them;
// destroying a joinable `std::thread` would also end the process. Handles still open are freed
// here without a `CloseFile`.
CLocalMounterFs::~CLocalMounterFs() {
  if (m_runner.joinable()) Stop();
  for (SHandle* p : m_handles) delete p;
}

// `run` keeps its thread for as long as the mount lasts, so `Start` waits for whichever comes
// first: INIT handled (true), `run` returned early (false, with its error), or ten seconds gone
// (false). After a false the thread is still joinable, and `Stop` or the destructor joins it.
bool CLocalMounterFs::Start(const std::string& sMountPath, std::string& sWhy) {
  m_runner = std::thread([this, sMountPath] {
    TavTermErr err;
    CStr sErr;
    m_bRunOk = run(sMountPath.c_str(), "zemo-test", err, sErr);
    m_sRunErr = sErr.GetRawString();
    // Result and error text are stored before the flag is raised under the lock, so a waiter that
    // wakes on `m_bRunDone` finds them complete.
    std::lock_guard<std::mutex> g(g_initLock);
    m_bRunDone = true;
    g_initCv.notify_all();
  });
  std::unique_lock<std::mutex> g(g_initLock);
  g_initCv.wait_for(g, std::chrono::seconds(10), [this] { return m_bInitAnswered || m_bRunDone; });
  if (m_bInitAnswered) return true;
  // The runner needs this lock to announce its end, so it is not held while the mount is told to
  // stop.
  g.unlock();
  sWhy = m_bRunDone ? m_sRunErr : "no INIT within 10 seconds";
  if (!m_bRunDone) stop();
  return false;
}

// The flag goes up after the base has handled INIT and whatever it returned, so a true from
// `Start` means that INIT was dealt with, not that it succeeded.
bool CLocalMounterFs::init(fuse_in_header* pReq, const char* pBody, TavTermErr& err, CStr& sErr) {
  bool bOk = CMounterFileSystem::init(pReq, pBody, err, sErr);
  std::lock_guard<std::mutex> g(g_initLock);
  m_bInitAnswered = true;
  g_initCv.notify_all();
  return bOk;
}

bool CLocalMounterFs::Stop() {
  stop();
  // The join comes before `m_bRunOk` is read, because the runner writes it. A later call finds
  // nothing to join and returns the same result.
  if (m_runner.joinable()) m_runner.join();
  return m_bRunOk;
}

bool CLocalMounterFs::formatAndReportCriticalError(TavTermErr&, CStr&) { return false; }

bool CLocalMounterFs::makeMountPoint(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  // `mkdir` makes one level only, so a missing parent is a failure. A path that already exists is
  // accepted, which lets tests use a mount point again.
  if (mkdir(sPath.GetRawString(), 0755) == 0 || errno == EEXIST) return true;
  err = TavTErr_Failure;
  sErr = CStr("cannot make mount point: ") + strerror(errno);
  return false;
}

// The common failure exit of the operations: callers collect the backend's text in a local `sWhy`,
// and it reaches `sErr` only through here.
int CLocalMounterFs::Fail(const TavTermErr& err, const CStr& sWhy, CStr& sErr) {
  sErr = sWhy;
  return QzToUnixErrorCode(err);
}

int CLocalMounterFs::statPath(uint32_t, const CStr& sPath, struct stat& st, CStr& sErr) {
  // The operations that use `m_fs` hold `m_lock` for their whole length, so requests served on
  // several threads reach the one backend and the handle list one at a time.
  std::lock_guard<std::mutex> g(m_lock);
  CFileInfo info;
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.GetInfo(sPath, info, err, sWhy)) return Fail(err, sWhy, sErr);
  memset(&st, 0, sizeof st);
  // With the Unix flag set, the low twelve bits are the permissions along with setuid, setgid and
  // sticky: 0100644 gives 0644. Without it the attributes have to be translated.
  uint32_t nPerm = (info.dwBitAttrs & QzAttr_UnixBits) ? (info.dwBitAttrs & 07777)
                                                       : QzAttrTavToUnix(info.dwBitAttrs);
  if (info.IsLink()) {
    CStr sTarget;
    bool bDir = false;
    m_fs.GetLinkInfo(sPath, sTarget, bDir, err, sWhy);
    st.st_mode = S_IFLNK | 0777;
    // As with `lstat`, the size of a link is the length of its target text.
    st.st_size = sTarget.GetLength();
  } else if (info.IsFolderNotLink()) {
    st.st_mode = S_IFDIR | nPerm;
    st.st_nlink = 2;
  } else {
    st.st_mode = S_IFREG | nPerm;
    st.st_size = info.size < 0 ? 0 : info.size;
  }
  if (st.st_nlink == 0) st.st_nlink = 1;
  st.st_uid = m_uid;
  st.st_gid = m_gid;
  st.st_blksize = 4096;
  // `st_blocks` counts units of 512 bytes, rounded up, whatever `st_blksize` says: 1000 bytes give
  // (1000 + 511) / 512 = 2.
  st.st_blocks = (st.st_size + 511) / 512;
  // Only the modification time is taken from the backend, in whole seconds, so it stands in for
  // all three times; the nanoseconds stay zero from the `memset`.
  st.st_atim.tv_sec = st.st_mtim.tv_sec = st.st_ctim.tv_sec = info.tMod_s;
  return 0;
}

// Applies just the fields named in `nValid`, one after another. The first failure returns at once,
// and the changes made before it stay.
int CLocalMounterFs::setStatPath(uint32_t, const CStr& sPath, void* handle, struct stat& st,
                                 unsigned& nValid, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  if ((nValid & FATTR_MODE) &&
      !m_fs.SetAttributes(sPath, QzAttr_UnixBits | (st.st_mode & 07777), err, sWhy))
    return Fail(err, sWhy, sErr);
  if (nValid & FATTR_SIZE) {
    bool bOk =
        handle ? m_fs.SetFileLength(static_cast<SHandle*>(handle)->nId, st.st_size, err, sWhy)
               : m_fs.SetFileLengthByName(sPath, static_cast<uint64_t>(st.st_size), 0, err, sWhy);
    if (!bOk) return Fail(err, sWhy, sErr);
  }
  // Comes after the size, since changing a file's length also moves its modification time and
  // would overwrite the one asked for.
  if ((nValid & FATTR_MTIME) &&
      !m_fs.SetFileModTime(sPath, static_cast<uint32_t>(st.st_mtim.tv_sec), 0, err, sWhy))
    return Fail(err, sWhy, sErr);
  if (nValid & (FATTR_UID | FATTR_GID)) {
    CStr sOwner;
    // The backend takes owner and group as one text, so the half not asked for is filled with this
    // process's own id: a change to group 50 alone, run as user 1000, sends "1000:50".
    sOwner.Format("%u:%u", (nValid & FATTR_UID) ? st.st_uid : m_uid,
                  (nValid & FATTR_GID) ? st.st_gid : m_gid);
    if (!m_fs.SetFileOwner(sPath, sOwner, err, sWhy)) return Fail(err, sWhy, sErr);
  }
  return 0;
}

int CLocalMounterFs::fillDir(uint32_t, uint64_t nInode, const CStr& sPath, CStr& sListing,
                             CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TAV::CTavList<CFileInfo> list;
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.ListDir(sPath, false, list, err, sWhy)) return Fail(err, sWhy, sErr);
  sListing.Empty();
  appendDirEntry(sListing, nInode, ".", S_IFDIR);
  appendDirEntry(sListing, kUnknownIno, "..", S_IFDIR);
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& info = list.GetNext(pos);
    uint32_t nMode = info.IsLink() ? S_IFLNK : info.IsFolderNotLink() ? S_IFDIR : S_IFREG;
    // A `file_id` of zero means no number, and the entry is then listed with `kUnknownIno`.
    appendDirEntry(sListing, info.file_id ? info.file_id : kUnknownIno, info.sNameA, nMode);
  }
  return 0;
}

int CLocalMounterFs::openFile(uint32_t, const CStr& sPath, int nFlags, void*& handle, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  // The access mode is a small number inside the flags, not separate bits (`O_RDONLY` is 0), so it
  // is masked out and compared.
  int nAcc = (nFlags & O_ACCMODE) == O_WRONLY ? 1 : (nFlags & O_ACCMODE) == O_RDWR ? 2 : 0;
  // Read-only without truncation gives 512 | 0 | 8 = 520; `O_RDWR` with `O_TRUNC` gives 512 | 2 |
  // 32 = 546.
  int nMode = 512 | nAcc | ((nFlags & O_TRUNC) ? 32 : 8);
  auto* p = new SHandle{m_nNextId++, TavGetCurrThreadId(), sPath, SFileVersion()};
  CFileInfo info;
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.OpenFile(p->nId, sPath, nMode, info, err, sWhy)) {
    delete p;
    return Fail(err, sWhy, sErr);
  }
  struct stat st;
  // Taken after the open, so a truncation is already in it. The time is joined into nanoseconds: 5
  // s and 7 ns become 5000000007. If `stat` fails, the version keeps its default value.
  if (stat((m_sRoot + sPath.GetRawString()).c_str(), &st) == 0)
    p->version = {st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  m_handles.push_back(p);
  handle = p;
  return 0;
}

// Answers with the version recorded at the open and does not look at the file again; `bCheck` only
// adds to the count that tests can read.
bool CLocalMounterFs::openedFileVersion(void* handle, SFileVersion& version, bool bCheck) {
  if (bCheck) ++m_nVersionChecks;
  version = static_cast<SHandle*>(handle)->version;
  return version.known();
}

int CLocalMounterFs::closeFile(uint32_t, void* handle, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  auto* p = static_cast<SHandle*>(handle);
  TavTermErr err;
  CStr sWhy;
  bool bOk = m_fs.CloseFile(p->nId, err, sWhy);
  // The record goes even when the backend's close failed, so the handle must not be used after
  // this call. It must still be in the list: erasing the end iterator is undefined.
  m_handles.erase(std::find(m_handles.begin(), m_handles.end(), p));
  delete p;
  return bOk ? 0 : Fail(err, sWhy, sErr);
}

int CLocalMounterFs::readFile(uint32_t, void* handle, uint32_t nSize, int64_t nOffset, char* pBuf,
                              uint32_t& nRead, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  ++m_nReads;
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.ReadBufPosn(static_cast<SHandle*>(handle)->nId, static_cast<uint64_t>(nOffset),
                        reinterpret_cast<uint8_t*>(pBuf), nSize, nRead, err, sWhy))
    return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::writeFile(uint32_t, void* handle, uint32_t nSize, int64_t nOffset,
                               const char* pData, uint32_t& nWritten, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.WriteBufPosn(static_cast<SHandle*>(handle)->nId, static_cast<uint64_t>(nOffset),
                         reinterpret_cast<const uint8_t*>(pData), nSize, err, sWhy))
    return Fail(err, sWhy, sErr);
  // The backend reports no count, so a successful write stands for all `nSize` bytes; on failure
  // `nWritten` is left alone.
  nWritten = nSize;
  return 0;
}

int CLocalMounterFs::flush(uint32_t, const CStr&, void* handle, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  // Counted before the attempt, so failed flushes count too; reads, renames and deletes are
  // counted the same way.
  ++m_nFlushes;
  if (!m_fs.FlushFile(static_cast<SHandle*>(handle)->nId, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::readLink(uint32_t, const CStr& sPath, CStr& sTarget, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  bool bDir = false;
  if (!m_fs.GetLinkInfo(sPath, sTarget, bDir, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::renameNode(uint32_t, const CStr& sFrom, const CStr& sTo, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  ++m_nRenames;
  if (!m_fs.MoveFile(sFrom, sTo, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::createFile(uint32_t, const CStr& sPath, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  CFileInfo info;
  uint64_t nId = m_nNextId++;
  // Creates the file by opening it with mode 512 | 4 | 1 = 517 and closes it at once. The id comes
  // from the same counter as those of `openFile`, so it cannot meet an open one, and no `SHandle`
  // is listed for it.
  if (!m_fs.OpenFile(nId, sPath, 512 | 4 | 1, info, err, sWhy)) return Fail(err, sWhy, sErr);
  m_fs.CloseFile(nId, err, sWhy);
  return 0;
}

int CLocalMounterFs::createFolder(uint32_t, const CStr& sPath, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.MakeFolder(sPath, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::removeNode(uint32_t, const CStr& sPath, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  ++m_nDeletes;
  if (!m_fs.DeleteFile(sPath, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::removeFolder(uint32_t, const CStr& sPath, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.DeleteFolder(sPath, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::createLink(uint32_t, const CStr& sLinkPath, const CStr& sTarget, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.CreateLink(sLinkPath, sTarget, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::volumeInfo(uint32_t, const CStr& sPath, struct statvfs& st, CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  TavTermErr err;
  CStr sWhy;
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  if (!m_fs.GetFreeDiskSpace(sPath, nFree, nTotal, nAvail, err, sWhy)) return Fail(err, sWhy, sErr);
  st.f_bsize = st.f_frsize = 4096;
  // Bytes become whole blocks of 4096 and the remainder is dropped: 10000 bytes count as 2.
  st.f_blocks = static_cast<fsblkcnt_t>(nTotal / 4096);
  st.f_bfree = static_cast<fsblkcnt_t>(nFree / 4096);
  st.f_bavail = static_cast<fsblkcnt_t>(nAvail / 4096);
  st.f_namemax = 255;
  return 0;
}

// Only "user." attributes are kept; the backend names them without it.
bool CLocalMounterFs::UserName(const CStr& sName, CStr& sBare) {
  // The bare prefix "user." names nothing and is refused; "user.color" (10 characters) gives the
  // last 5, "color".
  if (strncmp(sName.GetRawString(), "user.", 5) != 0 || sName.GetLength() == 5) return false;
  sBare = sName.Mid(5, sName.GetLength() - 5);
  return true;
}

int CLocalMounterFs::listXAttr(uint32_t, const CStr& sPath, TAV::CTavArray<CStr>& names,
                               CStr& sErr) {
  std::lock_guard<std::mutex> g(m_lock);
  CMapCStringAtoCTavBlob attrs;
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.GetExtendedAttrs(sPath, attrs, err, sWhy)) return Fail(err, sWhy, sErr);
  for (__POSITION* pos = attrs.GetHeadPosition(); pos != nullptr;)
    names.Add(CStr("user.") + attrs.GetNext(pos)->m_key);
  return 0;
}

int CLocalMounterFs::getXAttr(uint32_t, const CStr& sPath, const CStr& sName, CStr& sValue,
                              CStr& sErr) {
  CStr sBare;
  if (!UserName(sName, sBare)) return -ENODATA;
  std::lock_guard<std::mutex> g(m_lock);
  CMapCStringAtoCTavBlob attrs;
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.GetExtendedAttrs(sPath, attrs, err, sWhy)) return Fail(err, sWhy, sErr);
  const CTavBlob* pBlob = attrs.Lookup(sBare);
  if (pBlob == nullptr) return -ENODATA;
  // The length is passed along because a value may hold zero bytes.
  sValue.SetString(reinterpret_cast<const char*>(pBlob->GetData()),
                   static_cast<int>(pBlob->GetLength()));
  return 0;
}

int CLocalMounterFs::setXAttr(uint32_t, const CStr& sPath, const CStr& sName, const char* pValue,
                              int nSize, CStr& sErr) {
  CStr sBare;
  if (!UserName(sName, sBare)) return -EOPNOTSUPP;
  std::lock_guard<std::mutex> g(m_lock);
  CMapCStringAtoCTavBlob attrs;
  TavTermErr err;
  CStr sWhy;
  // The backend is given the whole set, so the present attributes are read first and the new one
  // is put among them; `m_lock` keeps another change made through this object from slipping in
  // between.
  if (!m_fs.GetExtendedAttrs(sPath, attrs, err, sWhy)) return Fail(err, sWhy, sErr);
  CTavBlob blob(pValue, static_cast<size_t>(nSize));
  attrs.SetAt(sBare, blob);
  if (!m_fs.SetExtendedAttrs(sPath, attrs, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::removeXAttr(uint32_t, const CStr& sPath, const CStr& sName, CStr& sErr) {
  CStr sBare;
  if (!UserName(sName, sBare)) return -ENODATA;
  std::lock_guard<std::mutex> g(m_lock);
  CMapCStringAtoCTavBlob attrs, kept;
  TavTermErr err;
  CStr sWhy;
  if (!m_fs.GetExtendedAttrs(sPath, attrs, err, sWhy)) return Fail(err, sWhy, sErr);
  // Checked before anything is written, so removing an absent name leaves the file's attributes
  // untouched.
  if (attrs.Lookup(sBare) == nullptr) return -ENODATA;
  for (__POSITION* pos = attrs.GetHeadPosition(); pos != nullptr;) {
    const auto* p = attrs.GetNext(pos);
    if (p->m_key != sBare) kept.SetAt(p->m_key, p->m_value);
  }
  if (!m_fs.SetExtendedAttrs(sPath, kept, err, sWhy)) return Fail(err, sWhy, sErr);
  return 0;
}

int CLocalMounterFs::numberOfOpenedFiles(TavThreadId threadId) {
  std::lock_guard<std::mutex> g(m_lock);
  // Counts by the thread that opened the file, whichever threads have used the handle since.
  return static_cast<int>(std::count_if(m_handles.begin(), m_handles.end(),
                                        [&](const SHandle* p) { return p->thread == threadId; }));
}

// With several handles open on one path, the one opened first answers; -1 means that none is open.
TavThreadId CLocalMounterFs::fileThread(const CStr& sPath) {
  std::lock_guard<std::mutex> g(m_lock);
  for (const SHandle* p : m_handles)
    if (p->sPath == sPath) return p->thread;
  return TavThreadId(-1);
}

}  // namespace zemo::test
