// mounter-protocol-test.cpp: the request loop and the dispatcher spoken
// to directly over a packet socket in place of the kernel: requests before
// INIT, the INIT answer, opcodes without a handler, requests that need no
// answer, an unsupported protocol version and DESTROY.
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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
    m_pFs = std::make_unique<zemo::test::CLocalMounterFs>(m_back.Path());
    m_loop = std::thread([this] {
      TavTermErr err;
      CStr sErr;
      m_bOk = m_pFs->runOnDevice(m_sv[1], "proto", err, sErr);
      m_sErr = sErr.GetRawString();
    });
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

}  // namespace
