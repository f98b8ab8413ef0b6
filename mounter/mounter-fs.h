// mounter-fs.h: `CMounterFileSystem`, the user-mode driver of one mounted
// volume over the FUSE kernel protocol on "/dev/fuse".
//
// The kernel turns every file-system call under the mount point into a
// FUSE request on the volume's device. This class mounts the volume
// (mount(2) as root, fusermount3 for a user; mounter-mount.cpp), reads the
// requests on the request thread (`run`), answers cheap ones at once,
// hands the others to sixteen worker queues with a worker thread each
// (mounter-dispatch.cpp), decodes them (mounter-handlers-*.cpp), keeps the
// inode table that maps the kernel's node ids to paths
// (mounter-inode.cpp), and writes every reply. Everything that touches real
// files is a virtual operation that a derived class implements; one object
// serves one volume from `run` until the volume is unmounted.
//
// Virtual file operations take the requester's process id first and an
// error text last, and return an int: 0 success; minus an errno to answer
// that error; 1 "not performed on this thread": on the request thread the
// request is then queued for a worker, on a worker it is answered EIO. Any
// other positive value, and a negative one beyond the errno range, is
// answered EIO.
//
// Open flags given to `openFile` are Linux's O_ flags of the open(2) call
// (access mode, O_APPEND, O_TRUNC, O_SYNC and the like; O_LARGEFILE and
// the kernel's own bits removed). Attribute change bits given to
// `setStatPath` are the kernel's FATTR_ bits: FATTR_MODE, FATTR_UID,
// FATTR_GID, FATTR_SIZE, FATTR_ATIME, FATTR_MTIME (the "now" forms arrive
// as plain bits with the current time filled in); others are cleared.
// Directory listings from `fillDir` are FUSE directory records, built with
// `appendDirEntry`.
//
// Lock order: `m_section` before the data channel's section. No lock is
// held during a virtual operation or a reply.
//
// Thread-safety: the virtual operations are called from the request thread
// and the sixteen workers at the same time; `run` is called once, `stop` from
// any thread.
#pragma once

#include <linux/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "mounter/mounter-data-channel.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"

// Worker queues (and worker threads) per volume. Each worker has its own
// connection to the computer, so this is also the most reads of random
// places of one file that are on their way at once: sixteen, the queue
// depth of a busy reader, where ten left a third of such reads waiting.
constexpr int PROCESS_THREAD_NUMBER = 16;
// How long an idle worker watches its queue before it sleeps.
constexpr int kWorkerSpinMicros = 50;
// A worker watches its queue only while its requests come closer together
// than this; a longer wait makes it sleep at once the next time.
constexpr int kWorkerWatchPaysMicros = 4 * kWorkerSpinMicros;
// Pauses of the watch between two looks at the clock.
constexpr unsigned kWorkerPausesPerClockRead = 16;
// Files one process may hold open through one volume.
constexpr int kMounterMaxOpenPerPid = 250;
// The largest WRITE the kernel is asked to send (and READ it asks for).
constexpr uint32_t kMounterMaxWrite = 1024 * 1024;
// The newest protocol minor version answered at INIT.
constexpr uint32_t kMounterProtoMinor = 31;
// The kernel's read-ahead window on a volume: one full READ, so that a
// sequential reader keeps a READ of the largest size on the way.
constexpr uint32_t kMounterReadahead = kMounterMaxWrite;

// What a file system knew of a file's contents when it opened it: its size
// and modification time. Unknown (size -1) when it cannot say.
struct SFileVersion {
  int64_t m_size = -1;
  int64_t m_time = 0;
  bool known() const { return m_size >= 0 && m_time != 0; }
  bool operator==(const SFileVersion& o) const { return m_size == o.m_size && m_time == o.m_time; }
};

// One known file or folder of the volume (mounter-inode.cpp). Its count is
// the kernel's lookups of it, plus one per node below it, plus the
// handlers' temporary references; the root holds one more.
struct SINode {
  void addRef();
  int release(int n);
  // Leaves the parent's children and marks the node removed (not the root).
  void remove();

