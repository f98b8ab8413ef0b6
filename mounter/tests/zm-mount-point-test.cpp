// zm-mount-point-test.cpp: mount points against a real server daemon, in
// this process: mount, read, unmount and mount again; a mount that fails
// gives its reason and stays Online; the worker pool connects through
// clones of the reference connection; after `ForceSleep` the open files
// are closed, everything disconnected, and the next access reconnects and
// reads the server's current data, the volume itself with every
// connection closed. Root and /dev/fuse needed (skipped otherwise, by the
// fixture).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "mounter/tests/remote-mount-fixture.h"
#include "mounter/zm-mount-point.h"
#include "testsupport/fault-proxy.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

template <typename F>
bool WaitUntil(F done, int nSeconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class MountPointLive : public InProcessMount {
 protected:
  void SetUp() override {
    InProcessMount::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_mp = std::make_unique<ZemoMountPoint>();
    Fill(*m_mp, "alice-pw");
  }
  void TearDown() override {
    m_mp.reset();
    InProcessMount::TearDown();
  }
  void Fill(ZemoMountPoint& mp, const char* pszPassword) {
    mp.m_conn.m_sUrlA = ("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/").c_str();
    mp.m_conn.m_sUserIdA = "alice";
    mp.m_conn.SetPwd(pszPassword);
    mp.m_conn.m_nonper.m_nReconnectSeconds = 5;
    mp.m_sName = "studio.zemo";
    mp.m_sCacheName = "studio";
    mp.SetMountFolder(m_sMnt.c_str());
    mp.Volume().progress().setLevel(getenv("ZEMO_MOUNT_VERBOSE") != nullptr ? 4 : 1);
  }
  void MountNow() {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_mp->MountDrive(false, err, sErr)) << S(sErr);
    ASSERT_TRUE(m_mp->WaitMounted(150)) << S(m_mp->GetState(false).m_sErr);
  }
  void UnmountNow() {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_mp->StartUnmountDrive(true, err, sErr)) << S(sErr);
    ASSERT_TRUE(m_mp->WaitUnmountDrive(err, sErr)) << S(sErr);
    EXPECT_EQ(m_mp->GetStatus(), eZmMsOnlineUnMounted);
    EXPECT_FALSE(FuseMounted(m_sMnt));
  }
  // Reads `sPath` through one worker of the pool.
  std::string ReadThroughWorker(const char* pszPath) {
    int ix = -1;
    QzFileSys* pFS = nullptr;
    TavTermErr err;
    CStr sErr;
    ZemoFileHandle h;
    h.m_nKind = 1;
    h.m_sFilePath = pszPath;
    CActiveFileHandleFromStack holder;
    if (!m_mp->GetWorker(ix, true, &h, &holder, pFS, err, sErr)) return "no worker: " + S(sErr);
    CFileInfo info;
    std::string sData;
    if (pFS->OpenFile(h.m_descr, pszPath, 8, info, err, sErr)) {
      uint8_t buf[256];
      uint32_t n = 0;
      if (pFS->ReadBufPosn(h.m_descr, 0, buf, sizeof buf, n, err, sErr))
        sData.assign(reinterpret_cast<char*>(buf), n);
      ZemoFileHandle kept = h;  // stays open until the sleep closes it
      kept.m_busyCount = 0;
      m_nOpenId = m_mp->m_fileHandles.Add(kept);
    } else {
      sData = "open failed: " + S(sErr);
    }
    m_mp->ReleaseWorker(ix);
    return sData;
  }

  std::unique_ptr<ZemoMountPoint> m_mp;
  uint64_t m_nOpenId = 0;
};

TEST_F(MountPointLive, MountReadUnmountAndMountAgain) {
  MountNow();
  EXPECT_TRUE(FuseMounted(m_sMnt));
  EXPECT_EQ(ReadAll(Mnt("hello.txt")), "hello from the share\n");
  EXPECT_FALSE(m_mp->isFileCachePresent("/share/never-read.txt")) << "nothing cached of it";
  EXPECT_EQ(m_mp->numberOfCachedBlocks("/share/never-read.txt"), 0);
  WriteAll(Mnt("new.txt"), "written through the mount point\n");
  UnmountNow();
  EXPECT_EQ(ReadAll(Srv("new.txt")), "written through the mount point\n") << "data sent first";
  MountNow();
  EXPECT_EQ(ReadAll(Mnt("new.txt")), "written through the mount point\n");
  UnmountNow();
}

