// remote-mount-fixture.h: the fixture of the tests that mount a remote
// computer for real: the server daemon (`zemo-server`) runs as a process
// on a temporary profile with a "nomed:" user, the mount tool
// (`zemo-test-mount`) mounts it as root through mount(2), and the test
// checks each result in the server's folder itself. Also the small file
// helpers and a child process with bounded waits that those tests share.
// Without /dev/fuse or root rights every test is skipped with a message;
// a mount is never left behind, and the mount tool must exit 0.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/statfs.h>

#include "mounter/tests/mounter-test-support.h"
#include "mounter/zm-mounter-hooks.h"
#include "testsupport/child-process.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/temp-dir.h"
#include "testsupport/tls-trust.h"

namespace zemo::test {

inline std::string ReadAll(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteAll(const std::string& sPath, const std::string& s) {
  std::ofstream f(sPath, std::ios::binary);
  f << s;
}

inline bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

class RemoteMount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing: no FUSE mounts here";
    if (geteuid() != 0) GTEST_SKIP() << "mount(2) needs root";
    m_sProfile = m_dir.File("profile");
    m_sShare = m_dir.File("share");
    m_sMnt = m_dir.File("mnt");
    for (const char* p : {"profile", "share", "res", "mnt", "config"})
      mkdir(m_dir.File(p).c_str(), 0700);
    WriteAll(m_sShare + "/hello.txt", "hello from the share\n");
    FillShare();
    ASSERT_EQ(RunTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                       "-keyout", m_dir.File("res/zemo-server.key"), "-out",
                       m_dir.File("res/zemo-server.crt"), "-days", "2", "-subj", "/CN=localhost",
                       "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}),
              0);
    WriteAll(m_sProfile + "/settings.tix",
             "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
    m_env = {"XDG_CONFIG_HOME=" + m_dir.File("config"), "XDG_RUNTIME_DIR=" + m_dir.Path(),
             "ZEMO_USER_HOME=" + m_sShare};
    std::string sOut;
    ASSERT_TRUE(AddServerUser(ZEMO_SERVER_EXE, m_sProfile, m_dir.File("res"), m_env,
                              "nomed:alice:-", "alice-pw", sOut))
        << sOut;
    StartServer();
    if (MountsWithTool()) Mount();
  }
  // False for tests that mount in their own process.
  virtual bool MountsWithTool() const { return true; }
  // Called before the server starts: what the share holds from the start.
  virtual void FillShare() {}
  void TearDown() override {
    if (m_mount) {
      EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
    }
    m_mount.reset();
    if (!m_sMnt.empty()) umount2(m_sMnt.c_str(), MNT_DETACH);  // never leave a mount behind
    m_server.Kill();
  }
  void StartServer() {
    ASSERT_TRUE(m_server.Start(
        {ZEMO_SERVER_EXE, "/profile=" + m_sProfile, "/resources=" + m_dir.File("res")}, m_env));
    ASSERT_TRUE(m_server.WaitFor("(TLS and plain)")) << m_server.Out();
    size_t n = m_server.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(n, std::string::npos) << m_server.Out();
    m_nPort = std::atoi(m_server.Out().c_str() + n + 25);
    ASSERT_GT(m_nPort, 0);
  }
  // Mounts on `m_sMnt`, or without it on the default folder below $HOME.
  void Mount(bool bDefaultFolder = false) {
    m_mount = std::make_unique<CChild>();
    std::vector<std::string> args = {ZEMO_TEST_MOUNT_EXE, "--cacert",
                                     m_dir.File("res/zemo-server.crt"), "--cache",
                                     m_dir.File("cache")};
    args.insert(args.end(), m_mountOptions.begin(), m_mountOptions.end());
    args.push_back("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/");
    args.push_back("alice");
    if (!bDefaultFolder) args.push_back(m_sMnt);
    std::vector<std::string> env = {"ZEMO_MOUNT_PASSWORD=alice-pw", "HOME=" + m_dir.File("home")};
    if (m_bMountVerbose) env.push_back("ZEMO_MOUNT_VERBOSE=1");
    ASSERT_TRUE(m_mount->Start(args, env));
    ASSERT_TRUE(m_mount->WaitFor(bDefaultFolder ? "mounted " : "mounted " + m_sMnt, 120))
        << m_mount->Out();
  }
  // Mounts again, through `proxy` to the server (started here).
  void MountThrough(CFaultProxy& proxy) {
    ASSERT_EQ(m_mount->Stop(), 0) << m_mount->Out();
    m_mount.reset();
    ASSERT_TRUE(proxy.Start(m_nPort));
    m_nPort = proxy.Port();
    ASSERT_NO_FATAL_FAILURE(Mount());
  }
  // The user's folder "share" is the first level of the mounted computer.
  std::string Mnt(const std::string& s) const { return m_sMnt + "/share/" + s; }
  std::string Srv(const std::string& s) const { return m_sShare + "/" + s; }
  int Tool(std::initializer_list<std::string> args, std::string* psOut = nullptr) {
    return RunTool(args, psOut);
  }
  // A name in the server's folder that starts with `sPrefix`.
  bool TempNameLeft(const std::string& sPrefix) {
    DIR* d = opendir(m_sShare.c_str());
    bool bFound = false;
    while (dirent* e = d ? readdir(d) : nullptr)
      if (strncmp(e->d_name, sPrefix.c_str(), sPrefix.size()) == 0) bFound = true;
    if (d) closedir(d);
    return bFound;
  }

  CTempDir m_dir;
  std::string m_sProfile, m_sShare, m_sMnt;
  std::vector<std::string> m_env;
  std::vector<std::string> m_mountOptions;  // more options of the mount tool ("--allow-other")
  bool m_bMountVerbose = false;  // the mount tool logs its diagnostics too (ZEMO_MOUNT_VERBOSE)
  CChild m_server;
  std::unique_ptr<CChild> m_mount;
  int m_nPort = 0;
};

// Whether a FUSE volume is mounted on `sPath`.
inline bool FuseMounted(const std::string& sPath) {
  struct statfs st;
  return statfs(sPath.c_str(), &st) == 0 && st.f_type == 0x65735546;
}

// The same server for tests that mount in their own process through the
// mount points: this process trusts the server's certificate, and the
// client's options (the hook of mounter/zm-mounter-hooks.h) put the cache
// into the temporary folder.
class InProcessMount : public RemoteMount {
 protected:
  bool MountsWithTool() const override { return false; }
  void SetUp() override {
    RemoteMount::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string sWhy;
    ASSERT_TRUE(TrustCertificateFile(m_dir.File("res/zemo-server.crt").c_str(), sWhy)) << sWhy;
    CacheRoot() = m_dir.File("cache");
    g_pZmGetProgramOptions = &Options;
  }
  void TearDown() override {
    g_pZmGetProgramOptions = nullptr;
    RemoteMount::TearDown();
  }
  static std::string& CacheRoot() {
    static std::string s;
    return s;
  }
  static ZemoProgramOptions Options() {
    ZemoProgramOptions o;
    o.m_sCachePath = CacheRoot().c_str();
    return o;
  }
};

}  // namespace zemo::test
