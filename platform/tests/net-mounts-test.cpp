// Network share mounts: share URLs split, mount folders made privately, AFP
// and unsafe credentials refused, and a real mount.cifs against smbd where
// the kernel has a CIFS client (a bad password then gives kind 7).
#include "platform/zm-net-mounts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "portable/files/tav-path.h"
#include "testsupport/env-scope.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::CEnvVarScope;
using zemo::test::CPeerProcess;
using zemo::test::CTempDir;

namespace {

std::string U8(const CStrW& s) { return QzPathUnicodeToUtf8(s).GetRawString(); }
CStrW U16(const std::string& s) { return QzPathUtf8ToUnicode(s.c_str()); }

// The kernel lists each registered filesystem as an optional "nodev", a tab and the name, so
// searching with the tab matches only where a name starts. A CIFS module that is not loaded yet is
// not listed and counts as absent.
bool KernelHasCifs() {
  std::ifstream in("/proc/filesystems");
  std::string s;
  while (std::getline(in, s))
    if (s.find("\tcifs") != std::string::npos || s.find("\tsmb3") != std::string::npos) return true;
  return false;
}

// The server part takes the scheme, host, port and first path segment, and the rest is the path. A
// URL that ends at the share gives an empty path, while a bare host gives "/", so callers can tell
// the two apart.
TEST(NetMounts, ShareUrlsSplitIntoServerAndPath) {
  const struct {
    const char* pszUrl;
    const char* pszServer;
    const char* pszPath;
  } good[] = {
      {"smb://host/share/dir/file", "smb://host/share", "/dir/file"},
      {"smb://host/share", "smb://host/share", ""},
      {"smb://host", "smb://host", "/"},
      {"smb://host:4455/share/a", "smb://host:4455/share", "/a"},
  };
  for (const auto& c : good) {
    CStrW sServer, sPath;
    ASSERT_TRUE(CrackUNCUrl(U16(c.pszUrl), sServer, sPath)) << c.pszUrl;
    EXPECT_EQ(U8(sServer), c.pszServer) << c.pszUrl;
    EXPECT_EQ(U8(sPath), c.pszPath) << c.pszUrl;
  }
  // These lack a scheme, a host and a scheme name in turn. sServer starts as "kept" to show that a
  // refused URL leaves the caller's server string as it was.
  for (const char* pszBad : {"host/share", "smb://", "://host/share"}) {
    CStrW sServer = u"kept", sPath;
    EXPECT_FALSE(CrackUNCUrl(U16(pszBad), sServer, sPath)) << pszBad;
    EXPECT_EQ(U8(sServer), "kept") << pszBad;
  }
}

TEST(NetMounts, MountFoldersArePrivateAndUnique) {
  CTempDir root;
  const CStr sA = tavGenerateMountPoint(true, U16(root.Path()));
  const CStr sB = tavGenerateMountPoint(true, U16(root.Path()));
  EXPECT_NE(sA, sB);
  const std::string s = sA.GetRawString();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(s.rfind(root.Path() + "/tav-mp.", 0), 0u) << s;
  // The length is the root, 1 for the slash, 7 for "tav-mp." and 10 for the part that makes the
  // name unique.
  EXPECT_EQ(s.size(), root.Path().size() + 1 + 7 + 10);
  struct stat st {};
  ASSERT_EQ(stat(s.c_str(), &st), 0);
  // Only the owner may list or enter the folder; group and others get no bits at all.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The cleanup must also remove folders on which nothing was ever mounted, as both are here.
  EXPECT_TRUE(cleanupSilentShares(U16(root.Path())));
  EXPECT_TRUE(root.Names().empty());
}

TEST(NetMounts, RefusedBeforeAnythingRuns) {
  CTempDir root;
  const struct {
    const char* pszLabel;
    const char* pszUrl;
    const char* pszUser;
    const char* pszError;
  } cases[] = {
      {"AFP", "afp://host/share", "ann", "AFP shares cannot be mounted on this system"},
      {"no share", "smb://host", "ann", "not an SMB share URL: smb://host"},
      {"option-like host", "smb://-o/share", "ann", "not an SMB share URL: smb://-o/share"},
      {"line break", "smb://host/share", "ann\npassword=x", "a user name or password holds a line break"},
  };
  // Each row must give its exact message and the general failure code. In the last row the user
  // name carries a second line shaped like a password entry, and the call refuses it for the line
  // break alone. The empty root after the loop shows that no row left a mount folder behind.
  for (const auto& c : cases) {
    CStrW sMount;
    CStr sErr;
    TavTermErr err;
    EXPECT_FALSE(mountServerSilent(U16(c.pszUrl), U16(c.pszUser), u"pw", U16(root.Path()), false,
                                   nullptr, sMount, sErr, err))
        << c.pszLabel;
    EXPECT_STREQ(sErr.GetRawString(), c.pszError) << c.pszLabel;
    EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
  }
  EXPECT_TRUE(root.Names().empty());
}

TEST(NetMounts, AKernelWithoutCifsFailsCleanly) {
  if (KernelHasCifs()) GTEST_SKIP() << "the kernel has a CIFS client";
  if (access("/sbin/mount.cifs", X_OK) != 0) GTEST_SKIP() << "mount.cifs (cifs-utils) missing";
  if (geteuid() != 0) GTEST_SKIP() << "mount.cifs mounts as root only";
  // Two folders keep the leftovers apart: root receives the mount folder, and tmp, named by
  // TMPDIR, receives temporary files. Each is checked for emptiness on its own.
  CTempDir root, tmp;
  CEnvVarScope env;
  env.Set("TMPDIR", tmp.Path().c_str());
  CStrW sMount;
  CStr sErr;
  TavTermErr err;
  EXPECT_FALSE(mountServerSilent(u"smb://127.0.0.1:1/share", u"ann", u"secret", U16(root.Path()),
                                 false, nullptr, sMount, sErr, err));
  EXPECT_EQ(err, TavTErr_Failure) << sErr.GetRawString();
  EXPECT_NE(std::string(sErr.GetRawString()).find("no CIFS client"), std::string::npos)
      << sErr.GetRawString();
  EXPECT_TRUE(root.Names().empty());  // the mount folder went
  EXPECT_TRUE(tmp.Names().empty());   // and so did the credentials
}

// smbd on a kernel-chosen port with one user, in a folder of its own.
class CSmbd {
 public:
  // The steps depend on each other: the folders and smb.conf must exist before pdbedit, which
  // finds the password database through that file, and the user must exist before a client logs
  // on. On failure sWhy holds the reason, which the caller shows as its skip text.
  bool Start(const CTempDir& dir, std::string& sWhy) {
    if (access("/usr/sbin/smbd", X_OK) != 0 || access("/usr/bin/pdbedit", X_OK) != 0) {
      sWhy = "smbd (samba) missing";
      return false;
    }
    // Samba's databases, locks and sockets go here through smb.conf, so the run does not use the
    // machine's own Samba state.
    for (const char* psz : {"share", "private", "lock", "state", "cache", "pid", "ncalrpc"})
      mkdir(dir.File(psz).c_str(), 0755);
    m_nPort = zemo::test::FreeLoopbackPort();
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // pdbedit and smbd read it.
    std::ofstream(dir.File("smb.conf"))
        << "[global]\nsmb ports = " << m_nPort << "\ninterfaces = lo\nbind interfaces only = yes\n"
        << "private dir = " << dir.File("private") << "\nlock directory = " << dir.File("lock")
        << "\nstate directory = " << dir.File("state") << "\ncache directory = "
        << dir.File("cache") << "\npid directory = " << dir.File("pid")
        << "\nlog file = " << dir.File("log.smbd") << "\npassdb backend = tdbsam\n"
        << "ncalrpc dir = " << dir.File("ncalrpc") << "\n"
        << "[share]\npath = " << dir.File("share") << "\nread only = no\n";
    std::ofstream(dir.File("share/hello.txt")) << "hello\n";
    // The Unix user root gets the SMB password "right".
    const std::string sCmd = "printf 'right\\nright\\n' | /usr/bin/pdbedit -s " +
                             dir.File("smb.conf") + " -a -u root -t >/dev/null 2>&1";
    // With -t pdbedit reads the new password and its repeat from standard input, hence "right"
    // twice in the printf.
    if (system(sCmd.c_str()) != 0) {
      sWhy = "pdbedit could not add the test user";
      return false;
    }
    // The peer gets a copy, so m_nPort keeps the number written to smb.conf whatever Start does
    // with its argument.
    int nPort = m_nPort;
    // In the foreground smbd stays the very process that was started instead of detaching from it.
    if (!m_peer.Start({"/usr/sbin/smbd", "--foreground", "-s",
                       dir.File("smb.conf")},
                      nPort)) {
      sWhy = "smbd did not start";
      return false;
    }
    return true;
  }
  // This is 0 until Start has picked a port.
  int Port() const { return m_nPort; }

