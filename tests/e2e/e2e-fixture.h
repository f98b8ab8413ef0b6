// e2e-fixture.h: what the end-to-end tests share: a child process with a
// bounded wait, a tool run to its end, and a fixture that starts the
// server daemon on a temporary profile with a "nomed:" user and mounts it
// as root through the mount tool. Without /dev/fuse or root rights every
// test is skipped with a message; a mount is never left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/temp-dir.h"

namespace zemo::e2e {

// A child process with its output and error on one pipe; every wait is
// bounded, and the destructor kills what still runs.
class CChild {
 public:
  ~CChild() { Kill(); }
  // Starts `args` (program path first) in `sDir` (when given) with `env`
  // added to the environment and `sStdin` on its input.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& sStdin = "", const std::string& sDir = "");
  // Reads output until it holds `sText` (true), the child ends, or time runs out.
  bool WaitFor(const std::string& sText, int nSeconds = 60);
  // Waits at most `nSeconds` for the end; the exit code (-signal when
  // killed by one, -1000 when it had to be killed).
  int Wait(int nSeconds = 60);
  // SIGTERM, then `Wait`.
  int Stop(int nSeconds = 60);
  void Kill();
  pid_t Pid() const { return m_pid; }
  const std::string& Out() const { return m_sOut; }

 private:
  bool ReadSome(int nTimeoutMs);
  pid_t m_pid = -1;
  int m_fdOut = -1;
  std::string m_sOut;
};

// Runs a tool to its end (at most 60 seconds); its exit code and output.
int RunTool(const std::vector<std::string>& args, std::string* psOut = nullptr,
            const std::string& sDir = "");

// A server daemon with the user "alice" serving `Share()`, mounted on `Mnt()`.
class CRemoteMount : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void StartServer();
  // Starts the mount tool and waits until the volume is there.
  void Mount();
  // Stops the mount tool with SIGTERM; true when it ended cleanly.
  bool Unmount();

  // The user's folder "share" is the first level of the mounted computer.
  std::string Mnt(const std::string& s = "") const { return m_sMnt + "/share/" + s; }
  std::string Srv(const std::string& s = "") const { return m_sShare + "/" + s; }
  std::string Tmp(const std::string& s) const { return m_dir.File(s); }

  zemo::test::CTempDir m_dir;
  std::string m_sProfile, m_sShare, m_sMnt;
  std::vector<std::string> m_env;
  CChild m_server;
  std::unique_ptr<CChild> m_mount;
  int m_nPort = 0;
};

}  // namespace zemo::e2e
