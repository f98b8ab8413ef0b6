// mounter-protocol-test.cpp: the request loop and the dispatcher spoken
// to directly over a packet socket in place of the kernel: requests before
// INIT, the INIT answer, opcodes without a handler, requests that need no
// answer, an unsupported protocol version and DESTROY; the kernel's page
// cache of a file kept across opens only while the file is unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "mounter/tests/local-mounter-fs.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

class MounterProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_sv), 0);
    m_pFs = MakeFs();
    m_loop = std::thread([this] {
      TavTermErr err;
      CStr sErr;
      m_bOk = m_pFs->runOnDevice(m_sv[1], "proto", err, sErr);
      m_sErr = sErr.GetRawString();
    });
  }
  virtual std::unique_ptr<zemo::test::CLocalMounterFs> MakeFs() {
    return std::make_unique<zemo::test::CLocalMounterFs>(m_back.Path());
  }
  void TearDown() override {
    close(m_sv[0]);  // the loop then fails its next read and ends
    if (m_loop.joinable()) m_loop.join();
  }
  // Sends one request with `body`; returns its unique id.
  uint64_t Send(uint32_t nOpcode, const std::string& body, uint64_t nNode = FUSE_ROOT_ID) {
    fuse_in_header h = {};
    h.len = static_cast<uint32_t>(sizeof h + body.size());
    h.opcode = nOpcode;
    h.unique = ++m_nUnique;
    h.nodeid = nNode;
    std::string s(reinterpret_cast<const char*>(&h), sizeof h);
    s += body;
    EXPECT_EQ(write(m_sv[0], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    return h.unique;
  }
  // The next reply (waiting at most 5 seconds); empty when none came.
  std::string Reply() {
    struct pollfd p = {m_sv[0], POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return std::string();
    char buf[4096];
    ssize_t n = read(m_sv[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, n) : std::string();
  }
  static fuse_out_header Header(const std::string& s) {
    fuse_out_header h = {};
    memcpy(&h, s.data(), std::min(s.size(), sizeof h));
    return h;
  }
  std::string Init(uint32_t nMinor, uint32_t nFlags) {
    fuse_init_in in = {};
    in.major = 7;
    in.minor = nMinor;
    in.max_readahead = 131072;
    in.flags = nFlags;
    return std::string(reinterpret_cast<const char*>(&in), sizeof in);
  }

  zemo::test::CTempDir m_back;
  int m_sv[2];
  std::unique_ptr<zemo::test::CLocalMounterFs> m_pFs;
  std::thread m_loop;
  bool m_bOk = false;
  std::string m_sErr;
  uint64_t m_nUnique = 0;
};

TEST_F(MounterProtocolTest, InitIsAnsweredWithOurVersionAndTheFlagsWeSupport) {
  uint64_t n = Send(FUSE_GETATTR, std::string(16, '\0'));
  fuse_out_header h = Header(Reply());
  EXPECT_EQ(h.unique, n);
  EXPECT_EQ(h.error, -EACCES);  // before INIT
  n = Send(FUSE_INIT, Init(38, FUSE_ASYNC_READ | FUSE_BIG_WRITES | FUSE_MAX_PAGES |
                                   FUSE_WRITEBACK_CACHE | FUSE_POSIX_ACL));
  std::string s = Reply();
  ASSERT_EQ(s.size(), sizeof(fuse_out_header) + sizeof(fuse_init_out));
  fuse_init_out out;
  memcpy(&out, s.data() + sizeof(fuse_out_header), sizeof out);
  EXPECT_EQ(Header(s).unique, n);
  EXPECT_EQ(out.major, 7u);
  EXPECT_EQ(out.minor, kMounterProtoMinor);
  EXPECT_EQ(out.flags, static_cast<uint32_t>(FUSE_ASYNC_READ | FUSE_BIG_WRITES | FUSE_MAX_PAGES));
  EXPECT_EQ(out.max_write, kMounterMaxWrite);
  EXPECT_EQ(out.max_pages, kMounterMaxWrite / 4096);
  n = Send(FUSE_DESTROY, "");
  EXPECT_EQ(Header(Reply()).error, 0);
  m_loop.join();
  EXPECT_TRUE(m_bOk) << m_sErr;
}

TEST_F(MounterProtocolTest, AnOlderKernelGetsTheOldInitRecordAndATooOldOneIsRefused) {
  Send(FUSE_INIT, Init(22, FUSE_ASYNC_READ));
  std::string s = Reply();
  EXPECT_EQ(s.size(), sizeof(fuse_out_header) + FUSE_COMPAT_22_INIT_OUT_SIZE);
  Send(FUSE_DESTROY, "");
  Reply();
  m_loop.join();
  // A second volume whose kernel speaks 7.18.
  close(m_sv[0]);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_sv), 0);
  m_pFs = std::make_unique<zemo::test::CLocalMounterFs>(m_back.Path());
  m_loop = std::thread([this] {
    TavTermErr err;
    CStr sErr;
    m_bOk = m_pFs->runOnDevice(m_sv[1], "proto", err, sErr);
    m_sErr = sErr.GetRawString();
  });
  Send(FUSE_INIT, Init(18, 0));
  EXPECT_EQ(Header(Reply()).error, -EPROTO);
  m_loop.join();
  EXPECT_FALSE(m_bOk);
  EXPECT_NE(m_sErr.find("7.18 is not supported"), std::string::npos) << m_sErr;
}

TEST_F(MounterProtocolTest, OpcodesWithoutAHandlerAnswerEnosysAndForgetsAnswerNothing) {
  Send(FUSE_INIT, Init(31, 0));
  Reply();
  struct Case {
    const char* label;
    uint32_t nOpcode;
  } cases[] = {{"opcode 0", 0},
               {"19", 19},
               {"CREATE", FUSE_CREATE},
               {"ACCESS", FUSE_ACCESS},
               {"RENAME2", 45},
               {"LINK", FUSE_LINK},
               {"63", 63},
               {"64", 64},
               {"huge", 4096}};
  for (const Case& c : cases) {
    uint64_t n = Send(c.nOpcode, std::string(64, '\0'));
    fuse_out_header h = Header(Reply());
    EXPECT_EQ(h.unique, n) << c.label;
    EXPECT_EQ(h.error, -ENOSYS) << c.label;
  }
  // FORGET and BATCH_FORGET of unknown nodes and an INTERRUPT of a request
  // we no longer hold are answered by nothing; the next reply is STATFS's.
  fuse_forget_in forget = {3};
  Send(FUSE_FORGET, std::string(reinterpret_cast<const char*>(&forget), sizeof forget), 777);
  std::string batch(sizeof(fuse_batch_forget_in) + sizeof(fuse_forget_one), '\0');
  fuse_batch_forget_in bin = {1, 0};
  fuse_forget_one one = {778, 2};
  memcpy(&batch[0], &bin, sizeof bin);
  memcpy(&batch[sizeof bin], &one, sizeof one);
  Send(FUSE_BATCH_FORGET, batch);
  fuse_interrupt_in intr = {12345};
  Send(FUSE_INTERRUPT, std::string(reinterpret_cast<const char*>(&intr), sizeof intr));
  uint64_t n = Send(FUSE_STATFS, "");
  std::string s = Reply();
  EXPECT_EQ(Header(s).unique, n);
  EXPECT_EQ(Header(s).error, 0);
  EXPECT_EQ(s.size(), sizeof(fuse_out_header) + sizeof(fuse_statfs_out));
  // A GETATTR of a node id the table never gave out is answered, not lost.
  n = Send(FUSE_GETATTR, std::string(16, '\0'), 999);
  EXPECT_EQ(Header(Reply()).error, -ESTALE);
  // A LOOKUP of a missing name.
  n = Send(FUSE_LOOKUP, std::string("nothing\0", 8));
  EXPECT_EQ(Header(Reply()).error, -ENOENT);
}

// Regression: the queue of a request on an open file was chosen by the
// handle at the start of its body before any length was checked, so a
// body shorter than the handle was read past its end. Each is answered
// EINVAL by its handler.
TEST_F(MounterProtocolTest, RequestsOnOpenFilesWithoutRoomForTheHandleAreRefused) {
  Send(FUSE_INIT, Init(31, 0));
  Reply();
  struct Case {
    const char* label;
    uint32_t nOpcode;
    size_t nBody;
  } cases[] = {{"SETATTR, no body", FUSE_SETATTR, 0},
               {"SETATTR, cut before its handle", FUSE_SETATTR, 12},
               {"SETATTR, one byte short", FUSE_SETATTR, sizeof(fuse_setattr_in) - 1},
               {"READ, no body", FUSE_READ, 0},
               {"READ, half a handle", FUSE_READ, 4},
               {"WRITE, no body", FUSE_WRITE, 0},
               {"RELEASE, no body", FUSE_RELEASE, 0},
               {"FLUSH, seven bytes", FUSE_FLUSH, 7},
               {"FSYNC, no body", FUSE_FSYNC, 0}};
  for (const Case& c : cases) {
    uint64_t n = Send(c.nOpcode, std::string(c.nBody, '\0'));
    fuse_out_header h = Header(Reply());
    EXPECT_EQ(h.unique, n) << c.label;
    EXPECT_EQ(h.error, -EINVAL) << c.label;
  }
}

TEST_F(MounterProtocolTest, InitAsksForParallelLookupsAsyncDirectIoAndAWideReadahead) {
  Send(FUSE_INIT, Init(31, FUSE_ASYNC_READ | FUSE_PARALLEL_DIROPS | FUSE_ASYNC_DIO));
  std::string s = Reply();
  ASSERT_EQ(s.size(), sizeof(fuse_out_header) + sizeof(fuse_init_out));
  fuse_init_out out;
  memcpy(&out, s.data() + sizeof(fuse_out_header), sizeof out);
  EXPECT_EQ(out.flags,
            static_cast<uint32_t>(FUSE_ASYNC_READ | FUSE_PARALLEL_DIROPS | FUSE_ASYNC_DIO));
  // The kernel offered 128 KiB; the answer never narrows a full READ.
  EXPECT_EQ(out.max_readahead, kMounterReadahead);
}

// A volume whose request loop finds no memory while `m_bNoMemory` is set.
class CShortOfMemoryFs : public zemo::test::CLocalMounterFs {
 public:
  using CLocalMounterFs::CLocalMounterFs;
  void* allocRequestBuffer(size_t nSize) override {
    return m_bNoMemory ? nullptr : CLocalMounterFs::allocRequestBuffer(nSize);
  }
  std::atomic<bool> m_bNoMemory{false};
};

class MounterShortOfMemoryTest : public MounterProtocolTest {
 protected:
  std::unique_ptr<zemo::test::CLocalMounterFs> MakeFs() override {
    auto p = std::make_unique<CShortOfMemoryFs>(m_back.Path());
    m_pShort = p.get();
    return p;
  }
  CShortOfMemoryFs* m_pShort = nullptr;
};

// Without memory for a request, the request is answered ENOMEM (one that
// takes no answer is dropped) and the loop goes on with the next one.
TEST_F(MounterShortOfMemoryTest, ARequestWithoutMemoryIsAnsweredEnomemAndTheLoopGoesOn) {
  Send(FUSE_INIT, Init(31, 0));
  Reply();
  m_pShort->m_bNoMemory = true;
  fuse_forget_in forget = {1};
  Send(FUSE_FORGET, std::string(reinterpret_cast<const char*>(&forget), sizeof forget), 777);
  struct Case {
    const char* label;
    uint32_t nOpcode;
    std::string body;
  } cases[] = {{"GETATTR", FUSE_GETATTR, std::string(16, '\0')},
               {"LOOKUP", FUSE_LOOKUP, std::string("f\0", 2)},
               {"STATFS", FUSE_STATFS, ""},
               {"an opcode without a handler", 19, std::string(64, '\0')}};
  for (const Case& c : cases) {
    uint64_t n = Send(c.nOpcode, c.body);
    fuse_out_header h = Header(Reply());
    EXPECT_EQ(h.unique, n) << c.label << ": the reply is this request's, none was the FORGET's";
    EXPECT_EQ(h.error, -ENOMEM) << c.label;
  }
  // A WRITE of a full 1 MiB keeps the buffer it came in, and the loop
  // needs a fresh one of its own (as root the socket takes so large a
  // packet).
  const int nBig = 4 << 20;
  const bool bBig = setsockopt(m_sv[0], SOL_SOCKET, SO_SNDBUFFORCE, &nBig, sizeof nBig) == 0;
  EXPECT_TRUE(bBig || geteuid() != 0) << strerror(errno);
  if (bBig) {
    std::string write(sizeof(fuse_write_in) + kMounterMaxWrite, 'w');
    fuse_write_in in = {};
    in.size = kMounterMaxWrite;
    memcpy(&write[0], &in, sizeof in);
    uint64_t n = Send(FUSE_WRITE, write);
    fuse_out_header h = Header(Reply());
    EXPECT_EQ(h.unique, n) << "a WRITE of 1 MiB";
    EXPECT_EQ(h.error, -ENOMEM) << "a WRITE of 1 MiB";
  }
  m_pShort->m_bNoMemory = false;
  uint64_t n = Send(FUSE_STATFS, "");
  std::string s = Reply();
  EXPECT_EQ(Header(s).unique, n);
  EXPECT_EQ(Header(s).error, 0);
  EXPECT_EQ(s.size(), sizeof(fuse_out_header) + sizeof(fuse_statfs_out));
  Send(FUSE_DESTROY, "");
  EXPECT_EQ(Header(Reply()).error, 0);
  m_loop.join();
  EXPECT_TRUE(m_bOk) << m_sErr;
}

// Without memory for its own buffer the loop does not start: a failure with
// the reason, no crash.
TEST(MounterShortOfMemory, ALoopWithoutItsBufferEndsWithTheReason) {
  zemo::test::CTempDir back;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  CShortOfMemoryFs fs(back.Path());
  fs.m_bNoMemory = true;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.runOnDevice(sv[1], "proto", err, sErr));
  EXPECT_NE(std::string(sErr.GetRawString()).find("cannot allocate the request buffer"),
            std::string::npos)
      << sErr.GetRawString();
  close(sv[0]);
}