TEST_F(MountPointLive, AFailedMountGivesItsReasonAndStaysOnline) {
  auto bad = std::make_unique<ZemoMountPoint>();
  Fill(*bad, "wrong-password");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(bad->MountDrive(false, err, sErr)) << S(sErr);
  EXPECT_FALSE(bad->WaitMounted(150));
  bad->WaitAndRelease();
  const ZemoMountPointState st = bad->GetState(false);
  EXPECT_EQ(st.m_mount_status, eZmMsOnlineUnMounted);
  EXPECT_NE(S(st.m_sErr).find("Wrong user id or password"), std::string::npos) << S(st.m_sErr);
  EXPECT_FALSE(FuseMounted(m_sMnt));
}

TEST_F(MountPointLive, AfterSleepTheNextAccessReconnectsWithCurrentData) {
  MountNow();
  EXPECT_EQ(ReadThroughWorker("/share/hello.txt"), "hello from the share\n");
  EXPECT_FALSE(m_mp->isSleeping()) << "the workers' clones came from the reference connection";
  EXPECT_EQ(ReadAll(Mnt("hello.txt")), "hello from the share\n");
  m_mp->ForceSleep();
  ASSERT_TRUE(WaitUntil([&] { return m_mp->GetState(false).m_bSleeping; }));
  EXPECT_TRUE(m_mp->isSleeping());
  ZemoFileHandle h;
  ASSERT_TRUE(m_mp->m_fileHandles.FindByID(m_nOpenId, h));
  EXPECT_TRUE(h.m_bReopen) << "the open file was closed for the sleep";
  for (auto& w : m_mp->m_workers) EXPECT_FALSE(w.IsConnected());
  WriteAll(Srv("hello.txt"), "changed while the mount point slept\n");
  EXPECT_EQ(ReadThroughWorker("/share/hello.txt"), "changed while the mount point slept\n");
  EXPECT_FALSE(m_mp->GetState(false).m_bSleeping) << "a worker's connect wakes it";
  WriteAll(Mnt("later.txt"), "written after the sleep\n");
  EXPECT_EQ(ReadAll(Mnt("later.txt")), "written after the sleep\n");
  m_mp->m_fileHandles.RemoveAll();
  UnmountNow();
  EXPECT_EQ(ReadAll(Srv("later.txt")), "written after the sleep\n");
}

// The volume's own sleep: after `ForceSleep` (the mount point's workers
// dropped, the volume told to sleep at its next idle turn) every
// connection of the volume closes, the fronts, clones and the reference
// connection included (the fault proxy counts them); an open file is
// written after the sleep through a new connection, and a file made on
// the server meanwhile is read. The mount also found the file managers
// running then (a process named "nautilus") and reads for them at low
// priority.
TEST_F(MountPointLive, TheVolumeSleepsWithoutConnectionsAndWakesOnTheNextRequest) {
  CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_nPort));
  m_nPort = proxy.Port();
  m_mp = std::make_unique<ZemoMountPoint>();
  Fill(*m_mp, "alice-pw");
  // A process named as a file manager, running when the volume mounts.
  const std::string sExe = m_dir.File("nautilus");
  ASSERT_EQ(RunTool({"/bin/cp", "/bin/sleep", sExe}), 0);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    execl(sExe.c_str(), "nautilus", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char ch;
  EXPECT_EQ(read(fds[0], &ch, 1), 0) << "the write end closes at the exec";
  close(fds[0]);
  MountNow();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(m_mp->Volume().priorityWithPid(static_cast<uint32_t>(pid)), -1);
  EXPECT_EQ(m_mp->Volume().priorityWithPid(static_cast<uint32_t>(getpid())), 0);

  const int fd = open(Mnt("notes.txt").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "before\n", 7, 0), 7);
  ASSERT_EQ(fsync(fd), 0);
  EXPECT_EQ(ReadAll(Srv("notes.txt")), "before\n");
  EXPECT_GT(proxy.Counts().nOpen, 0);
  const int nAccepted = proxy.Counts().nAccepted;
  m_mp->ForceSleep();
  ASSERT_TRUE(WaitUntil([&] { return m_mp->Volume().isAsleep(); }))
      << "the volume kept a front, a clone or its reference connection";
  // Its sockets closed before that: the proxy sees each end soon.
  EXPECT_TRUE(proxy.WaitFor([](const CFaultProxyCounts& c) { return c.nOpen == 0; }, 30000))
      << "connections left open by the sleeping volume: " << proxy.Counts().nOpen;

  WriteAll(Srv("later.txt"), "made while the volume slept\n");
  EXPECT_EQ(ReadAll(Mnt("later.txt")), "made while the volume slept\n");
  ASSERT_EQ(pwrite(fd, "after!\n", 7, 0), 7) << strerror(errno);
  ASSERT_EQ(fsync(fd), 0) << "the file put to sleep reopens on its next use";
  EXPECT_EQ(ReadAll(Srv("notes.txt")), "after!\n");
  EXPECT_GT(proxy.Counts().nAccepted, nAccepted) << "the next request connected anew";
  EXPECT_EQ(close(fd), 0);
  UnmountNow();
  EXPECT_EQ(ReadAll(Srv("notes.txt")), "after!\n");
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

