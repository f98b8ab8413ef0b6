// e2e-faults-test.cpp: faults on the road of a mounted remote computer,
// each with its promise:
//  - the server killed during a write makes fsync fail rather than report
//    success; once the server is back, what was dirty is sent, and what
//    fsync confirmed is never lost;
//  - SIGTERM to the mount tool sends what was written before the volume goes;
//  - the network cut (the fault proxy cuts every connection) during reads
//    and writes: the operations go on once connections get through again;
//  - a black hole (nothing answers, nothing closes) gives the application
//    an error within the connection's time-out, never a hang;
//  - the mount tool killed with unsent blocks: the next start cleans the
//    stale mount point and sends the blocks kept in the cache folder, or,
//    when the server's copy changed meanwhile, reports a conflict and keeps
//    the local data in a conflict copy.
//  - the server's copy changed while a descriptor holds unsent blocks
//    whose send failed: the next send compares first and finds the
//    conflict (fsync fails, the descriptor writes no more), the server's
//    copy stays and the local data is kept in a conflict copy.
// Every wait is bounded; an operation that could hang runs on a thread of
// its own with a limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e-fixture.h"

namespace {

using zemo::e2e::CRemoteMount;
using zemo::e2e::ReadFile;
using zemo::test::CFaultProxyCounts;
using zemo::test::EFaultCut;
using zemo::test::EFaultRefuse;

// Bytes that tell their offset apart, so that a block in the wrong place shows.
std::string Pattern(size_t n, char cSeed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(cSeed + i * 7 + (i >> 12));
  return s;
}

bool WriteAll(int fd, const std::string& s, off_t nOff) {
  return pwrite(fd, s.data(), s.size(), nOff) == static_cast<ssize_t>(s.size());
}

// The outcome of `fn` (an errno, 0 for success) when it ends within
// `nSeconds`; -1 when it hung. A hung call stays on its thread until
// `unblock` (run then) makes it return, so the test never waits for ever.
int Bounded(const std::function<int()>& fn, int nSeconds, const std::function<void()>& unblock) {
  std::packaged_task<int()> task(fn);
  std::future<int> f = task.get_future();
  std::thread t(std::move(task));
  const bool bDone = f.wait_for(std::chrono::seconds(nSeconds)) == std::future_status::ready;
  if (!bDone) unblock();
  t.join();
  return bDone ? f.get() : -1;
}

int ErrnoOf(long n) { return n < 0 ? errno : 0; }

std::string ErrText(int e) { return e == 0 ? "ok" : strerror(e); }

// Reads the whole file through the mount, so that its blocks are cached
// and later partial writes need no read from the server.
bool ReadThrough(int fd, size_t n) {
  std::string s(n, '\0');
  return pread(fd, s.data(), n, 0) == static_cast<ssize_t>(n);
}

// The conflict copies in a cache folder (their tables left out).
std::vector<std::string> ConflictCopies(const std::string& sRoot) {
  std::vector<std::string> out;
  for (const auto& [k, v] : zemo::e2e::TreeOf(sRoot)) {
    if (k.find(".conflict-") != std::string::npos && k.size() > 6 &&
        k.compare(k.size() - 6, 6, ".table") != 0)
      out.push_back(sRoot + "/" + k);
  }
  return out;
}

using Faults = CRemoteMount;

TEST_F(Faults, FsyncFailsWhenTheServerWasKilledDuringTheWrite) {
  int fd = open(Mnt("during.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string sConfirmed(256 * 1024, 'c');
  ASSERT_EQ(write(fd, sConfirmed.data(), sConfirmed.size()),
            static_cast<ssize_t>(sConfirmed.size()));
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  const std::string sMore(512 * 1024, 'm');
  ASSERT_EQ(write(fd, sMore.data(), sMore.size()), static_cast<ssize_t>(sMore.size()));
  m_server.Kill();
  errno = 0;
  EXPECT_NE(fsync(fd), 0) << "fsync reported success with the server gone";
  close(fd);
  // What the first fsync confirmed is on the server's disk.
  EXPECT_EQ(ReadFile(Srv("during.bin")).substr(0, sConfirmed.size()), sConfirmed);
  // The mount tool cannot send the rest: end it without asking for a clean exit.
  m_mount->Kill();
  m_mount.reset();
  umount2(m_sMnt.c_str(), MNT_DETACH);
}

TEST_F(Faults, SigtermToTheMountToolFlushesThenUnmounts) {
  const std::string s(300 * 1024 + 17, 'w');
  int fd = open(Mnt("pending.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  ASSERT_EQ(close(fd), 0) << strerror(errno);
  ASSERT_TRUE(Unmount()) << m_mount->Out();
  EXPECT_EQ(ReadFile(Srv("pending.bin")), s) << "the data is on the server";
  EXPECT_EQ(ReadFile("/proc/self/mountinfo").find(" " + m_sMnt + " "), std::string::npos)
      << "the volume is still mounted";
}

// The server killed with blocks not yet sent and started again: after the
// restart fsync and close may fail (the killed server's descriptor is
// gone), but what was dirty reaches the server or is reported, and what
// fsync confirmed is there.
TEST_F(Faults, WhatWasDirtyWhenTheServerDiedIsSentOrReportedOnceItIsBack) {
  int fd = open(Mnt("restart.bin").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string sConfirmed = Pattern(200 * 1024, 'c'), sMore = Pattern(300 * 1024 + 5, 'm');
  ASSERT_TRUE(WriteAll(fd, sConfirmed, 0));
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  ASSERT_TRUE(WriteAll(fd, sMore, sConfirmed.size()));
  m_server.Kill();
  EXPECT_NE(fsync(fd), 0) << "fsync reported success with the server gone";
  StartServer();
  // The dirty blocks are still held: the next fsync sends them, or fails
  // and they stay in the cache folder for the next mount.
  const int nSync = ErrnoOf(fsync(fd));
  const int nClose = ErrnoOf(close(fd));
  if (nSync != 0 || nClose != 0) {
    EXPECT_NE(m_mount->OutNow().find("restart.bin"), std::string::npos) << "not reported";
    Unmount();  // reports the unsent blocks
    m_mount.reset();
    umount2(m_sMnt.c_str(), MNT_DETACH);
    Mount();
  }
  const std::string sAll = ReadFile(Srv("restart.bin"));
  EXPECT_EQ(sAll.substr(0, sConfirmed.size()), sConfirmed) << "what fsync confirmed was lost";
  EXPECT_TRUE(sAll == sConfirmed + sMore)
      << "the server holds " << sAll.size() << " bytes (fsync " << ErrText(nSync) << ", close "
      << ErrText(nClose) << ")\n"
      << m_mount->OutNow();
}

TEST_F(Faults, AKilledMountToolsStaleMountPointIsCleanedAtTheNextStart) {
  const std::string s = Pattern(70 * 1024, 'k');
  int fd = open(Mnt("kept.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(WriteAll(fd, s, 0));
  ASSERT_EQ(close(fd), 0) << strerror(errno);
  KillMountTool();
  const std::string sEntry = " " + m_sMnt + " ";
  ASSERT_NE(ReadFile("/proc/self/mountinfo").find(sEntry), std::string::npos)
      << "the killed tool's volume should be left behind";
  struct stat st;
  EXPECT_NE(stat(Mnt().c_str(), &st), 0) << "a stale volume answers nothing";
  Mount();  // on the same folder: the stale volume must go first
  const std::string sInfo = ReadFile("/proc/self/mountinfo");
  const size_t n = sInfo.find(sEntry);
  EXPECT_NE(n, std::string::npos);
  EXPECT_EQ(sInfo.find(sEntry, n + 1), std::string::npos) << "the stale volume is still mounted";
  EXPECT_TRUE(ReadFile(Mnt("kept.bin")) == s);
}

// Faults between the mount and the server: the mount goes through the
// fault proxy, with a short reconnect window.
class NetFaults : public CRemoteMount {
 protected:
  NetFaults() {
    m_bProxy = true;
    m_nReconnectSeconds = 4;
  }
  // Stops the mount tool at once: a call stuck on the volume then returns.
  void Abort() {
    m_proxy.Normal();
    KillMountTool();
    umount2(m_sMnt.c_str(), MNT_DETACH);
  }
};

TEST_F(NetFaults, WritesGoOnAfterEveryConnectionWasCut) {
  int fd = open(Mnt("cut-write.bin").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string a = Pattern(256 * 1024, 'a'), b = Pattern(256 * 1024 + 3, 'b'),
                    c = Pattern(100 * 1024, 'c');
  ASSERT_TRUE(WriteAll(fd, a, 0));
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  m_proxy.CutAll(EFaultCut::kReset);
  ASSERT_TRUE(WriteAll(fd, b, a.size()));
  EXPECT_EQ(Bounded([&] { return ErrnoOf(fsync(fd)); }, 90, [&] { Abort(); }), 0)
      << m_mount->OutNow();
  // Cut again, and this time turn the reconnects away for a while.
  ASSERT_TRUE(WriteAll(fd, c, a.size() + b.size()));
  m_proxy.Refuse(EFaultRefuse::kAcceptAndClose);
  m_proxy.CutAll(EFaultCut::kReset);
  auto fsyncLater = std::async(std::launch::async, [&] { return ErrnoOf(fsync(fd)); });
  EXPECT_TRUE(m_proxy.WaitFor([](const CFaultProxyCounts& n) { return n.nRefused >= 1; }, 30000));
  ASSERT_TRUE(m_proxy.Normal());
  const bool bDone = fsyncLater.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
  if (!bDone) Abort();
  ASSERT_TRUE(bDone) << "fsync hung";
  EXPECT_EQ(fsyncLater.get(), 0) << "fsync failed after the reconnect";
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  EXPECT_TRUE(ReadFile(Srv("cut-write.bin")) == a + b + c) << "the server's copy differs";
}

TEST_F(NetFaults, ReadsGoOnAfterEveryConnectionWasCut) {
  const std::string s = Pattern(3 * 1024 * 1024 + 11, 'r');
  m_dir.Write("share/cut-read.bin", s);
  int fd = open(Mnt("cut-read.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  std::string got(s.size(), '\0');
  const size_t nFirst = 100 * 1024;
  ASSERT_EQ(pread(fd, got.data(), nFirst, 0), static_cast<ssize_t>(nFirst));
  m_proxy.CutAll(EFaultCut::kReset);
  const size_t nSecond = 1024 * 1024;
  EXPECT_EQ(Bounded([&] { return ErrnoOf(pread(fd, &got[nFirst], nSecond, nFirst)); }, 90,
                    [&] { Abort(); }),
            0);
  m_proxy.Refuse(EFaultRefuse::kAcceptAndClose);
  m_proxy.CutAll(EFaultCut::kReset);
  const size_t nRest = s.size() - nFirst - nSecond;
  auto readLater = std::async(std::launch::async, [&] {
    ssize_t n = pread(fd, &got[nFirst + nSecond], nRest, nFirst + nSecond);
    return n == static_cast<ssize_t>(nRest) ? 0 : n < 0 ? errno : EIO;
  });
  EXPECT_TRUE(m_proxy.WaitFor([](const CFaultProxyCounts& n) { return n.nRefused >= 1; }, 30000));
  ASSERT_TRUE(m_proxy.Normal());
  const bool bDone = readLater.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
  if (!bDone) Abort();
  ASSERT_TRUE(bDone) << "the read hung";
  EXPECT_EQ(readLater.get(), 0) << "the read failed after the reconnect";
  close(fd);
  EXPECT_TRUE(got == s) << "the bytes read differ from the file's";
}

TEST_F(NetFaults, ABlackHoleGivesAnErrorNotAHang) {
  m_dir.Write("share/silent.bin", Pattern(512 * 1024, 's'));
  int fd = open(Mnt("written.bin").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(WriteAll(fd, Pattern(64 * 1024, 'w'), 0));
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  m_proxy.BlackHole();
  // Written once the network is silent: the write-behind cannot have sent
  // it before (it sends soon after a write), so the fsync must reach the server.
  ASSERT_TRUE(WriteAll(fd, Pattern(64 * 1024, 'x'), 64 * 1024));
  // Both calls need the server: one sends, the other reads what is not cached.
  const int nFsync = Bounded([&] { return ErrnoOf(fsync(fd)); }, 120, [&] { Abort(); });
  EXPECT_NE(nFsync, -1) << "fsync hung on a silent network";
  EXPECT_NE(nFsync, 0) << "fsync reported success on a silent network";
  const int nRead = Bounded(
      [&] {
        char buf[4096];
        int r = open(Mnt("silent.bin").c_str(), O_RDONLY);
        if (r < 0) return errno;
        ssize_t n = pread(r, buf, sizeof buf, 256 * 1024);
        int e = n < 0 ? errno : 0;
        close(r);
        return e;
      },
      120, [&] { Abort(); });
  EXPECT_NE(nRead, -1) << "the read hung on a silent network";
  EXPECT_NE(nRead, 0) << "the read reported success on a silent network";
  close(fd);
  Abort();  // the unsent block cannot go anywhere: no clean unmount to wait for
}

// The mount tool killed with blocks not yet sent (the network refuses, so
// they stay unsent): the next start of the tool, on the same cache folder,
// cleans the stale mount point and sends them.
TEST_F(NetFaults, AKilledMountToolsUnsentBlocksAreSentByTheNextMount) {
  const std::string sOld = Pattern(96 * 1024, 'o'), sNew = Pattern(40 * 1024 + 9, 'n');
  m_dir.Write("share/killed.bin", sOld);
  int fd = open(Mnt("killed.bin").c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(ReadThrough(fd, sOld.size()));
  m_proxy.Refuse(EFaultRefuse::kAcceptAndClose);
  m_proxy.CutAll(EFaultCut::kReset);
  ASSERT_TRUE(WriteAll(fd, sNew, 32 * 1024)) << strerror(errno) << "\n" << m_mount->OutNow();
  EXPECT_NE(Bounded([&] { return ErrnoOf(fsync(fd)); }, 120, [&] { Abort(); }), 0);
  close(fd);  // fails too: nothing gets through
  KillMountTool();
  ASSERT_NE(ReadFile("/proc/self/mountinfo").find(" " + m_sMnt + " "), std::string::npos)
      << "the killed tool's volume should be left behind, stale";
  ASSERT_TRUE(m_proxy.Normal());
  Mount();
  std::string sWant = sOld;
  sWant.replace(32 * 1024, sNew.size(), sNew);
  EXPECT_TRUE(ReadFile(Srv("killed.bin")) == sWant) << "the unsent blocks were not sent\n"
                                                    << m_mount->OutNow();
  EXPECT_TRUE(ReadFile(Mnt("killed.bin")) == sWant);
  EXPECT_TRUE(ConflictCopies(Cache()).empty());
}

TEST_F(NetFaults, AKilledMountToolsUnsentBlocksMeetingAChangedServerCopyAreAConflict) {
  const std::string sOld = Pattern(96 * 1024, 'o'), sNew = Pattern(40 * 1024, 'n'),
                    sTheirs = Pattern(70 * 1024 + 1, 't');
  m_dir.Write("share/conflict.bin", sOld);
  int fd = open(Mnt("conflict.bin").c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(ReadThrough(fd, sOld.size()));
  m_proxy.Refuse(EFaultRefuse::kAcceptAndClose);
  m_proxy.CutAll(EFaultCut::kReset);
  ASSERT_TRUE(WriteAll(fd, sNew, 0)) << strerror(errno) << "\n" << m_mount->OutNow();
  EXPECT_NE(Bounded([&] { return ErrnoOf(fsync(fd)); }, 120, [&] { Abort(); }), 0);
  close(fd);
  KillMountTool();
  m_dir.Write("share/conflict.bin", sTheirs);  // someone else's version, of another size
  ASSERT_TRUE(m_proxy.Normal());
  Mount();
  EXPECT_TRUE(ReadFile(Srv("conflict.bin")) == sTheirs) << "the server's new copy was overwritten";
  EXPECT_NE(m_mount->OutNow().find("conflict"), std::string::npos)
      << "the conflict was not reported: " << m_mount->Out();
  const std::vector<std::string> copies = ConflictCopies(Cache());
  ASSERT_EQ(copies.size(), 1u) << "no conflict copy in the cache folder";
  EXPECT_EQ(ReadFile(copies[0]).substr(0, sNew.size()), sNew) << "the local data was not kept";
}

// The server's copy changes while the mount holds unsent blocks of it (a
// send failed meanwhile): before it sends them again the cache compares
// the server's copy with what it last knew, and finds a conflict.
TEST_F(NetFaults, AServerCopyChangedUnderUnsentBlocksIsAConflictThatKeepsTheLocalData) {
  const std::string sOld = Pattern(64 * 1024, 'o'), sNew = Pattern(32 * 1024, 'n'),
                    sTheirs = Pattern(50 * 1024 + 3, 't');
  m_dir.Write("share/live.bin", sOld);
  int fd = open(Mnt("live.bin").c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(ReadThrough(fd, sOld.size()));
  m_proxy.Refuse(EFaultRefuse::kAcceptAndClose);
  m_proxy.CutAll(EFaultCut::kReset);
  ASSERT_TRUE(WriteAll(fd, sNew, 0));
  EXPECT_NE(Bounded([&] { return ErrnoOf(fsync(fd)); }, 120, [&] { Abort(); }), 0);
  m_dir.Write("share/live.bin", sTheirs);
  ASSERT_TRUE(m_proxy.Normal());
  // Sending now meets the changed copy: never a silent mix of versions.
  const int nSync = Bounded([&] { return ErrnoOf(fsync(fd)); }, 120, [&] { Abort(); });
  EXPECT_NE(nSync, 0) << "fsync reported success, but the local data did not reach the file";
  // Writing on through this descriptor would mix the versions.
  EXPECT_FALSE(WriteAll(fd, sNew, sNew.size())) << "a write after the conflict was taken";
  close(fd);
  const std::string sServer = ReadFile(Srv("live.bin"));
  EXPECT_TRUE(sServer == sTheirs) << "the server's copy holds " << sServer.size()
                                  << " bytes, fsync gave " << nSync;
  EXPECT_TRUE(ReadFile(Mnt("live.bin")) == sTheirs) << "the mount does not show the server's copy";
  const std::vector<std::string> copies = ConflictCopies(Cache());
  ASSERT_EQ(copies.size(), 1u) << "no conflict copy in the cache folder\n" << m_mount->OutNow();
  EXPECT_EQ(ReadFile(copies[0]).substr(0, sNew.size()), sNew) << "the local data was not kept";
  EXPECT_NE(m_mount->OutNow().find("conflict"), std::string::npos)
      << "the conflict was not reported";
}

// Regression: after a restart of the server fsync and close failed with
// "SetFilePosn: invalid qztp file handle" although the server was back: the
// mount went on with the killed server's descriptor. Now the file is opened
// again on the new server, and fsync and close succeed once the data is
// there.
TEST_F(Faults, FsyncAndCloseAfterAServerRestartSendTheDataAndSucceed) {
  int fd = open(Mnt("again.bin").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string sFirst = Pattern(100 * 1024, 'f'), sSecond = Pattern(150 * 1024 + 3, 's');
  ASSERT_TRUE(WriteAll(fd, sFirst, 0));
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  m_server.Kill();
  // Written once the server is gone, so that nothing can send it before
  // the restart: write-behind is free to send data written earlier.
  ASSERT_TRUE(WriteAll(fd, sSecond, sFirst.size()));
  EXPECT_NE(fsync(fd), 0) << "fsync reported success with the server gone";
  StartServer();
  EXPECT_EQ(ErrText(ErrnoOf(fsync(fd))), "ok") << m_mount->OutNow();
  EXPECT_EQ(ErrText(ErrnoOf(close(fd))), "ok") << m_mount->OutNow();
  EXPECT_TRUE(ReadFile(Srv("again.bin")) == sFirst + sSecond)
      << "the server holds " << ReadFile(Srv("again.bin")).size() << " bytes\n"
      << m_mount->OutNow();
}

}  // namespace
