// mounter-units-test.cpp: the mounter's pieces without a mount: the reply
// records of the data channel over a pipe, the error-kind mapping, the
// error text helper and the command runner.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "mounter/mounter-data-channel.h"
#include "mounter/mounter-driver.h"
#include "mounter/mounter-fs.h"
#include "mounter/mounter-services.h"
#include "mounter/tests/mounter-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::RunTool;

// The length is passed along, so a zero byte inside the string does not cut the copy short.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A channel whose "device" is a pipe: the test reads what it writes.
class DataChannelTest : public ::testing::Test {
 protected:
  // The write end goes to the channel and the read end stays with the test, so TearDown closes
  // just `m_fds[0]`.
  void SetUp() override {
    ASSERT_EQ(pipe2(m_fds, O_CLOEXEC), 0);
    m_channel.attach(m_fds[1]);
    memset(&m_req, 0, sizeof m_req);
    // Eight different bytes, so a reply that cut or reordered the number would not compare equal.
    m_req.unique = 0x1122334455667788ull;
  }
  void TearDown() override { close(m_fds[0]); }
  // Takes what one `read` returns, up to 256 bytes, and empties the pipe by that much. With the
  // pipe empty and its write end open it blocks, so call it after a write or set O_NONBLOCK first.
  // End of file and errors both give an empty string.
  std::string Written() {
    char buf[256];
    ssize_t n = read(m_fds[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, n) : std::string();
  }
  int m_fds[2];
  CDataChannel m_channel;
  fuse_in_header m_req;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(DataChannelTest, RepliesAreOneRecordAndMarkTheRequest) {
  struct Case {
    const char* label;
    int nErrno;
    size_t nPayload;
  } cases[] = {{"plain success", 0, 0}, {"error", ENOENT, 0}, {"empty listing", 0, 0}};
  for (const Case& c : cases) {
    // The mark is cleared before each send; otherwise the 1 left by the previous case would
    // satisfy the check below.
    setTicketProcessed(&m_req, 0);
    ASSERT_TRUE(m_channel.sendErr(&m_req, c.nErrno, m_err, m_sErr)) << c.label;
    std::string s = Written();
    ASSERT_EQ(s.size(), sizeof(fuse_out_header) + c.nPayload) << c.label;
    fuse_out_header out;
    memcpy(&out, s.data(), sizeof out);
    // `len` counts the header too: a reply without payload says 16, not 0.
    EXPECT_EQ(out.len, s.size()) << c.label;
    // The FUSE protocol carries errors negated: ENOENT (2) travels as -2, and success stays 0.
    EXPECT_EQ(out.error, -c.nErrno) << c.label;
    EXPECT_EQ(out.unique, m_req.unique) << c.label;
    EXPECT_EQ(ticketProcessed(&m_req), 1u) << c.label;
  }
  setTicketProcessed(&m_req, 0);
  ASSERT_TRUE(m_channel.sendBuf(&m_req, "abc", 3, m_err, m_sErr));
  // The header takes 16 bytes (4 for `len`, 4 for `error`, 8 for `unique`), so the payload of this
  // 19-byte record starts at offset 16.
  EXPECT_EQ(Written().substr(16), "abc");
  // A null buffer is accepted with length 0 and still yields a header, which a waiting request
  // needs as its answer.
  ASSERT_TRUE(m_channel.sendBuf(&m_req, nullptr, 0, m_err, m_sErr));
  EXPECT_EQ(Written().size(), 16u);
}

TEST_F(DataChannelTest, InterruptedAnswersEintrAndEofWritesNothing) {
  // The answer is addressed by number alone, without a request header, which is why the mark of
  // `m_req` is still 0 below.
  ASSERT_TRUE(m_channel.sendInterrupted(77, m_err, m_sErr));
  std::string s = Written();
  fuse_out_header out;
  ASSERT_EQ(s.size(), sizeof out);
  memcpy(&out, s.data(), sizeof out);
  EXPECT_EQ(out.error, -EINTR);
  EXPECT_EQ(out.unique, 77u);
  EXPECT_EQ(ticketProcessed(&m_req), 0u);
  // Marks the request as processed although no record is written.
  ASSERT_TRUE(m_channel.sendEof(&m_req));
  EXPECT_EQ(ticketProcessed(&m_req), 1u);
  // The write end is still open, so a blocking read of the empty pipe would hang here. Now it
  // fails at once and `Written` returns an empty string.
  fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(Written(), "");
}

TEST_F(DataChannelTest, AShortRequestIsRefusedWithItsSize) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  CDataChannel reader;
  reader.attach(fds[0]);
  char buf[64] = {0};
  // One byte less than the 40 of a `fuse_in_header`, the smallest request there can be.
  ASSERT_EQ(write(fds[1], buf, 39), 39);
  ssize_t n = 0;
  EXPECT_FALSE(reader.receive(buf, sizeof buf, n, m_err, m_sErr));
  EXPECT_EQ(n, -1);
  EXPECT_NE(S(m_sErr).find("command should be at least size 40, but received size 39"),
            std::string::npos)
      << S(m_sErr);
  // The refused 39 bytes must have been consumed: had they stayed in the pipe, this read would
  // fill the 64-byte buffer instead of returning 40.
  ASSERT_EQ(write(fds[1], buf, 40), 40);
  EXPECT_TRUE(reader.receive(buf, sizeof buf, n, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(n, 40);
  close(fds[1]);
}

// The wait for a request used select, whose fd_set holds descriptors
// below FD_SETSIZE (1024) only: a device descriptor above it was written
// past the set. A request on descriptor 1500 is received.
TEST_F(DataChannelTest, ADescriptorAboveTheSelectLimitIsReceivedFrom) {
  constexpr int kHighFd = 1500;
  struct rlimit lim = {};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &lim));
  const struct rlimit saved = lim;
  // The limit is one more than the highest descriptor allowed, so 1500 needs a soft limit of 1501.
  // It can be raised only as far as the hard limit, hence the skip.
  if (lim.rlim_cur <= kHighFd) {
    if (lim.rlim_max <= kHighFd) GTEST_SKIP() << "cannot open descriptor " << kHighFd;
    lim.rlim_cur = kHighFd + 1;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lim));
  }
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // `dup3` picks the number directly, so there is no need to open 1500 files to reach it.
  ASSERT_EQ(kHighFd, dup3(fds[0], kHighFd, O_CLOEXEC));
  close(fds[0]);
  {
    // The inner block ends the channel's life before the writer is closed and the limit restored.
    CDataChannel reader;
    reader.attach(kHighFd);
    char buf[64] = {0};
    ssize_t n = 0;
    ASSERT_EQ(write(fds[1], buf, 39), 39);
    EXPECT_FALSE(reader.receive(buf, sizeof buf, n, m_err, m_sErr));
    EXPECT_NE(S(m_sErr).find("but received size 39, channel = 1500"), std::string::npos)
        << S(m_sErr);
    ASSERT_EQ(write(fds[1], buf, 40), 40);
    EXPECT_TRUE(reader.receive(buf, sizeof buf, n, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(n, 40);
  }
  close(fds[1]);
  // The limit belongs to the whole process, so it is put back for the tests that run after this
  // one.
  setrlimit(RLIMIT_NOFILE, &saved);
}

// Kind 0 matters most: mapped to 0 it would reach the kernel as success, so it must become -EIO.
// Kinds with a closer errno keep it, such as 20 giving -EEXIST.
TEST(MounterErrorsTest, EveryFailureKindIsAnErrorNeverSuccess) {
  struct Case {
    int nKind;
    int nWant;
  } cases[] = {{0, -EIO},      {6, -EIO},        {7, -EACCES},    {10, -ENOSPC}, {17, -ENOENT},
               {20, -EEXIST},  {21, -ENOTEMPTY}, {25, -EIO},      {26, -EIO},    {1000, -EIO},
               {4, -ENOTCONN}, {12, -ENOTCONN},  {15, -ETIMEDOUT}};
  for (const Case& c : cases) {
    TavTermErr err;
    err = static_cast<TavErrType>(c.nKind);
    EXPECT_EQ(CMounterFileSystem::QzToUnixErrorCode(err), c.nWant) << "kind " << c.nKind;
  }
}

TEST(MounterServicesTest, LocalErrorCarriesTheSystemText) {
  TavTermErr err;
  CStr sErr;
  // The result is false even though formatting worked, so a failing function can return this call
  // directly. The caller's text comes first, then the system's text and number for the errno.
  EXPECT_FALSE(formatLocalError(err, sErr, ENOENT, "x %d", 5));
  EXPECT_EQ(S(sErr), "x 5: No such file or directory (error 2)");
  EXPECT_TRUE(err == TavTErr_Failure);
}

TEST(MounterServicesTest, RunCommandCollectsOutputWhileTheCommandRuns) {
  TAV::CTavArray<CStr> args;
  CStr sOut, sErr;
  TavTermErr err;
  // More than a pipe holds: the runner reads while it waits.
  args.Add("/usr/bin/head");
  // A pipe holds 64 KiB by default on Linux, so a runner that waited for the exit before reading
  // would leave `head` blocked on its write forever.
  args.Add("-c");
  args.Add("300000");
  args.Add("/dev/zero");
  ASSERT_TRUE(run_command(args, sOut, err, sErr)) << S(sErr);
  EXPECT_EQ(sOut.GetLength(), 300000);
  // Line ends are turned into ";" and " "; one argument stays one word.
  TAV::CTavArray<CStr> args2;
  args2.Add("/usr/bin/printf");
  // The compiler has already turned the escapes into real line ends: each "\n" becomes ";" and
  // "\r" becomes " ", so "b\r\n" comes out as "b ;".
  args2.Add("a\nb\r\n%s");
  args2.Add("c; rm -rf /nonexistent");
  ASSERT_TRUE(run_command(args2, sOut, err, sErr)) << S(sErr);
  EXPECT_EQ(S(sOut), "a;b ;c; rm -rf /nonexistent");
  // Exit status 1 with no output is still a run to the end.
  TAV::CTavArray<CStr> args3;
  args3.Add("/bin/false");
  EXPECT_TRUE(run_command(args3, sOut, err, sErr)) << S(sErr);
  // `sOut` still held the text of the previous run, so an empty result shows that each run
  // replaces it.
  EXPECT_TRUE(sOut.IsEmpty());
  TAV::CTavArray<CStr> args4;
  args4.Add("/nonexistent/program");
  EXPECT_FALSE(run_command(args4, sOut, err, sErr));
  EXPECT_NE(S(sErr).find("cannot start"), std::string::npos) << S(sErr);
}

TEST(MounterServicesTest, ProcessNameAndAddresses) {
  EXPECT_EQ(S(process_name_with_pid(static_cast<uint32_t>(getpid()))).substr(0, 7), "zemo_mo");
  // Far above the highest process id Linux hands out (4194304 at most), so no process can have it.
  EXPECT_EQ(S(process_name_with_pid(0x7FFFFFF0)), "(unknown)");
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  EXPECT_EQ(S(sockAddrToAddress(reinterpret_cast<sockaddr*>(&a))), "127.0.0.1");
  CStr sName, sErr;
  TavTermErr err;
  ASSERT_TRUE(network_interface_with_addr(reinterpret_cast<sockaddr*>(&a), sName, err, sErr))
      << S(sErr);
  EXPECT_EQ(S(sName), "lo");
  TAV::CTavList<CStr> fds;
  opened_fds(fds);
  // Standard input, output and error are open at least.
  EXPECT_GE(fds.GetCount(), 3u);
}

TEST(MounterServicesTest, LowPriorityProcessesAreFoundByTheirWholeName) {
  zemo::test::CTempDir dir;
  // Case is ignored, but a longer or shorter name does not match. The last accepted one differs
  // from the thumbnailer only after byte 15, where the kernel's copy ends, so it is taken as well.
  struct Case {
    const char* name;
    bool bAdded;
  } cases[] = {{"Nautilus", true},
               {"nautilus2", false},
               {"tumblerd", true},
               // The kernel keeps 15 bytes of the name: "gdk-pixbuf-thum".
               {"gdk-pixbuf-thumbnailer", true},
               {"gdk-pixbuf-thumbnail-other", true},
               {"gdk-pixbuf", false}};
  for (const Case& c : cases) {
    const std::string sExe = dir.File(c.name);
    // The kernel takes the process name from the executed file, so a copy of `sleep` under the
    // wanted name is enough.
    ASSERT_EQ(RunTool({"/bin/cp", "/bin/sleep", sExe}), 0);
    // The pipe's write end closes on exec: its end of file tells that the
    // child carries the new name.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      execl(sExe.c_str(), c.name, "30", static_cast<char*>(nullptr));
      // After a failed exec the child must leave without running the test program's exit handlers
      // or flushing its copied buffers.
      _exit(127);
    }
    // The parent's own copy has to go first, or the read below would never see the end of file.
    close(fds[1]);
    char ch;
    EXPECT_EQ(read(fds[0], &ch, 1), 0);
    close(fds[0]);
    TAV::CTavMap<uint32_t, int> pids;
    low_priority_pids(pids);
    EXPECT_EQ(pids.Lookup(static_cast<uint32_t>(pid)) != nullptr, c.bAdded) << c.name;
    // Killed and reaped in each round, so no sleeper or zombie is left for the next case.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST(MounterDriverTest, AFolderWithOnlyADsStoreCountsAsEmpty) {
  zemo::test::CTempDir dir;
  ASSERT_EQ(mkdir(dir.File("a").c_str(), 0755), 0);
  dir.Write("a/.DS_Store", "finder");
  ASSERT_EQ(mkdir(dir.File("b").c_str(), 0755), 0);
  dir.Write("b/.DS_Store", "finder");
  dir.Write("b/real.txt", "keep");
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(DeleteFolderWithDSStore(dir.File("a").c_str(), true, err, sErr)) << S(sErr);
  EXPECT_EQ(access(dir.File("a").c_str(), F_OK), -1);
  // `real.txt` keeps the folder from being removed, and with `true` that is a failure. With
  // `false`, below, the same folder left in place counts as success.
  EXPECT_FALSE(DeleteFolderWithDSStore(dir.File("b").c_str(), true, err, sErr));
  EXPECT_NE(S(sErr).find("can not remove dir"), std::string::npos) << S(sErr);
  EXPECT_TRUE(DeleteFolderWithDSStore(dir.File("b").c_str(), false, err, sErr));
  EXPECT_EQ(dir.Read("b/real.txt"), "keep");
}

}  // namespace
