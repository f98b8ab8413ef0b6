// qzsp-mounter-fs.h: `CQzspMounterFileSystem`, the remote-computer mounter:
// one mounted volume that shows a remote computer's files (a "qztps://"
// URL) through the user-mode driver, the cache file system and the
// protocol file system.
//
//   CQzspMounterFileSystem fs;
//   fs.init(connInfo, "", sCacheRoot, 0, ~0ULL, "", "", false, false);
//   fs.setMountFolder("/home/ann/Zemo/mac1");    // optional; else ~/Zemo/<name>
//   if (!fs.mount(sErr)) ...;                    // the mount thread connects and serves
//   ...
//   fs.unmountAndWait(true, "done");             // flushes, unmounts, joins
//
// Layers: each thread that serves a request (the request thread and the
// sixteen workers of the base) gets its own `CCacheFileSys` front; every
// worker's front sits on its own clone of the reference file system
// `m_refFS`; the request thread's front has no remote target, answers
// from the cache and refuses the rest (kind 16), and the base then runs
// the request on a worker. All fronts share `m_cacheData`.
//
// Every remote operation is registered as a running command
// (`CMacInCommandTimeout`); the base's timer calls `timer` once a second,
// which logs commands running over 5 seconds and asks for an unmount when
// one runs over `m_hangLimit` seconds (60 while the reference connection
// reconnects). Idle files close after 30 seconds and reopen on use; the
// whole volume drops its connections after a minute without remote
// activity (every file closed, every thread's front and clone freed, the
// reference connection closed) and the next request connects anew.
//
// Source split: set-up, mount and unmount in qzsp-mounter-fs.cpp; the
// per-thread file systems in qzsp-mounter-threads.cpp; open files in
// qzsp-mounter-files.cpp; attributes, names, links, folders and extended
// attributes in qzsp-mounter-names.cpp; hang checks and sleep in
// qzsp-mounter-hang.cpp; names and path translation in
// mounter-names.h.
//
// Lock order: `m_refCs` before `m_inCommandCs`; `m_inCommandCs` is
// released before `m_cs` is taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "filesys/qz-connect-info.h"
#include "mounter/mounter-fs.h"
#include "mounter/mounter-progress.h"
#include "qztp/qztp-transport.h"

class CQzspMounterFileSystem;

// One running remote command, registered for hang detection from its
// construction to its destruction.
class CMacInCommandTimeout {
 public:
  CMacInCommandTimeout(CQzspMounterFileSystem* pMounter, const char* pszWords,
                       const TAV::CStringT<char>& sPath);
  ~CMacInCommandTimeout();
  CMacInCommandTimeout(const CMacInCommandTimeout&) = delete;
  CMacInCommandTimeout& operator=(const CMacInCommandTimeout&) = delete;

  // Seconds since the start.
  uint32_t TimeElapsed() const;
  void Reset();
  // The URL line, then one line per command: words, blank, path (a path of
  // 101 characters or more is shortened around " ... ").
  static TAV::CStringT<char> TimeoutDescription(const TAV::CStringT<char>& sUrl,
                                                const TAV::CTavArray<CMacInCommandTimeout*>& list);

  TAV::CStringT<char> m_words, m_path;
  uint32_t m_start;  // seconds (tick / 1000)

 private:
  CQzspMounterFileSystem* m_pMounter;
};

// A descriptor of an open read-only file on the front of a worker other
// than its opener, for the READs that worker serves (see
// `descriptorForRead`).
struct SQzspReader {
  QzFileSys* m_pFS = nullptr;  // the worker's front
  uint64_t m_nDescr = ~0ULL;   // the descriptor on it
};

