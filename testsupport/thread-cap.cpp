// thread-cap.cpp: the pids cgroup that caps a process's threads; see
// thread-cap.h.
#include "testsupport/thread-cap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace zemo::test {

namespace {

// The hierarchies to try: cgroup v1's pids controller, then the v2 root.
struct CHierarchy {
  const char* pszBase;
  bool bV1;
};
constexpr CHierarchy kHierarchies[] = {{"/sys/fs/cgroup/pids", true}, {"/sys/fs/cgroup", false}};

// The cgroup of `pid` in the hierarchy ("" when it has none there).
std::string CgroupOf(pid_t pid, bool bV1) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  for (std::string sLine; std::getline(in, sLine);) {
    const size_t a = sLine.find(':'), b = sLine.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string sControllers = sLine.substr(a + 1, b - a - 1);
    if (bV1 ? sControllers == "pids" : sControllers.empty()) return sLine.substr(b + 1);
  }
  return "";
}

std::string ReadWord(const std::string& sPath) {
  std::string s;
  std::ifstream(sPath) >> s;
  return s;
}

}  // namespace

bool CThreadCap::Put(const std::string& sFile, const std::string& sValue) const {
  std::ofstream out(m_sDir + "/" + sFile);
  out << sValue;
  out.flush();
  return out.good();
}

bool CThreadCap::Cap(pid_t pid) {
  if (!m_sDir.empty()) return false;
  for (const CHierarchy& h : kHierarchies) {
    const std::string sHome = CgroupOf(pid, h.bV1);
    if (sHome.empty()) continue;
    m_sDir = std::string(h.pszBase) + "/zemo-threadcap-" + std::to_string(pid);
    if (mkdir(m_sDir.c_str(), 0755) != 0) {
      m_sDir.clear();
      continue;
    }
    m_pid = pid;
    m_sHome = std::string(h.pszBase) + sHome;
    // Join unlimited first: the count is only known once every thread of
    // the process has moved.
    if (Put("pids.max", "max") && Put("cgroup.procs", std::to_string(pid))) {
      const std::string sNow = ReadWord(m_sDir + "/pids.current");
      if (!sNow.empty() && Put("pids.max", sNow)) return true;
    }
    Lift();
  }
  return false;
}

void CThreadCap::Lift() {
  if (m_sDir.empty()) return;
  Put("pids.max", "max");
  std::ofstream(m_sHome + "/cgroup.procs") << m_pid;
  rmdir(m_sDir.c_str());
  m_sDir.clear();
  m_pid = -1;
}

}  // namespace zemo::test
