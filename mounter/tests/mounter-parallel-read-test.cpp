// mounter-parallel-read-test.cpp: many threads reading one descriptor of a
// remote computer mounted for real (remote-mount-fixture.h) through the
// fault proxy, which delays every request on its way to the server. The
// reads of a read-only descriptor are served by several workers at once,
// each over its own connection, so that at some moment more than one
// connection has a request on the way; every byte read is the server's;
// a close right after the reads, a rename and a new open of the file, and
// a file opened for writing keep their order; the mount tool stops
// cleanly.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mounter/tests/remote-mount-fixture.h"
#include "testsupport/fault-proxy.h"

namespace {

using zemo::test::CFaultProxy;
using zemo::test::CFaultProxyCounts;
using zemo::test::EFaultDir;
using zemo::test::ReadAll;
using zemo::test::RemoteMount;
using zemo::test::WriteAll;

constexpr int kThreads = 16;
constexpr int kBlock = 4096;
constexpr int kBlocks = 1024;  // 4 MiB
constexpr int kReadsPerThread = 4;

// The byte at `n` of the test file: every 4 KiB block differs.
char PatternAt(int64_t n) { return static_cast<char>((n / kBlock) * 31 + n % 251); }

std::string Pattern() {
  std::string s(static_cast<size_t>(kBlock) * kBlocks, 0);
  for (size_t i = 0; i < s.size(); ++i) s[i] = PatternAt(static_cast<int64_t>(i));
  return s;
}

class ParallelRead : public RemoteMount {
 protected:
  // Mounts again through the proxy, which delays each request to the
  // server; the peaks count from the first read on.
  void MountThroughProxy() {
    ASSERT_NO_FATAL_FAILURE(MountThrough(m_proxy));
    m_proxy.SetDelay(EFaultDir::kToServer, 40);
  }
  // Reads 4 KiB blocks of `fd` from `kThreads` threads at once (blocks
  // spread over the file, each thread its own); false when a read was
  // short or its bytes differ from the pattern.
  static bool ReadAtOnce(int fd) {
    std::atomic<bool> bOk{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        char buf[kBlock];
        for (int i = 0; i < kReadsPerThread; ++i) {
          const int64_t nAt = int64_t{(t * 61 + i * 257) % kBlocks} * kBlock;
          if (pread(fd, buf, kBlock, nAt) != kBlock) bOk = false;
          for (int j = 0; j < kBlock && bOk; ++j)
            if (buf[j] != PatternAt(nAt + j)) bOk = false;
        }
      });
    }
    for (auto& th : threads) th.join();
    return bOk;
  }
  void ExpectCleanStop() {
    EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
    for (const char* psz : {"cannot close", "cannot read", "cannot write", "cannot flush"})
      EXPECT_EQ(m_mount->Out().find(psz), std::string::npos) << psz << "\n" << m_mount->Out();
    m_mount.reset();
  }

  CFaultProxy m_proxy;
};

TEST_F(ParallelRead, ReadsOfOneDescriptorAreServedAtOnceAndRight) {
  WriteAll(Srv("big.bin"), Pattern());
  ASSERT_NO_FATAL_FAILURE(MountThroughProxy());
  int fd = open(Mnt("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  m_proxy.ResetPeaks();
  EXPECT_TRUE(ReadAtOnce(fd));
  // Served one after another, the reads keep one connection busy, and the
  // cache's own work (its read-ahead worker, say) may hold one more now
  // and then; served at once, they hold many.
  EXPECT_GE(m_proxy.Counts().nPeakHolding[static_cast<int>(EFaultDir::kToServer)], 4)
      << "the reads went to the server one after another";
  ASSERT_EQ(close(fd), 0);
  // The close is done before a rename that follows it, and the file is
  // read again under its new name, from fresh descriptors.
  ASSERT_EQ(rename(Mnt("big.bin").c_str(), Mnt("moved.bin").c_str()), 0) << strerror(errno);
  fd = open(Mnt("moved.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_TRUE(ReadAtOnce(fd));
  ASSERT_EQ(close(fd), 0);
  EXPECT_EQ(ReadAll(Srv("moved.bin")), Pattern());
  ExpectCleanStop();
}

// Once the mount runs, the workers' connections are open before any of
// them is needed, all at once: without a single request the volume holds
// its reference connection and one per worker (the log says when they are
// there); reads spread over many workers at the same time then find each
// worker's connection waiting (a worker that finds none says so in the log
// before it connects its own).
TEST_F(ParallelRead, WorkersFindTheirConnectionsOpenBeforeTheyNeedThem) {
  WriteAll(Srv("big.bin"), Pattern());
  m_bMountVerbose = true;
  ASSERT_NO_FATAL_FAILURE(MountThrough(m_proxy));
  ASSERT_TRUE(m_mount->WaitFor("Connections kept warm: 16", 60)) << m_mount->Out();
  EXPECT_EQ(m_proxy.Counts().nOpen, 1 + 16) << "the reference connection and one per worker";
  m_proxy.SetDelay(EFaultDir::kToServer, 40);
  int fd = open(Mnt("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  m_proxy.ResetPeaks();
  EXPECT_TRUE(ReadAtOnce(fd));
  EXPECT_GE(m_proxy.Counts().nPeakHolding[static_cast<int>(EFaultDir::kToServer)], 4)
      << "the reads went to the server one after another";
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(m_mount->Out().find("No connection kept warm"), std::string::npos) << m_mount->Out();
  ExpectCleanStop();
}

// A descriptor open for writing keeps its reads on its own worker, after
// the writes before them; a read-only descriptor of the same file read
// from many threads at the same time sees what was flushed.
TEST_F(ParallelRead, WritersKeepTheirOrderBesideParallelReaders) {
  WriteAll(Srv("rw.bin"), Pattern());
  ASSERT_NO_FATAL_FAILURE(MountThroughProxy());
  int fdReader = open(Mnt("rw.bin").c_str(), O_RDONLY);
  ASSERT_GE(fdReader, 0) << strerror(errno);
  EXPECT_TRUE(ReadAtOnce(fdReader));
  int fdWriter = open(Mnt("rw.bin").c_str(), O_RDWR);
  ASSERT_GE(fdWriter, 0) << strerror(errno);
  std::vector<std::thread> threads;
  std::atomic<bool> bOk{true};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes its own block and reads it back through the
      // same descriptor: the read must see the write.
      std::string s(kBlock, static_cast<char>('A' + t));
      const off_t nAt = static_cast<off_t>(t) * 3 * kBlock;
      char buf[kBlock];
      if (pwrite(fdWriter, s.data(), kBlock, nAt) != kBlock ||
          pread(fdWriter, buf, kBlock, nAt) != kBlock || std::string(buf, kBlock) != s)
        bOk = false;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(bOk);
  ASSERT_EQ(fsync(fdWriter), 0) << strerror(errno);
  ASSERT_EQ(close(fdWriter), 0);
  EXPECT_EQ(close(fdReader), 0);
  std::string sWant = Pattern();
  for (int t = 0; t < kThreads; ++t)
    sWant.replace(static_cast<size_t>(t) * 3 * kBlock, kBlock, std::string(kBlock, 'A' + t));
  EXPECT_EQ(ReadAll(Srv("rw.bin")), sWant);
  ExpectCleanStop();
}

}  // namespace