// The reply flags of one OPEN of node `nNode`; the handle is released.
class MounterOpenCacheTest : public MounterProtocolTest {
 protected:
  uint32_t OpenFlagsOf(uint64_t nNode, uint32_t nFlags) {
    fuse_open_in in = {nFlags, 0};
    uint64_t n = Send(FUSE_OPEN, std::string(reinterpret_cast<const char*>(&in), sizeof in), nNode);
    std::string s = Reply();
    EXPECT_EQ(Header(s).unique, n);
    EXPECT_EQ(Header(s).error, 0);
    if (s.size() < sizeof(fuse_out_header) + sizeof(fuse_open_out)) return ~0u;
    fuse_open_out out;
    memcpy(&out, s.data() + sizeof(fuse_out_header), sizeof out);
    fuse_release_in rel = {};
    rel.fh = out.fh;
    Send(FUSE_RELEASE, std::string(reinterpret_cast<const char*>(&rel), sizeof rel), nNode);
    EXPECT_EQ(Header(Reply()).error, 0);
    return out.open_flags;
  }
  uint64_t Lookup(const char* pszName) {
    Send(FUSE_LOOKUP, std::string(pszName, strlen(pszName) + 1));
    std::string s = Reply();
    fuse_entry_out e = {};
    if (s.size() >= sizeof(fuse_out_header) + sizeof e)
      memcpy(&e, s.data() + sizeof(fuse_out_header), sizeof e);
    return e.nodeid;
  }
};