// One open file of a worker thread.
struct SQzspFileHandle {
  TAV::CStringT<char> m_path;  // as the driver names it
  int m_openMode = 0;          // the `QzFileSys::OpenFile` mode
  uint64_t m_nDescr = ~0ULL;   // the descriptor on `m_pFS`
  QzFileSys* m_pFS = nullptr;  // the front it is open on; null while asleep
  TavThreadId m_thread;        // the worker that opened it
  bool m_bDeleteOnClose = false;
  bool m_bAsleep = false;
  // Open across a conflict that took its unsent writes (noted when it was
  // put to sleep): after it wakes, its writes and flushes still fail.
  bool m_bConflicted = false;
  uint64_t m_nReleaseSeq = 0;              // the arrival of the kernel's RELEASE (0: none yet)
  std::atomic<uint32_t> m_nErrors{0};      // consecutive failures
  std::atomic<uint32_t> m_lastUseTick{0};  // milliseconds
  // Under the mounter's `m_cs`: read-only descriptors of the file on other
  // workers' fronts, by thread id.
  std::map<int64_t, SQzspReader> m_readers;
};

class CQzspMounterFileSystem : public CMounterFileSystem,
                               public CCacheFileSysConnect,
                               public CNotifyChanges,
                               public CRefSession {
 public:
  CQzspMounterFileSystem();
  ~CQzspMounterFileSystem() override;

  // --- set-up, mount, unmount (qzsp-mounter-fs.cpp) ----------------------

  // Before every mount: the connection, the comment and postfix of the
  // mounted name, the cache root (empty: `defaultCachePath`), quota and
  // speed. The read-only and letters flags are kept for the mount point.
  void init(const QzConnectInfo& conn, const CStr& sComment, const CStr& sCachePath,
            int64_t nCacheQuota, int64_t nCacheSpeed, const CStr& sVolumeIconPath,
            const CStr& sNamePostfix, bool bReadOnly, bool bMountSmbLetters);
  // Mounts on this folder instead of "~/Zemo/<mounted name>".
  void setMountFolder(const CStr& sPath) { m_sMountFolder = sPath; }
  // Starts the mount thread; false with the reason when it cannot start.
  bool mount(CStr& sErr);
  // Waits (at most `nSeconds`) until the volume answered INIT or the mount
  // thread ended; true when mounted. `sErr` holds the mount's failure.
  bool waitMounted(int nSeconds, CStr& sErr);
  // The mount's outcome once the mount thread ended.
  bool mountThreadDone() const { return m_bMountThreadDone; }
  const CStr& lastError() const { return m_sLastError; }
  // Unmounts, lets the request loop end (the files still open are closed,
  // which sends their data) and waits for the mount thread; then stops
  // what is left.
  void unmountAndWait(bool bFlag, const CStr& sReason);
  // Stops everything at once (no flush).
  void cleanupDrive();
  CStr cachePath() const;
  static CStr defaultCachePath();
  // True when nothing (no file, folder or link) has the path yet.
  static bool mountFolderFree(const CStr& sPath);
  bool isComputer(const CStr& sUrl) const;
  int priorityWithPid(uint32_t pid);
  const CStr& computerName() const { return m_computerName; }
  const CStr& mountFolder() const { return m_sMountFolder; }
  MacZemoProgress& progress() { return m_progress; }
  // The cache state every front of this volume shares.
  CCacheFileSysData& cacheData() { return m_cacheData; }

  // --- base slots ----------------------------------------------------------
  bool init(fuse_in_header* pReq, const char* pBody, TavTermErr& err, CStr& sErr) override;
  bool formatAndReportCriticalError(TavTermErr& err, CStr& sErr) override;
  void destroyThread() override;
  bool makeMountPoint(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  void mounted(const CStr& sMountPath, const CStr& sVolumeName, bool bAlias) override;
  bool run(const CStr& sMountPath, const CStr& sVolumeName, TavTermErr& err, CStr& sErr) override;
  void softUnmount(bool bForce, const CStr& sReason) override;
  void setCacheDataOnlyThread(int nThread) override { m_cacheDataOnlyThreadId = nThread; }

  // qzsp-mounter-files.cpp
  int closeFile(uint32_t pid, void* handle, CStr& sErr) override;
  int statHandle(uint32_t pid, void* handle, const CStr& sPath, struct stat& st,
                 CStr& sErr) override;
  int openFile(uint32_t pid, const CStr& sPath, int nFlags, void*& handle, CStr& sErr) override;
  int readFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset, char* pBuf,
               uint32_t& nRead, CStr& sErr) override;
  int writeFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset, const char* pData,
                uint32_t& nWritten, CStr& sErr) override;
  int createFile(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int numberOfOpenedFiles(TavThreadId threadId) override;
  // The cache's size and modification time of the file once it checked
  // the file with the server as its reads do: the cache serves the data of
  // that version (it drops its blocks when either differs from what it
  // stored them with).
  bool openedFileVersion(void* handle, SFileVersion& version, bool bCheck) override;
  TavThreadId fileThread(const CStr& sPath) override;
  // Marks the handle as released by the application (see the base).
  void releaseArrived(void* handle, uint64_t nSeq) override;
  // The temporary name a file deleted while open moves to:
  // "<path>.tmp<n>", n random from the kernel, so that no two mounts (nor
  // two runs) pick the same sequence.
  static CStr openedFileTempName(const CStr& sPath);
  int flush(uint32_t pid, const CStr& sPath, void* handle, CStr& sErr) override;
  // The open mode for Linux open flags; -EOPNOTSUPP for flags that cannot
  // be served.
  static int UnixToQzFileOps(int nFlags, int& nMode);

  // qzsp-mounter-names.cpp
  int statPath(uint32_t pid, const CStr& sPath, struct stat& st, CStr& sErr) override;
  bool keepsModes() const override { return m_bUnixPermissions; }
  int setStatPath(uint32_t pid, const CStr& sPath, void* handle, struct stat& st, unsigned& nValid,
                  CStr& sErr) override;
  int volumeInfo(uint32_t pid, const CStr& sPath, struct statvfs& st, CStr& sErr) override;
  int access(uint32_t pid, const CStr& sPath, int nMask, uint32_t uid, uint32_t gid,
             CStr& sErr) override;
  int fillDir(uint32_t pid, uint64_t nInode, const CStr& sPath, CStr& sListing,
              CStr& sErr) override;
  int readLink(uint32_t pid, const CStr& sPath, CStr& sTarget, CStr& sErr) override;
  int renameNode(uint32_t pid, const CStr& sFrom, const CStr& sTo, CStr& sErr) override;
  int createFolder(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int removeNode(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int removeFolder(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int createLink(uint32_t pid, const CStr& sLinkPath, const CStr& sTarget, CStr& sErr) override;
  int listXAttr(uint32_t pid, const CStr& sPath, TAV::CTavArray<CStr>& names, CStr& sErr) override;
  int getXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, CStr& sValue,
               CStr& sErr) override;
  int setXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, const char* pValue, int nSize,
               CStr& sErr) override;
  int removeXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, CStr& sErr) override;

  // qzsp-mounter-hang.cpp
  void noActivity() override;
  void threadNoActivity() override;
  bool timer(bool bFinal) override;
  // False when a command hung (the volume is then unmounted).
  bool checkHangs(bool bFinal);
  void forceSleepMountPoint();
  // True while the volume holds no connection: no thread has a front or a
  // clone and the reference connection is closed (after its sleep, until
  // the next request).
  bool isAsleep();
  bool isWorking();
  void setNotWorking();

  // --- per-thread file systems (qzsp-mounter-threads.cpp) ----------------

  // Counts one operation of a serving thread for the volume's sleep
  // (`m_nCommandsInProgress`), from before it takes a front (its own, or
  // the one an open handle is on) until it is done with it: the sleep
  // frees the fronts and clones only while no operation is counted, so
  // every front in use stays. A file-sleep pass counts the same way.
  class CFrontUse {
   public:
    explicit CFrontUse(CQzspMounterFileSystem& fs) : m_n(fs.m_nCommandsInProgress) { ++m_n; }
    ~CFrontUse() { --m_n; }
    CFrontUse(const CFrontUse&) = delete;
    CFrontUse& operator=(const CFrontUse&) = delete;

   private:
    std::atomic<int>& m_n;
  };
  // The calling thread's front (made and connected on first use, after a
  // sleep of the volume anew): 0, or the negative errno of the failure.
  // REQUIRES: `use` counts the caller's operation. While the sleep drops
  // the fronts, waits until it is done.
  int fileSystem(const CFrontUse& use, CCacheFileSys*& pFs, TavTermErr& err, CStr& sErr);
  QzFileSys* fileSystemClone(TavTermErr& err, CStr& sErr) override;

  // --- connections kept warm (qzsp-mounter-warm.cpp) ---------------------
  //
  // While the reference connection is up, connected clones wait in
  // `m_warmClones` for the workers that will need one, so that a worker's
  // first request (after the mount, after an idle worker ended) pays no
  // new TLS handshake and login: `fileSystem` takes a waiting one, and the
  // missing ones are connected in the background, all at once (one thread
  // per connection; one per worker in all with the workers' own). A worker
  // that ends after its idle spell leaves its connection in the set. One
  // unused for ten seconds is asked a ping: the server closes a
  // connection without a request for 30 seconds. The
  // cache's background workers connect their own through
  // `fileSystemClone`, off the request path, as before. The sleep of the
  // volume and its end close them.

  // Under `m_cs`: starts connecting the clones missing from the warm set;
  // `nHandedOut` clones are on their way to a thread and not yet counted.
  void warmConnections(size_t nHandedOut = 0);
  // Under `m_cs`: a waiting clone, or null.
  QzFileSys* takeWarmClone();
  // Under `m_cs`: a worker's connected clone joins the warm set when the
  // set lacks one (true); else it stays with the caller.
  bool keepWarm(std::unique_ptr<QzFileSys>& pClone);
  // Under `m_cs`: the waiting clones move to `out` (to be freed once `m_cs`
  // is released); clones being connected are stopped and dropped when done.
  void dropWarmClones(std::vector<std::unique_ptr<QzFileSys>>& out);
  // Not under `m_cs`: drops the warm set and ends the thread that connects
  // it; nothing is warmed afterwards.
  void stopWarming();
  void warmLoop();
  void warmOne(uint64_t nRound);
  void pingWarmClones();
  void changed(const CStr&, int) override {}
  bool NewCloneSession(QztpTransport* pTransport, QmArrangeConnectComputer& arrange,
                       TavTermErr& err, CStr& sErr) override;
  void AnnounceReconnect(QztpTransport* pTransport, bool bStarting) override;
  bool isReference(QztpTransport* pTransport) override;
  // Read-only handles may be read on any worker, each on its own front.
  bool readsOnAnyWorker(void* handle) override;
  // Closes the descriptors other workers' handles left to this thread.
  void workerTurn() override;

  uint32_t m_hangLimit = 180;  // seconds after which a command counts as hung

 private:
  friend class CMacInCommandTimeout;
  // An operation's answer: 0 on success (activity noted), 1 for a refusal
  // of the cache-only front (run it on a worker), else the errno.
  int finish(bool bOk, const TavTermErr& err, const CStr& sWhy, const char* pszWords,
             const CStr& sPath, bool bReportNotFound, CStr& sErr);
  int ioOnHandle(
      uint32_t pid, void* handle, const char* pszWords, const char* pszNoHandle,
      const std::function<bool(CCacheFileSys*, SQzspFileHandle*, TavTermErr&, CStr&)>& fnIo,
      CStr& sErr);
  // The extended attributes of `sPath` through the thread's file system
  // (0), or the operation's answer when they cannot be had.
  int fetchXAttrs(const CStr& sPath, const char* pszWords, CMapCStringAtoCTavBlob& attrs,
                  CStr& sErr);
  void mountThread();
  bool prepare(CStr& sMountPath, CStr& sName, TavTermErr& err, CStr& sErr);
  bool connectReference(const QzFolderCoords& coords, TavTermErr& err, CStr& sErr);
  void fillRootRecords(CCacheFileSys& probe, const CFileInfo& root, int nTopFolders);
  bool chooseMountFolder(const CStr& sName, CStr& sPath, TavTermErr& err, CStr& sErr);
  void dropThreadStacks();
  void sleepHandlesOn(const QzFileSys* pFront);
  // Under `m_cs`: closes the handle's descriptor (its data goes to the
  // server) and puts it to sleep, noting a conflict it was open across.
  void putToSleep(SQzspFileHandle* h);
  // The descriptor through which the calling thread reads `h` on its front
  // `pFs`: the handle's own on its opener, else this worker's reader
  // descriptor of a read-only handle, opened on first use.
  bool descriptorForRead(SQzspFileHandle* h, CCacheFileSys* pFs, uint64_t& nDescr, TavTermErr& err,
                         CStr& sErr);
  // The calling thread reads `h` through a reader descriptor.
  static bool readsAsReader(const SQzspFileHandle* h);
  // At the close of `h`: each reader descriptor is closed by its own
  // worker; waits until all are (or the volume ends).
  void closeReaders(SQzspFileHandle* h);
  // Under `m_cs`: closes and forgets every reader descriptor on `pFront`
  // (null: on every front), those already left to a worker included.
  void closeReadersOn(const QzFileSys* pFront);
  // The user (group) id of an item's owner text "user:group": a known name,
  // else a decimal number, else the mounting user's (group's) id.
  uint32_t fileOwner(const CStr& sOwner);
  uint32_t fileGroup(const CStr& sOwner);
  uint32_t ownerId(const CStr& sName, bool bGroup);
  // Gives the item the owner of `st` named by `nValid` (FATTR_UID,
  // FATTR_GID): 0, -errno (EPERM when the remote computer refuses it) or
  // +1 (run on a worker).
  int setOwner(CCacheFileSys* pFs, const CStr& sPath, const struct stat& st, unsigned nValid,
               CStr& sErr);
  // The permission bits `statPath` shows for `info` (not for a link): the
  // item's own on a volume that keeps them, else the kind's default.
  uint32_t shownPermissions(const CFileInfo& info) const;
  // Sets the length of the file at `sRemote` (translated), through the
  // open descriptor `nDescr` of `pFs` with `bByHandle`.
  bool setLength(CCacheFileSys* pFs, const CStr& sRemote, bool bByHandle, uint64_t nDescr,
                 uint64_t nLength, TavTermErr& err, CStr& sWhy);
  // Sets the permission bits of `sPath`: 0, -errno or +1 (run on a worker).
  int setMode(CCacheFileSys* pFs, const CStr& sPath, uint32_t nMode, TavTermErr& err, CStr& sWhy);
  // After the attribute word `dwWord` was given to the item at `sRemote`
  // (translated): makes the cache hold the permission bits the remote
  // computer kept, which may lack the set-id and sticky bits asked for.
  // False with the error when they cannot be had.
  bool keepRemoteMode(CCacheFileSys* pFs, const CStr& sRemote, uint32_t dwWord, TavTermErr& err,
                      CStr& sWhy);
  // The attributes of an item by name, also of a hidden temporary name.
  int statItem(const CStr& sPath, struct stat& st, CStr& sErr);
  // The number of subfolders a folder shows where the cache holds its
  // listing (its link count is 2 more); false when it holds none.
  bool heldSubfolderCount(const CStr& sPath, int& nCount);
  // qzsp-mounter-files.cpp
  // Waits until every RELEASE for `sPath` or an item below it that
  // arrived before the calling thread's request is done, so that a change
  // of the name (or a new open) comes after the close the application
  // made before it: 0, or 1 on the request thread while one is pending
  // (the request then runs on a worker). Only earlier requests are waited
  // for, and they wait for none later than themselves: no wait closes a
  // circle.
  int awaitReleases(const CStr& sPath);
  // Under `m_cs`: a RELEASE that arrived before request `nBefore` is not
  // yet done for `sPath` or an item below it.
  bool releasePending(const CStr& sPath, uint64_t nBefore);
  // Waits until `fnPending` (asked again after each change of the open
  // files) is false, or the volume ends.
  void waitUntil(const std::function<bool()>& fnPending);
  // Wakes `waitUntil`.
  void noteChange();
  // Under `m_cs`: `sPath` is a temporary name of a file deleted while
  // open, which listings and lookups do not show.
  bool isHidden(const CStr& sPath);
  // -EPERM with `pszWords` and the path in `sErr` when the volume's first
  // level is protected (a computer's top, whose entries are its served
  // folders) and `sPath` lies directly under the root; 0 otherwise.
  int refuseFirstLevel(const CStr& sPath, const char* pszWords, CStr& sErr) const;
  // The root's figures summed over the served folders of a computer's top.
  int computerRootVolumeInfo(CCacheFileSys* pFs, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                             TavTermErr& err, CStr& sWhy);
  // The current path of an open handle (it follows renames and the
  // temporary name), with its descriptor and front; false when the
  // handle is no longer open.
  bool handleState(void* handle, CStr& sPath, uint64_t& nDescr, QzFileSys*& pFS, bool& bAsleep);
  // The handles (and hidden names) at `sFrom` or below it take the same
  // place below `sTo`: a folder moved.
  void moveHandlesBelow(const CStr& sFrom, const CStr& sTo);
  // Under one lock: when `sPath` is open, marks it as being moved aside
  // (its handles' closes wait for `deleteOpenedFile` to end) and gives
  // true; false when it is not open.
  bool beginMoveAside(const CStr& sPath);
  void leaveTable(SQzspFileHandle* h, CStr& sPath, uint64_t& nReleaseSeq, bool& bDelete);
  int reopenFile(SQzspFileHandle* h, CCacheFileSys* pFs, uint32_t pid, TavTermErr& err, CStr& sErr);
  bool isFileOpened(const CStr& sPath);
  // Every open handle of `sPath` takes `sNewPath` and the delete-on-close
  // mark `bDelete`; false when no handle had that path.
  bool setHandlesSettings(const CStr& sPath, const CStr& sNewPath, bool bDelete);
  // Deletes a file that is open (after `beginMoveAside`): it moves to its
  // temporary name on `pFs`, hidden from listings and lookups, where its
  // handles keep working, and goes when the last of them closes (at once
  // when none is left by the time of the move). Ends the move aside.
  bool deleteOpenedFile(CCacheFileSys* pFs, const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool moveToTempName(CCacheFileSys* pFs, const CStr& sPath, CStr& sTemp, TavTermErr& err,
                      CStr& sErr);
  void removeAfterClose(const CStr& sPath, TavThreadId opener);
  void sleepFiles();
  // On the request thread (`noActivity`): after more than a minute without
  // remote activity, with no operation counted, closes every open file and
  // reader descriptor, frees every thread's front and clone and closes the
  // reference connection.
  void sleepMountPoint();
  void checkCleanupStatus();

  QzAutoCriticalSection m_cs{"CQzspMounterFileSystem"};
  QzAutoCriticalSection m_refCs{"CQzspMounterFileSystemRef"};
  QzAutoCriticalSection m_inCommandCs{"CQzspMounterFileSystemInCommand"};
  QzConnectInfo m_connInfo;
  CStr m_comment, m_namePostfix, m_volumeIconPath, m_cachePath, m_computerName;
  CStr m_sMountFolder;  // chosen or given mount folder
  CStr m_sLastError;
  CCacheFileSysData m_cacheData;
  CQztpDiagnose m_diagnose;
  MacZemoProgress m_progress;
  QzspFileSys m_refFS;
  std::map<int64_t, std::unique_ptr<QzFileSys>> m_qztpFileSys;
  std::map<int64_t, std::unique_ptr<CCacheFileSys>> m_cacheFileSys;
  // Under `m_cs`: the warm set (see `warmConnections`): connected clones
  // no thread holds yet, the clones being connected now and how many more
  // the warming thread is asked for. `m_nWarmRound` changes when the set
  // is dropped: what a connect of an earlier round brings is freed.
  struct SWarmClone {
    std::unique_ptr<QzFileSys> m_p;
    uint32_t m_nSinceTick = 0;  // connected or last used (milliseconds)
  };
  std::vector<SWarmClone> m_warmClones;
  std::set<QzFileSys*> m_warmingClones;
  int m_nWarmWanted = 0;  // not yet started
  int m_nWarming = 0;     // started and not done
  uint64_t m_nWarmRound = 0;
  std::atomic<bool> m_bWarmStopped{false};
  std::thread m_warmThread;
  std::mutex m_warmJoinLock;  // held while `m_warmThread` is joined
  // Wakes the warming thread: work for it (`m_bWarmKick`), or its end
  // (`m_bWarmStopped`). Taken after `m_cs`, never before it.
  std::mutex m_warmLock;
  std::condition_variable m_warmCv;
  bool m_bWarmKick = false;
  std::map<uint64_t, SQzspFileHandle*> m_fileHandles;  // by descriptor; owned
  // Under `m_cs`: paths of released handles whose close is under way;
  // paths of open files being moved aside; the temporary names of files
  // deleted while open that are not yet removed.
  std::multiset<std::pair<std::string, uint64_t>> m_closingPaths;  // with the RELEASE's arrival
  std::set<std::string> m_movingAside;
  std::set<std::string> m_hiddenPaths;
  std::mutex m_changeLock;  // with `m_changeCv`: `m_nChanges` counts ends of closes and moves
  std::condition_variable m_changeCv;
  uint64_t m_nChanges = 0;
  uint64_t m_nextDescr = 1;
  // Under `m_cs`: reader descriptors of closed handles, for the worker
  // thread whose front they are on to close, with the handle they served.
  struct SReaderClose {
    SQzspReader m_reader;
    const SQzspFileHandle* m_owner;
  };
  std::map<int64_t, std::vector<SReaderClose>> m_readerCloses;
  std::atomic<size_t> m_nReaderCloses{0};  // entries of `m_readerCloses`, changed under `m_cs`
  uint64_t m_cacheQuota = 0, m_cacheSpeed = ~0ULL;
  // The root lists served folders (entries whose abilities have 0x4
  // without 0x400); the entries directly under the root cannot be made,
  // removed, renamed or written (the root's abilities have 0x1 or 0x2).
  bool m_bComputerRoot = false, m_bFirstLevelProtected = false, m_bUnixPermissions = false;
  time_t m_mountTime = 0;  // shown as the time of folders the server gives none (its top)
  bool m_bReadOnly = false;
  bool m_bSoftUnmountStarted = false, m_bUnmountStarted = false, m_readyToRemove = false;
  std::atomic<bool> m_working{false};
  std::atomic<bool> m_bMountThreadDone{false};
  std::atomic<bool> m_bInitSeen{false};
  std::thread m_mountThread;
  std::mutex m_waitLock;  // with `m_waitCv`: INIT seen or the mount thread ended
  std::condition_variable m_waitCv;
  bool m_bReconnecting = false;
  std::map<CMacInCommandTimeout*, bool> m_in_commands;
  uint32_t m_lastCommandTime = ~0U;
  bool m_bHang = false;
  uint32_t m_lastActivityTick = 0;
  int64_t m_cacheDataOnlyThreadId = 0;
  std::atomic<int> m_nCommandsInProgress{0};  // operations and file-sleep passes (`CFrontUse`)
  // Under `m_cs`: the sleep is freeing the fronts and clones it took out
  // of the tables; no front is made meanwhile.
  bool m_bDropping = false;
  TAV::CTavMap<uint32_t, int> m_lowPriorityPids;
  std::map<std::string, uint32_t> m_userIds, m_groupIds;  // resolved owner names, under `m_cs`
};
