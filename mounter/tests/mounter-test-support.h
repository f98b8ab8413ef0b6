// mounter-test-support.h: what the mounter's tests share: running a tool
// as a process with a bounded wait, and a fixture that mounts a backing
// folder through `CLocalMounterFs` on a fresh mount folder and never
// leaves a mount behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "mounter/tests/local-mounter-fs.h"
#include "portable/sys/tav-run-program.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

// Runs `args` (program path first) for at most 30 seconds; its exit status
// (-1 when it did not end normally) and its output.
inline int RunTool(const std::vector<std::string>& args, std::string* psOut = nullptr) {
  TAV::CTavArray<TAV::CStringT<char>> argv;
  for (const std::string& s : args) argv.Add(TAV::CStringT<char>(s.c_str()));
  TavRunOptions opts;
  opts.nLimitSec = 30;
  int nStatus = -1;
  TAV::CStringT<char> sOut, sErr;
  TavTermErr err;
  if (!TavRunProgram(argv, opts, nStatus, &sOut, err, sErr)) {
    if (psOut) *psOut = sErr.GetRawString();
    return -1;
  }
  if (psOut) *psOut = std::string(sOut.GetRawString(), sOut.GetLength());
  return nStatus;
}

// Mounts a fresh backing folder on "<temp>/mnt" as root through mount(2).
// Skips without /dev/fuse or root rights.
template <class TFs = CLocalMounterFs>
class CMountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing: no FUSE mounts here";
    if (geteuid() != 0) GTEST_SKIP() << "mount(2) needs root; the user mount has its own test";
    m_sMnt = m_parent.File("mnt");
    m_pFs = std::make_unique<TFs>(m_back.Path());
    std::string sWhy;
    ASSERT_TRUE(m_pFs->Start(m_sMnt, sWhy)) << sWhy;
  }
  void TearDown() override {
    if (m_pFs) {
      EXPECT_TRUE(m_pFs->Stop()) << m_pFs->RunError();
      m_pFs.reset();
    }
    if (!m_sMnt.empty()) umount2(m_sMnt.c_str(), MNT_DETACH);  // never leave a mount behind
  }
  std::string Mnt(const std::string& sName) const { return m_sMnt + "/" + sName; }

  CTempDir m_back, m_parent;
  std::string m_sMnt;
  std::unique_ptr<TFs> m_pFs;
};

}  // namespace zemo::test