TEST_F(MountPointLive, TheReferenceConnectionReadsTheRoot) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m_mp->ConnectMountPoint(err, sErr)) << S(sErr);
  bool bShare = false;
  for (__POSITION* pos = m_mp->m_rootItems.GetHeadPosition(); pos != nullptr;)
    if (S(m_mp->m_rootItems.GetNext(pos).sNameA) == "share") bShare = true;
  EXPECT_TRUE(bShare) << "the served folder is a root item";
  EXPECT_FALSE(m_mp->isSleeping());
  EXPECT_NE(S(m_mp->GetShareInfo()), "Mount point is not connected, probably in sleep mode");
  ASSERT_TRUE(m_mp->MountReport(err, sErr)) << S(sErr);
  // A command names the protocol session it runs on, also through a cache
  // front over it.
  QzspFileSys* pRef = m_mp->m_refFS.m_p.get();
  ASSERT_FALSE(pRef->m_sSessionIdA.IsEmpty());
  {
    CInCommandTimeout onRef(m_mp->m_inCommands, "stat", "/", "u", nullptr, pRef);
    EXPECT_EQ(S(onRef.SessionID()), S(pRef->m_sSessionIdA));
    CCacheFileSys front;
    front.InitCacheFileSys(m_mp->m_cacheData, pRef, nullptr, nullptr, m_dir.File("cache/x").c_str(),
                           0, 0, nullptr);
    CInCommandTimeout onFront(m_mp->m_inCommands, "stat", "/", "u", nullptr, &front);
    EXPECT_EQ(S(onFront.SessionID()), S(pRef->m_sSessionIdA));
    EXPECT_NE(S(CInCommandTimeout::TimeoutDescription({&onFront})).find(" session: "),
              std::string::npos);
  }
  // The reference connection is pinged at most every 41 seconds.
  const int64_t nLong = ZmNowSeconds() - 41, nShort = ZmNowSeconds() - 40;
  m_mp->m_lastRefPing = nLong;
  ASSERT_TRUE(m_mp->RefreshReferenceFileSystem(err, sErr)) << S(sErr);
  EXPECT_GT(m_mp->m_lastRefPing, nLong) << "pinged";
  m_mp->m_lastRefPing = nShort;
  ASSERT_TRUE(m_mp->RefreshReferenceFileSystem(err, sErr));
  EXPECT_EQ(m_mp->m_lastRefPing, nShort) << "not pinged again within 40 seconds";
  EXPECT_TRUE(m_mp->isReference(m_mp->m_refFS.m_p.get()));
  QmArrangeConnectComputer arrange;
  EXPECT_FALSE(m_mp->NewCloneSession(m_mp->m_refFS.m_p.get(), arrange, err, sErr));
  EXPECT_EQ(S(sErr), "NewCloneSession: cannot be to reference FS");

  auto bad = std::make_unique<ZemoMountPoint>();
  Fill(*bad, "wrong-password");
  EXPECT_FALSE(bad->ConnectMountPoint(err, sErr));
  EXPECT_EQ(S(sErr).rfind("cannot connect mount point: ", 0), 0u) << S(sErr);

  // A server gone: the ping fails and says so.
  m_server.Kill();
  m_mp->m_lastRefPing = nLong;
  EXPECT_FALSE(m_mp->RefreshReferenceFileSystem(err, sErr));
  EXPECT_EQ(S(sErr).rfind("Reference FS: ", 0), 0u) << S(sErr);
}

}  // namespace
}  // namespace zemo::test
