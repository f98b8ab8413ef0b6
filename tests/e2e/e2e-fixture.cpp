// e2e-fixture.cpp: the child processes, the tree snapshots and the
// mounted server of the end-to-end tests.
#include "tests/e2e/e2e-fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testsupport/peer-process.h"

namespace zemo::e2e {

namespace {

void WriteSettings(const std::string& sPath, const std::string& s) {
  std::ofstream f(sPath, std::ios::binary);
  f << s;
}

// Adds the entries below sRoot/sRel to `t`, recursing into folders with keys relative to sRoot,
// such as "d0/d2/a". The root itself gets no entry.
void AddTree(const std::string& sRoot, const std::string& sRel, TTreeMap& t) {
  DIR* d = opendir((sRel.empty() ? sRoot : sRoot + "/" + sRel).c_str());
  // A folder that cannot be opened adds nothing, so below the root it looks like an empty one:
  // just its "d".
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string sName = e->d_name;
    if (sName == "." || sName == "..") continue;
    const std::string sChild = sRel.empty() ? sName : sRel + "/" + sName;
    const std::string sPath = sRoot + "/" + sChild;
    struct stat st;
    // lstat, not stat: a link is recorded as itself and never followed, so a link to a parent
    // folder cannot cause endless recursion and a dangling one is still listed.
    if (lstat(sPath.c_str(), &st) != 0) {
      // The error text becomes the entry's value, so a broken entry shows up in TreeDiff instead
      // of vanishing.
      t[sChild] = "? lstat: " + std::string(strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
      t[sChild] = "d";
      AddTree(sRoot, sChild, t);
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t n = readlink(sPath.c_str(), buf, sizeof buf);
      // readlink adds no terminating zero, so the length comes from its result; a failure gives a
      // bare "l:".
      t[sChild] = "l:" + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      t[sChild] = "f:" + ReadFile(sPath);
    } else {
      t[sChild] = "?";
    }
  }
  closedir(d);
}

// A short description of an entry: its kind, and a file's size.
std::string Brief(const std::string& s) {
  // The two bytes of the "f:" prefix are not content: "f:hello" becomes "file of 5 bytes".
  if (s.compare(0, 2, "f:") == 0) return "file of " + std::to_string(s.size() - 2) + " bytes";
  return s;
}

}  // namespace

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  // An unreadable file and an empty one both end as "" here.
  ss << f.rdbuf();
  return ss.str();
}

TTreeMap TreeOf(const std::string& sRoot) {
  TTreeMap t;
  AddTree(sRoot, "", t);
  return t;
}

std::string TreeDiff(const TTreeMap& a, const TTreeMap& b, const char* pszA, const char* pszB) {
  // This pass finds paths missing from `b` and differing values, in the map's sorted order; paths
  // found only in `b` are reported only when it finds nothing.
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end()) return k + ": only in " + pszA + " (" + Brief(v) + ")";
    if (it->second == v) continue;
    std::string s =
        k + ": " + pszA + " has " + Brief(v) + ", " + pszB + " has " + Brief(it->second);
    if (v.compare(0, 2, "f:") == 0 && it->second.compare(0, 2, "f:") == 0) {
      size_t i = 0;
      while (i < v.size() && i < it->second.size() && v[i] == it->second[i]) i++;
      // `i` also counted the "f:" prefix: "f:abc" against "f:abd" stops at 4 and reports byte 2.
      // When one file is the start of the other, this is the shorter one's length.
      s += "; first difference at byte " + std::to_string(i - 2);
    }
    return s;
  }
  for (const auto& [k, v] : b)
    if (a.find(k) == a.end()) return k + ": only in " + pszB + " (" + Brief(v) + ")";
  return "";
}

int RunTool(const std::vector<std::string>& args, std::string* psOut, const std::string& sDir) {
  CChild c;
  // -1 means the tool did not start; `psOut` is then left as it was.
  if (!c.Start(args, {}, "", sDir)) return -1;
  int n = c.Wait(60);
  if (psOut) *psOut = c.Out();
  return n;
}

void CRemoteMount::SetUp() {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing: no FUSE mounts here";
  if (geteuid() != 0) GTEST_SKIP() << "mount(2) needs root";
  m_sProfile = m_dir.File("profile");
  m_sShare = m_dir.File("share");
  m_sMnt = m_dir.File("mnt");
  m_sMnt2 = m_dir.File("mnt2");
  for (const char* p : {"profile", "share", "res", "mnt", "mnt2", "config", "home"})
    mkdir(m_dir.File(p).c_str(), 0700);
  std::string sOut;
  // The certificate is self-signed, so the same file serves the daemon and is the mount tool's
  // --cacert. The IP entry is needed because the mount URL names 127.0.0.1.
  ASSERT_EQ(RunTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     m_dir.File("res/zemo-server.key"), "-out", m_dir.File("res/zemo-server.crt"),
                     "-days", "2", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                    &sOut),
            0)
      << sOut;
  // A port of the kernel's choice, kept in the settings, so that a
  // restarted server comes back on it (the default port is shared by
  // every test running at the same time).
  WriteSettings(
      m_sProfile + "/settings.tix",
      "<ServerSettings>\nVersion = 1\nQztpFilePort = " + std::to_string(test::FreeLoopbackPort()) +
          "\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
  m_env = {"XDG_CONFIG_HOME=" + m_dir.File("config"), "XDG_RUNTIME_DIR=" + m_dir.Path(),
           "ZEMO_USER_HOME=" + m_sShare};
  ASSERT_TRUE(test::AddServerUser(ZEMO_SERVER_EXE, m_sProfile, m_dir.File("res"), m_env,
                                  "nomed:alice:-", "alice-pw", sOut))
      << sOut;
  StartServer();
  if (m_bProxy) {
    // Needs the port that StartServer has just read from the daemon's output.
    ASSERT_TRUE(m_proxy.Start(m_nPort));
  }
  Mount();
}