  bool m_bValid = true;              // cleared just before it is deleted
  TAV::CStringT<char> m_name;        // the name within the parent; empty for the root
  SINode* m_parent = nullptr;        // the folder node; none for the root
  uint64_t m_inode = 0;              // the inode number, also the FUSE node id
  std::atomic<int> m_refCounter{0};  // see above
  bool m_bRemoved = false;           // deleted or replaced: answered ENOENT
  // The file's version at its last open: the kernel's cached pages of the
  // node were read at that version (see `openedFileVersion`).
  SFileVersion m_openedVersion;
  // The time of the volume's last change of the item's attributes or name
  // (SETATTR, RENAME); {0, 0}: none. The records of the files behind the
  // volume need carry no change time: the item's change time is shown as
  // the later of this and what they give.
  struct timespec m_changed = {0, 0};
  TAV::CTavMap<TAV::CStringT<char>, SINode*> m_childs;  // children known so far
};

class CMounterFileSystem;

// A scoped holder of one counted reference; gives it back under the
// section and never frees the node.
class CINodeAutoRef {
 public:
  // Takes a new reference on `pNode` (none for null), or with `bAdopt`
  // takes over one the caller already holds.
  CINodeAutoRef(CMounterFileSystem* pOwner, SINode* pNode, bool bAdopt = false);
  ~CINodeAutoRef();
  CINodeAutoRef(const CINodeAutoRef&) = delete;
  CINodeAutoRef& operator=(const CINodeAutoRef&) = delete;

 private:
  CMounterFileSystem* m_pOwner;
  SINode* m_pnode;
};

// The record behind the file handle of an open file (mounter-handlers-files.cpp).
struct SOpenFile {
  TAV::CStringT<char> m_path;     // the path opened
  int m_queue = 0;                // the worker queue that opened it
  void* m_handle = nullptr;       // the derived class's handle
  uint32_t m_pid = 0;             // the opener (RELEASE carries no credentials)
  uint64_t m_inode = 0;           // the node opened (node ids are never reused)
  bool m_bReadsAnywhere = false;  // READs may run on any worker (`readsOnAnyWorker`)
  uint64_t m_nReadEnd = 0;        // where the last READ queued ended (under `m_section`)
};

// The record behind the file handle of an open directory.
struct SOpenDir {
  uint64_t m_inode = 0;
  TAV::CStringT<char> m_path;
  TAV::CStringT<char> m_listing;  // FUSE directory records from `fillDir`
  bool m_bRefill = false;         // a read reached the end: offset 0 lists anew
};

class CMounterFileSystem {
 public:
  using CStr = TAV::CStringT<char>;

  CMounterFileSystem();
  // Stops the threads, answers and frees queued requests, closes the
  // channel and frees the inode table.
  virtual ~CMounterFileSystem();
  CMounterFileSystem(const CMounterFileSystem&) = delete;
  CMounterFileSystem& operator=(const CMounterFileSystem&) = delete;

  // --- Implemented here ---------------------------------------------------

  // INIT has been answered.
  virtual bool wasinited();
  // Answers INIT (mounter-handlers-names.cpp).
  virtual bool init(fuse_in_header* pReq, const char* pBody, TavTermErr& err, CStr& sErr);
  // Dispatches one request (mounter-dispatch.cpp). Takes the request's
  // buffer (from malloc) over: frees it once answered, or queues it. False
  // when an INIT, ENOSYS or INTERRUPT answer could not be written.
  virtual bool command(fuse_in_header* pReq, const char* pBody, TavTermErr& err, CStr& sErr);
  // Mounts the volume on `sMountPath` and serves it until it is unmounted.
  // True when the loop ended in order (a stop was asked, the volume was
  // unmounted, or a stop was pending before the mount); false with the
  // error when mounting failed, the device failed or a reply could not be
  // written. The derived class overrides it and calls this one.
  virtual bool run(const CStr& sMountPath, const CStr& sVolumeName, TavTermErr& err, CStr& sErr);

  // Serves a FUSE device descriptor that is mounted already (one handed
  // over by another process, for example); takes the descriptor over and
  // closes it at the end. The mount and its unmount are the caller's. The
  // result is that of `run`.
  bool runOnDevice(int fd, const CStr& sVolumeName, TavTermErr& err, CStr& sErr);

  // --- For the derived class ----------------------------------------------