TEST_F(MounterOpenCacheTest, ReadOnlyOpensKeepThePageCacheOnlyWhileTheFileIsUnchanged) {
  const std::string sFile = m_back.Path() + "/f";
  std::ofstream(sFile) << "first";
  Send(FUSE_INIT, Init(31, FUSE_ASYNC_READ));
  Reply();
  uint64_t nNode = Lookup("f");
  ASSERT_NE(nNode, 0u);
  const uint32_t kRead = O_RDONLY | 0x8000;  // O_LARGEFILE, as the kernel sends it
  // bCheck: the file system is asked to check the version with its
  // source, which only pays where pages could be kept (a version known).
  struct Step {
    const char* label;
    uint32_t nFlags;
    bool bChangeFirst;
    bool bKeep;
    bool bCheck;
  } steps[] = {
      {"first open: nothing cached yet", kRead, false, false, false},
      {"again, unchanged", kRead, false, true, true},
      {"for writing: never kept", O_RDWR, false, false, true},
      {"read-only with truncation: never kept", O_RDONLY | O_TRUNC, false, false, false},
      {"after a truncating open", kRead, false, false, false},
      {"changed since the last open", kRead, true, false, true},
      {"unchanged since then", kRead, false, true, true},
  };
  for (const Step& step : steps) {
    if (step.bChangeFirst) std::ofstream(sFile) << "second, longer";
    const int nChecks = m_pFs->m_nVersionChecks;
    uint32_t n = OpenFlagsOf(nNode, step.nFlags);
    EXPECT_EQ((n & FOPEN_KEEP_CACHE) != 0, step.bKeep) << step.label;
    EXPECT_EQ(m_pFs->m_nVersionChecks - nChecks, step.bCheck ? 1 : 0) << step.label;
  }
}