void CRemoteMount::TearDown() {
  if (m_bProxy) m_proxy.Normal();  // a mount tool stuck on a black hole could not flush
  if (m_mount) {
    // A failed Unmount keeps the child, so its output can still be printed here.
    EXPECT_TRUE(Unmount()) << m_mount->Out();
  }
  if (m_mount2) {
    EXPECT_TRUE(UnmountSecond()) << m_mount2->Out();
  }
  m_mount.reset();
  m_mount2.reset();
  // The paths are still empty when SetUp skipped the test. MNT_DETACH detaches even a busy or
  // stale mount; after a clean unmount the call just fails, and its result is ignored.
  for (const std::string* p : {&m_sMnt, &m_sMnt2})  // never leave a mount behind
    if (!p->empty()) umount2(p->c_str(), MNT_DETACH);
  // Only after the unmounts, which still need the server to flush to.
  m_server.Kill();
  m_proxy.Stop();
}

void CRemoteMount::StartServer() {
  m_server.Kill();
  // A new child starts with no output, so the searches below cannot match the previous run's port
  // line.
  m_server = CChild();
  ASSERT_TRUE(m_server.Start(
      {ZEMO_SERVER_EXE, "/profile=" + m_sProfile, "/resources=" + m_dir.File("res")}, m_env));
  ASSERT_TRUE(m_server.WaitFor("(TLS and plain)")) << m_server.Out();
  size_t n = m_server.Out().find("File server at 127.0.0.1:");
  ASSERT_NE(n, std::string::npos) << m_server.Out();
  // 25 is the length of the text searched for above; atoi stops at the first character after the
  // digits.
  const int nPort = std::atoi(m_server.Out().c_str() + n + 25);
  ASSERT_GT(nPort, 0);
  // 0 means first start. Later the port must stay the same, since running mounts and the proxy
  // were given the old number.
  if (m_nPort != 0) {
    ASSERT_EQ(nPort, m_nPort) << "the restarted server took another port";
  }
  m_nPort = nPort;
}

bool CRemoteMount::StartMountTool(CChild& child, const std::string& sMnt, const std::string& sCache,
                                  int nPort) {
  std::vector<std::string> args = {ZEMO_TEST_MOUNT_EXE, "--cacert",
                                   m_dir.File("res/zemo-server.crt"), "--cache", sCache};
  if (m_nReconnectSeconds > 0) {
    args.push_back("--reconnect");
    args.push_back(std::to_string(m_nReconnectSeconds));
  }
  for (const std::string& s :
       {"qztps://127.0.0.1:" + std::to_string(nPort) + "/", std::string("alice"), sMnt})
    args.push_back(s);
  // The password goes through the environment, not the command line. On false the child keeps its
  // output for the caller's message.
  return child.Start(args, {"ZEMO_MOUNT_PASSWORD=alice-pw", "HOME=" + m_dir.File("home")}) &&
         child.WaitFor("mounted " + sMnt, 120);
}

void CRemoteMount::Mount() {
  m_mount = std::make_unique<CChild>();
  ASSERT_TRUE(StartMountTool(*m_mount, m_sMnt, Cache(), m_bProxy ? m_proxy.Port() : m_nPort))
      << m_mount->Out();
}

bool CRemoteMount::Unmount() {
  // Nothing mounted counts as success, so a test may unmount by itself before TearDown.
  if (!m_mount) return true;
  int n = m_mount->Stop();
  if (n != 0) return false;
  m_mount.reset();
  return true;
}

void CRemoteMount::MountSecond() {
  m_mount2 = std::make_unique<CChild>();
  // Bypasses the proxy even with `m_bProxy` set, so injected faults reach only the first client.
  ASSERT_TRUE(StartMountTool(*m_mount2, m_sMnt2, m_dir.File("cache2"), m_nPort)) << m_mount2->Out();
}

bool CRemoteMount::UnmountSecond() {
  if (!m_mount2) return true;
  int n = m_mount2->Stop();
  if (n != 0) return false;
  m_mount2.reset();
  return true;
}

void CRemoteMount::KillMountTool() {
  if (m_mount) m_mount->Kill();
  // With no child left, TearDown skips the clean unmount and its umount2 removes the stale volume.
  m_mount.reset();
}

}  // namespace zemo::e2e