  // Called when a reply cannot be written and when a process reaches the
  // open-file limit; reports the error. Returns false.
  virtual bool formatAndReportCriticalError(TavTermErr& err, CStr& sErr) = 0;
  // On a worker that ends after being idle.
  virtual void destroyThread() = 0;
  // Prepares the mount point folder before the mount.
  virtual bool makeMountPoint(const CStr& sPath, TavTermErr& err, CStr& sErr) = 0;
  // Told when INIT arrives (`bAlias` false).
  virtual void mounted(const CStr& sMountPath, const CStr& sVolumeName, bool bAlias) = 0;
  // Asks for an unmount; the timer calls it with true and "command timeout".
  virtual void softUnmount(bool bForce, const CStr& sReason) = 0;
  virtual void setCacheDataOnlyThread(int nThread) = 0;

  // Closes a handle from `openFile`; the handle is given back whatever the
  // outcome, so a failed close is never tried again.
  virtual int closeFile(uint32_t pid, void* handle, CStr& sErr) = 0;
  virtual int openFile(uint32_t pid, const CStr& sPath, int nFlags, void*& handle, CStr& sErr) = 0;
  virtual int statPath(uint32_t pid, const CStr& sPath, struct stat& st, CStr& sErr) = 0;
  // Changes the attributes named by `nValid` (see the file comment).
  virtual int setStatPath(uint32_t pid, const CStr& sPath, void* handle, struct stat& st,
                          unsigned& nValid, CStr& sErr) = 0;
  // Whether the volume keeps the permission bits it is given; when not,
  // new items take the volume's own and are not given the requested ones.
  virtual bool keepsModes() const { return true; }
  // The whole listing as FUSE directory records.
  virtual int fillDir(uint32_t pid, uint64_t nInode, const CStr& sPath, CStr& sListing,
                      CStr& sErr) = 0;
  virtual int readFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset, char* pBuf,
                       uint32_t& nRead, CStr& sErr) = 0;
  virtual int writeFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset,
                        const char* pData, uint32_t& nWritten, CStr& sErr) = 0;
  virtual int readLink(uint32_t pid, const CStr& sPath, CStr& sTarget, CStr& sErr) = 0;
  // The attributes of an open file by its handle, which answer also after
  // the file was deleted or renamed while open; `sPath` is the name it was
  // opened by. The handle may have been closed meanwhile (a deleted file's
  // node finds its handle by name). By default `statPath` of that name.
  virtual int statHandle(uint32_t pid, void* handle, const CStr& sPath, struct stat& st,
                         CStr& sErr) {
    (void)handle;
    return statPath(pid, sPath, st, sErr);
  }
  // Renames or moves; an existing item at `sTo` is replaced in the same
  // operation.
  virtual int renameNode(uint32_t pid, const CStr& sFrom, const CStr& sTo, CStr& sErr) = 0;
  virtual int createFile(uint32_t pid, const CStr& sPath, CStr& sErr) = 0;
  virtual int createFolder(uint32_t pid, const CStr& sPath, CStr& sErr) = 0;
  virtual int removeNode(uint32_t pid, const CStr& sPath, CStr& sErr) = 0;
  virtual int removeFolder(uint32_t pid, const CStr& sPath, CStr& sErr) = 0;
  virtual int createLink(uint32_t pid, const CStr& sLinkPath, const CStr& sTarget, CStr& sErr) = 0;
  virtual int volumeInfo(uint32_t pid, const CStr& sPath, struct statvfs& st, CStr& sErr) = 0;
  virtual int listXAttr(uint32_t pid, const CStr& sPath, TAV::CTavArray<CStr>& names,
                        CStr& sErr) = 0;
  // -ENODATA when the item has no such attribute.
  virtual int getXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, CStr& sValue,
                       CStr& sErr) = 0;
  virtual int setXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, const char* pValue,
                       int nSize, CStr& sErr) = 0;
  virtual int removeXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, CStr& sErr) = 0;
  // Files the given worker thread holds open.
  virtual int numberOfOpenedFiles(TavThreadId threadId) = 0;
  // The worker thread that holds the path open, or -1.
  virtual TavThreadId fileThread(const CStr& sPath) = 0;
  virtual int access(uint32_t pid, const CStr& sPath, int nMask, uint32_t uid, uint32_t gid,
                     CStr& sErr) = 0;
  // Makes what was written through the handle durable in the file system
  // behind it and waits for its confirmation (FLUSH on close, FSYNC).
  virtual int flush(uint32_t pid, const CStr& sPath, void* handle, CStr& sErr) = 0;
  // The version of the file that `openFile` opened into `handle`, when the
  // file system knows it and every read through the handle gives that
  // version's contents. A read-only open of a file whose version is the
  // same as at the node's previous open keeps the kernel's cached pages
  // of the file (FOPEN_KEEP_CACHE); otherwise the kernel drops them. The
  // default knows nothing, so the kernel always drops them. `bCheck` is
  // false when nothing could be kept at this open (the node had no known
  // version): the version is then only remembered for the next open, to
  // be compared with what that open finds, so the file system may give
  // what it already holds without asking anew.
  virtual bool openedFileVersion(void* handle, SFileVersion& version, bool bCheck);
  // On the request thread, when the kernel's RELEASE of `handle` arrives
  // and before it is queued: the application has closed the file, though
  // the release runs later on the handle's worker. Requests read after it
  // (a later `requestSequence` than `nSeq`) may rely on that: a name
  // change or a new open of the same file waits for the release to be
  // done. The default does nothing.
  virtual void releaseArrived(void* handle, uint64_t nSeq) {
    (void)handle;
    (void)nSeq;
  }
  // Whether READs of `handle` may run on any worker, several at once,
  // instead of in order on the worker that opened it (asked once, when
  // the open is answered). Writes, flushes, attribute changes and the
  // release of the handle stay on the opener's worker in arrival order;
  // the kernel sends RELEASE only once every READ of the handle has been
  // answered. The default keeps every request on the opener's worker.
  virtual bool readsOnAnyWorker(void* handle) {
    (void)handle;
    return false;
  }
  // On a worker, before it takes a request and whenever it wakes: work
  // the derived class left for the calling worker thread (`wakeWorkers`).
  // The default does nothing.
  virtual void workerTurn() {}
  // The request loop's memory for one request of `nSize` bytes (freed
  // with free), or null when there is none: the loop then answers that
  // request ENOMEM (one that takes no answer is dropped) and goes on.
  // The default is malloc.
  virtual void* allocRequestBuffer(size_t nSize) { return malloc(nSize); }
  // The request thread waited 2 seconds without a request.
  virtual void noActivity() = 0;
  // A worker waited 5 seconds without work.
  virtual void threadNoActivity() = 0;
  // Once a second on the timer thread; false asks for an unmount. Once
  // more with true when the threads stop.
  virtual bool timer(bool bFinal) = 0;

  // Unmounts the volume (the request loop then ends). Any thread.
  void stop();
  // The queue index whose worker runs on the calling thread, or -1.
  int threadIndex();
  // Wakes every worker, busy or idle, for a `workerTurn`. Any thread.
  void wakeWorkers();
  // The volume's mount path (set by `run`).
  const CStr& mountPath() const { return m_mountPath; }
  // Before `run`: every user of the system may use the volume
  // ("allow_other"; a user's mount needs "user_allow_other" in
  // /etc/fuse.conf), not only the one who mounted it. The kernel checks
  // each access against the modes and owners shown (default_permissions).
  void setAllowOther(bool bAllowOther) { m_bAllowOther = bAllowOther; }
  // The protocol version answered at INIT (7 and the minor; 0 before).
  uint32_t protocolMinor() const { return m_nProtoMinor; }

  // Appends one FUSE directory record (name, inode, type from st_mode's
  // S_IFMT bits) to a listing; its offset field is the listing's length
  // after it.
  static void appendDirEntry(CStr& sListing, uint64_t nInode, const CStr& sName, uint32_t nMode);
  // The answer for a failed file-system call: minus the errno of the
  // error kind (kinds 1 to 25), or -EIO for kind 0 and every other kind.
  static int QzToUnixErrorCode(const TavTermErr& err);

 protected:
  // Set by the derived class before `run`: the owner of every item, the
  // permission bits of new items and the records answered before INIT's
  // first real queries.
  uint32_t m_uid = 0, m_gid = 0;
  uint32_t m_fileMode = 0644, m_folderMode = 0755, m_linkMode = 0777;
  struct statvfs m_rootStatFs;
  struct stat m_rootStat;
  std::atomic<bool> m_bStop{false};  // an unmount was asked for
  // The volume is ending: an unmount was asked for or the workers stop.
  bool stopping() const { return m_bStop || m_bStopThreads; }
  // The place in the order of arrival (from 1) of the request the calling
  // thread handles now; 0 on a thread that handles none.
  static uint64_t requestSequence() { return s_nRequestSeq; }

 private:
  friend class CINodeAutoRef;
  struct CRequest;
  class CProcess;
  class CTimer;
  class CMountThread;
  // A request handler: (request, body, queue index or -1 on the request
  // thread) -> answered (or needs no answer).
  using Handler = bool (CMounterFileSystem::*)(fuse_in_header*, const char*, int);

  // The handler of an opcode, or none (mounter-dispatch.cpp).
  static Handler handlerOf(uint32_t nOpcode);
  // True for the opcodes that always run on a worker.
  static bool alwaysQueued(uint32_t nOpcode);

  // mounter-handlers-names.cpp
  bool lookup_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool forget_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool batch_forget_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool getattr_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool setattr_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool readlink_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool symlink_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool mknod_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool mkdir_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool unlink_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool rmdir_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool rename_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  int lookup_path(uint32_t pid, uint64_t nParent, const CStr& sName, const CStr& sParentPath,
                  fuse_entry_out& entry, CStr& sErr);
  bool reply_entry(fuse_in_header* pReq, const fuse_entry_out& entry, int nResult);
  bool reply_result(fuse_in_header* pReq, int nResult);
  bool replyAttr(fuse_in_header* pReq, uint64_t nInode, const struct stat& st);
  bool create_common(fuse_in_header* pReq, const CStr& sName, const CStr& sTarget, uint32_t nMode,
                     int nKind);
  bool remove_common(fuse_in_header* pReq, const char* pBody, bool bFolder);
  // Finds the node of the header's node id with a reference and its path;
  // answers ENOENT (or EIO for an unknown id) and gives false when it
  // cannot be used.
  bool nodePath(fuse_in_header* pReq, const char* pszTag, SINode*& pNode, CStr& sPath);
  // As `nodePath`, but a node deleted while open is still served through
  // an open handle: the one given (`handle`), else one open on the node,
  // which is then stored in `handle`.
  bool nodeOrOpenPath(fuse_in_header* pReq, const char* pszTag, void*& handle, SINode*& pNode,
                      CStr& sPath);
  bool findNodePath(fuse_in_header* pReq, const char* pszTag, bool bOpen, void*& handle,
                    SINode*& pNode, CStr& sPath);
  // -ENAMETOOLONG when `sName` (a new or looked-up name) is longer than
  // NAME_MAX or `sPath` (the item's path in the volume) reaches PATH_MAX
  // bytes; else 0. The mount folder's own path is not counted.
  int nameTooLong(const CStr& sName, const CStr& sPath) const;
  // Under `m_section`: the node was changed now (`SINode::m_changed`);
  // `showChangeTime` gives `st` the node's change time when it is later.
  static void noteChanged(SINode* pNode);
  static void showChangeTime(const SINode* pNode, struct stat& st);

  // mounter-handlers-files.cpp
  bool open_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool read_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool write_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool release_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool flush_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool fsync_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool opendir_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool readdir_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool releasedir_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool statfs_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool setxattr_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool getxattr_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool listxattr_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool removexattr_r(fuse_in_header* pReq, const char* pBody, int nQueue);
  bool flush_common(fuse_in_header* pReq, uint64_t fh);
  uint32_t openReplyFlags(SINode* pNode, int nFlags, void* handle);

  // mounter-inode.cpp
  SINode* iNode(uint64_t nInode);
  CStr pathWithInode(SINode* pNode);
  SINode* allocateINode();
  SINode* childWithINode(uint64_t nParent, const CStr& sName);
  void freeInode(uint64_t nInode);
  void freeInodeRecursive(SINode* pNode);
  void moveNode(SINode* pNode, SINode* pNewParent, const CStr& sNewName);
  void freeAllNodes();

  // mounter-mount.cpp
  bool mount(const CStr& sMountPath, const CStr& sVolumeName, TavTermErr& err, CStr& sErr);
  bool unmount(TavTermErr& err, CStr& sErr);
  void finishVolume();
  void releaseOpenRecords();
  // Under `m_section`: the derived class's handle of a file open on the
  // node `nInode` (it follows renames and deletes), or null.
  void* openHandleWithInode(uint64_t nInode);
  bool serve(const CStr& sVolumeName, TavTermErr& err, CStr& sErr);
  bool serveOne(char*& pBuf, size_t nBufSize, ssize_t nLen, const CStr& sVolumeName, bool& bEnd,
                TavTermErr& err, CStr& sErr);
  bool refuseWithoutMemory(fuse_in_header* pReq, ssize_t nLen, TavTermErr& err, CStr& sErr);

  // mounter-fs.cpp: after INIT, widens the kernel's read-ahead window of
  // the volume to `kMounterReadahead` (INIT can only narrow it); where
  // the process may not (a user's mount), the kernel's window stays.
  void raiseReadahead();

  // mounter-dispatch.cpp
  bool interrupt(fuse_in_header* pReq, const char* pBody, TavTermErr& err, CStr& sErr);
  void queueRequest(CRequest* pReq);
  int chooseQueue(const fuse_in_header* pReq, const char* pBody);
  bool readStaysWithOpener(SOpenFile* pFile, const fuse_read_in& in);
  void startThreads();
  void stopThreads();
  void startThread(int nIndex);
  void process(int nIndex);
  bool process_request(int nIndex);
  bool awaitArrival(int nIndex, uint32_t nArrived);
  void answerQueuedWithError();
  void timerLoop();

  SINode m_root;
  QzAutoCriticalSection m_section;
  QzAutoCriticalSection m_mountSection;
  CStr m_mountPath;
  TAV::CTavMap<uint64_t, SINode*> m_nodeMap;
  uint64_t m_nextInode = 2;
  CDataChannel m_channel;
  std::atomic<bool> m_bInited{false};
  TAV::CTavList<CRequest*> m_requests[PROCESS_THREAD_NUMBER];
  CProcess* m_threads[PROCESS_THREAD_NUMBER];
  // A worker runs and will look at its queue again; cleared (under
  // `m_section`) by a worker at the moment it decides to end, after which
  // it takes no lock, so `startThread` may join it and start a new one.
  bool m_bWorkerAlive[PROCESS_THREAD_NUMBER] = {};
  TAV::CTavMap<int, TavThreadId> m_threadIds;
  TavEvent m_events[PROCESS_THREAD_NUMBER];
  // Requests ever queued per queue; an idle worker watches it briefly
  // before it sleeps (`awaitArrival`).
  std::atomic<uint32_t> m_nArrivals[PROCESS_THREAD_NUMBER] = {};
  // Whether the worker's watch is worth it: its last wait ended within a
  // few watch times. Each entry is read and written by its own worker only.
  bool m_bWatchPays[PROCESS_THREAD_NUMBER] = {};
  // The worker watches its queue right now: a request that may go to any
  // idle queue goes to such a one, which takes it without a wake-up.
  std::atomic<bool> m_bWatching[PROCESS_THREAD_NUMBER] = {};
  std::atomic<bool> m_bStopThreads{false};
  CTimer* m_threadTimer;
  bool m_bThreadsStarted = false;
  bool m_threadTimerStarted = false;
  std::atomic<bool> m_bRootStatPending{false};
  TAV::CTavMap<int, int> m_openCounts;
  // Open-file (true) and directory (false) records the kernel still holds,
  // by address; what is left when the volume ends is closed and freed.
  TAV::CTavMap<uint64_t, bool> m_openRecords;
  uint64_t m_nArrived = 0;                     // requests read (request thread only)
  static thread_local uint64_t s_nRequestSeq;  // see `requestSequence`
  uint32_t m_nProtoMinor = 0;                  // the protocol minor version answered at INIT
  bool m_bUserMount = false;                   // mounted through fusermount3
  bool m_bAllowOther = false;                  // see `setAllowOther`
  CMountThread* m_pUnmount = nullptr;          // the unmount under way, joined by the destructor
};
