// local-mounter-fs.h: `CLocalMounterFs`, a user-mode driver that serves a
// local folder through the local file system backend (`UnixFileSys`),
// for the mounter's tests: real kernel requests, real file operations.
//
// One `UnixFileSys` serves every thread under one lock (the backend is not
// thread-safe; the tests need no parallel speed). Open files are numbered
// descriptors of that backend; each remembers the worker thread that
// opened it. Extended attributes are those of the "user." namespace.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "mounter/mounter-fs.h"
#include "portable/files/tav-ext-attr-map.h"

namespace zemo::test {

class CLocalMounterFs : public CMounterFileSystem {
 public:
  // Serves `sRoot` (an existing folder); items belong to the caller's ids.
  explicit CLocalMounterFs(const std::string& sRoot);
  ~CLocalMounterFs() override;

  // Runs `run` on a thread of its own and waits (at most 10 seconds) until
  // INIT was answered. False with the reason when the mount failed.
  bool Start(const std::string& sMountPath, std::string& sWhy);
  // Unmounts and waits for the request loop to end; true when `run`
  // returned true.
  bool Stop();
  // The result of `run` once it ended (see `Stop`); its error text.
  const std::string& RunError() const { return m_sRunErr; }

  // The base's INIT answer; wakes `Start`.
  bool init(fuse_in_header* pReq, const char* pBody, TavTermErr& err, CStr& sErr) override;
  bool formatAndReportCriticalError(TavTermErr& err, CStr& sErr) override;
  void destroyThread() override {}
  bool makeMountPoint(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  void mounted(const CStr&, const CStr&, bool) override {}
  void softUnmount(bool, const CStr&) override { stop(); }
  void setCacheDataOnlyThread(int) override {}
  int closeFile(uint32_t pid, void* handle, CStr& sErr) override;
  int openFile(uint32_t pid, const CStr& sPath, int nFlags, void*& handle, CStr& sErr) override;
  int statPath(uint32_t pid, const CStr& sPath, struct stat& st, CStr& sErr) override;
  int setStatPath(uint32_t pid, const CStr& sPath, void* handle, struct stat& st, unsigned& nValid,
                  CStr& sErr) override;
  int fillDir(uint32_t pid, uint64_t nInode, const CStr& sPath, CStr& sListing,
              CStr& sErr) override;
  int readFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset, char* pBuf,
               uint32_t& nRead, CStr& sErr) override;
  int writeFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset, const char* pData,
                uint32_t& nWritten, CStr& sErr) override;
  int readLink(uint32_t pid, const CStr& sPath, CStr& sTarget, CStr& sErr) override;
  int renameNode(uint32_t pid, const CStr& sFrom, const CStr& sTo, CStr& sErr) override;
  int createFile(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int createFolder(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int removeNode(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int removeFolder(uint32_t pid, const CStr& sPath, CStr& sErr) override;
  int createLink(uint32_t pid, const CStr& sLinkPath, const CStr& sTarget, CStr& sErr) override;
  int volumeInfo(uint32_t pid, const CStr& sPath, struct statvfs& st, CStr& sErr) override;
  int listXAttr(uint32_t pid, const CStr& sPath, TAV::CTavArray<CStr>& names, CStr& sErr) override;
  int getXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, CStr& sValue,
               CStr& sErr) override;
  int setXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, const char* pValue, int nSize,
               CStr& sErr) override;
  int removeXAttr(uint32_t pid, const CStr& sPath, const CStr& sName, CStr& sErr) override;
  int numberOfOpenedFiles(TavThreadId threadId) override;
  TavThreadId fileThread(const CStr& sPath) override;
  int access(uint32_t, const CStr&, int, uint32_t, uint32_t, CStr&) override { return 0; }
  int flush(uint32_t pid, const CStr& sPath, void* handle, CStr& sErr) override;
  // The backing file's size and modification time (nanoseconds) at the open.
  bool openedFileVersion(void* handle, SFileVersion& version, bool bCheck) override;
  void noActivity() override {}
  void threadNoActivity() override {}
  bool timer(bool) override { return true; }

  // Counts of the operations the tests look at.
  std::atomic<int> m_nFlushes{0};
  std::atomic<int> m_nRenames{0};
  std::atomic<int> m_nDeletes{0};
  std::atomic<int> m_nReads{0};
  std::atomic<int> m_nVersionChecks{0};  // versions asked with `bCheck`

 private:
  struct SHandle {
    uint64_t nId;
    TavThreadId thread;
    CStr sPath;
    SFileVersion version;
  };
  int Fail(const TavTermErr& err, const CStr& sWhy, CStr& sErr);
  bool UserName(const CStr& sName, CStr& sBare);

  std::mutex m_lock;  // guards the backend and the handles
  UnixFileSys m_fs;
  std::string m_sRoot;
  uint64_t m_nNextId = 1;
  std::vector<SHandle*> m_handles;
  std::thread m_runner;
  std::atomic<bool> m_bRunDone{false};
  std::atomic<bool> m_bInitAnswered{false};
  bool m_bRunOk = false;
  std::string m_sRunErr;
};

}  // namespace zemo::test