 private:
  int m_nPort = 0;
  CPeerProcess m_peer;
};

TEST(NetMounts, MountAndUnmountAShareOfSmbd) {
  if (!KernelHasCifs()) GTEST_SKIP() << "the kernel has no CIFS client: no share can be mounted";
  if (geteuid() != 0) GTEST_SKIP() << "mount.cifs mounts as root only";
  // Locals are destroyed in reverse order, so smbd goes before the folders its configuration
  // names.
  CTempDir dir, root;
  CSmbd smbd;
  std::string sWhy;
  if (!smbd.Start(dir, sWhy)) GTEST_SKIP() << sWhy;
  const CStrW sServer = U16("smb://127.0.0.1:" + std::to_string(smbd.Port()) + "/share");
  CStrW sMount;
  CStr sErr;
  TavTermErr err;
  // The wrong password comes first, while nothing is mounted for this server. Access denied must
  // be told apart from the general failure, and a folder left by this attempt would show in the
  // last check of root.
  EXPECT_FALSE(mountServerSilent(sServer, u"root", u"wrong", U16(root.Path()), false, nullptr,
                                 sMount, sErr, err));
  EXPECT_EQ(err, TavTErr_AccessDenied) << sErr.GetRawString();
  ASSERT_TRUE(mountServerSilent(sServer, u"root", u"right", U16(root.Path()), false, nullptr,
                                sMount, sErr, err))
      << sErr.GetRawString();
  // The file was written straight into the shared folder, so reading it below the mount point
  // shows that the share itself is mounted there.
  std::ifstream in(U8(sMount) + "/hello.txt");
  std::string sLine;
  std::getline(in, sLine);
  EXPECT_EQ(sLine, "hello");
  EXPECT_EQ(U8(mountPointForServer(sServer)), U8(sMount));
  // After the unmount neither the list of mount points for this server nor the folder under root
  // may remain.
  EXPECT_TRUE(unmountServerSilent(sServer, true));
  EXPECT_TRUE(allMPForServer(sServer, nullptr, false).empty());
  EXPECT_TRUE(root.Names().empty());
}

}  // namespace