// A file system whose every close fails after giving the handle back, as
// the remote-computer mounter's does when the server refuses the close.
class CFailingCloseFs : public zemo::test::CLocalMounterFs {
 public:
  using CLocalMounterFs::CLocalMounterFs;
  int closeFile(uint32_t pid, void* handle, CStr& sErr) override {
    ++m_nCloses;
    CLocalMounterFs::closeFile(pid, handle, sErr);
    return -EIO;
  }
  std::atomic<int> m_nCloses{0};
};

TEST_F(MounterOpenCacheTest, AFailedReleaseIsAnsweredAndItsHandleNeverClosedAgain) {
  m_back.Write("g", "data");
  close(m_sv[0]);
  m_loop.join();
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_sv), 0);
  auto* pFs = new CFailingCloseFs(m_back.Path());
  m_pFs.reset(pFs);
  m_loop = std::thread([this] {
    TavTermErr err;
    CStr sErr;
    m_bOk = m_pFs->runOnDevice(m_sv[1], "proto", err, sErr);
  });
  Send(FUSE_INIT, Init(31, FUSE_ASYNC_READ));
  Reply();
  uint64_t nNode = Lookup("g");
  ASSERT_NE(nNode, 0u);
  fuse_open_in in = {O_RDONLY, 0};
  Send(FUSE_OPEN, std::string(reinterpret_cast<const char*>(&in), sizeof in), nNode);
  std::string s = Reply();
  ASSERT_GE(s.size(), sizeof(fuse_out_header) + sizeof(fuse_open_out));
  fuse_open_out out;
  memcpy(&out, s.data() + sizeof(fuse_out_header), sizeof out);
  fuse_release_in rel = {};
  rel.fh = out.fh;
  Send(FUSE_RELEASE, std::string(reinterpret_cast<const char*>(&rel), sizeof rel), nNode);
  EXPECT_EQ(Header(Reply()).error, -EIO);
  // The end of the volume frees the record without a second close of the
  // handle the file system gave back.
  close(m_sv[0]);
  m_loop.join();
  EXPECT_EQ(pFs->m_nCloses, 1);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_sv), 0);  // for TearDown
  m_loop = std::thread();
}

}  // namespace
