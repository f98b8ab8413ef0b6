// mounter-top-record-test.cpp: the mounted computer's top (its own record
// and its listing) found while mounting, and before an idle spell, is
// answered from the cache while it is fresh. A remote computer is mounted
// for real (remote-mount-fixture.h) through the fault proxy, which counts
// what goes to the server; the kernel is made to ask the top again (statx
// with AT_STATX_FORCE_SYNC, as after its one-second attribute timeout; a
// listing; a look-up of the share), and nothing reaches the server: right
// after the mount, whose probe is gone before any worker comes (once the
// workers' connections kept warm are open), and after the workers went
// idle and left their fronts (their connections stay warm). Reads of the
// share still see the server's files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>

#include "mounter/tests/remote-mount-fixture.h"
#include "testsupport/fault-proxy.h"

namespace {

using zemo::test::CFaultProxy;
using zemo::test::CFaultProxyCounts;
using zemo::test::EFaultDir;
using zemo::test::ReadAll;
using zemo::test::RemoteMount;

class TopRecord : public RemoteMount {
 protected:
  int64_t ToServer() { return m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToServer)]; }
  // The kernel's questions about the top, past its own caches: the top's
  // attributes, its listing, the share's attributes (a look-up in the top).
  void AskTop(struct statx& st, std::set<std::string>& names) {
    ASSERT_EQ(statx(AT_FDCWD, m_sMnt.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.stx_mode));
    names.clear();
    DIR* d = opendir(m_sMnt.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
    struct statx share {};
    ASSERT_EQ(statx(AT_FDCWD, (m_sMnt + "/share").c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS,
                    &share),
              0);
    EXPECT_TRUE(S_ISDIR(share.stx_mode));
  }

  CFaultProxy m_proxy;
};

TEST_F(TopRecord, TheTopAskedAgainAfterMountingAndAfterAnIdleSpellSendsNothing) {
  m_bMountVerbose = true;
  ASSERT_NO_FATAL_FAILURE(MountThrough(m_proxy));
  // The workers' connections are made in the background after the mount:
  // what they send is not the top's.
  ASSERT_TRUE(m_mount->WaitFor("Connections kept warm: 16", 60)) << m_mount->Out();
  struct statx first {};
  struct statx again {};
  std::set<std::string> names;
  // The first question is answered with what the mount found.
  ASSERT_NO_FATAL_FAILURE(AskTop(first, names));
  EXPECT_EQ(names.count("share"), 1u);
  int64_t nBefore = ToServer();
  for (int i = 0; i < 2; ++i) {
    ASSERT_NO_FATAL_FAILURE(AskTop(again, names));
    EXPECT_EQ(again.stx_mtime.tv_sec, first.stx_mtime.tv_sec);
    EXPECT_EQ(names.count("share"), 1u);
  }
  EXPECT_EQ(ToServer(), nBefore) << "the top was fetched again after the mount";
  // A read through a worker, which then goes idle and ends, its front freed
  // and its connection kept warm.
  EXPECT_EQ(ReadAll(Mnt("hello.txt")), "hello from the share\n");
  ASSERT_TRUE(m_mount->WaitFor("An idle worker ended", 60)) << m_mount->Out();
  nBefore = ToServer();
  ASSERT_NO_FATAL_FAILURE(AskTop(again, names));
  EXPECT_EQ(again.stx_mtime.tv_sec, first.stx_mtime.tv_sec);
  EXPECT_EQ(names.count("share"), 1u);
  EXPECT_EQ(ToServer(), nBefore) << "the top was fetched again after the idle spell";
  // The share below it is still the server's.
  EXPECT_EQ(ReadAll(Mnt("hello.txt")), "hello from the share\n");
  EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
  m_mount.reset();
}

}  // namespace
