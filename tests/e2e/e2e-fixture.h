// e2e-fixture.h: what the end-to-end tests share: a child process with a
// bounded wait, a tool run to its end, a tree read into a map, and a
// fixture that starts the server daemon on a temporary profile with a
// "nomed:" user and mounts it as root through the mount tool, optionally
// through a fault proxy, and optionally a second time with a cache folder
// of its own (a second client of the same server). Without /dev/fuse or
// root rights every test is skipped with a message; a mount is never left
// behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/child-process.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/temp-dir.h"

namespace zemo::e2e {

using test::CChild;


// Runs a tool to its end (at most 60 seconds); its exit code and output.
int RunTool(const std::vector<std::string>& args, std::string* psOut = nullptr,
            const std::string& sDir = "");

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& sPath);

// What a tree holds, by path relative to its root: "d" for a folder,
// "l:<target>" for a symbolic link, "f:<bytes>" for a file, "?" for
// anything else. Modes, owners and times are left out.
using TTreeMap = std::map<std::string, std::string>;
TTreeMap TreeOf(const std::string& sRoot);
// The first difference between two trees, named by path and described
// briefly ("" when they are equal).
std::string TreeDiff(const TTreeMap& a, const TTreeMap& b, const char* pszA = "a",
                     const char* pszB = "b");

// A server daemon with the user "alice" serving `Share()`, mounted on `Mnt()`.
// A derived fixture sets `m_bProxy` in its constructor to mount through
// `m_proxy` (started in front of the server's port before the mount), and
// `m_nReconnectSeconds` for a short reconnect window of the mounts.
class CRemoteMount : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the server daemon; after a restart it listens on the port it
  // had (the profile keeps it), so mounts and the proxy reach it again.
  void StartServer();
  // Starts the mount tool and waits until the volume is there.
  void Mount();
  // Stops the mount tool with SIGTERM; true when it ended cleanly.
  bool Unmount();
  // The second client: its own mount folder (`Mnt2`) and cache folder,
  // straight to the server's port.
  void MountSecond();
  bool UnmountSecond();
  // Starts `child` as the mount tool for `sMnt` with the cache folder
  // `sCache`, connecting to `nPort`; true once the volume is there.
  bool StartMountTool(CChild& child, const std::string& sMnt, const std::string& sCache, int nPort);
  // SIGKILL to the first mount tool: its volume stays behind, stale.
  void KillMountTool();

  // The user's folder "share" is the first level of the mounted computer.
  std::string Mnt(const std::string& s = "") const { return m_sMnt + "/share/" + s; }
  std::string Mnt2(const std::string& s = "") const { return m_sMnt2 + "/share/" + s; }
  std::string Srv(const std::string& s = "") const { return m_sShare + "/" + s; }
  std::string Tmp(const std::string& s) const { return m_dir.File(s); }
  // The cache folder of the first mount.
  std::string Cache() const { return m_dir.File("cache"); }

  zemo::test::CTempDir m_dir;
  std::string m_sProfile, m_sShare, m_sMnt, m_sMnt2;
  std::vector<std::string> m_env;
  CChild m_server;
  std::unique_ptr<CChild> m_mount, m_mount2;
  int m_nPort = 0;
  bool m_bProxy = false;
  int m_nReconnectSeconds = 0;  // the mount tool's reconnect window; 0: its default
  zemo::test::CFaultProxy m_proxy;
};

}  // namespace zemo::e2e
