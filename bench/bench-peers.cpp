// bench-peers.cpp: the shared set-up of the network benchmarks
// (bench-peers.h): temporary folder, sparse file, page-cache warm-up,
// peer program check, dropped log lines and our server's tree.
#include "bench/bench-peers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "portable/http/tav-http-connect-server.h"
#include "testsupport/peer-process.h"

namespace zemo::bench {

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxPeer;
using zemo::test::HaveProgram;
using zemo::test::RunToEnd;

CTempDir::~CTempDir() {
  if (!m_sPath.empty()) RunToEnd({"/bin/rm", "-rf", m_sPath});
}

bool CTempDir::Make(const char* pszPrefix) {
  std::string sTemplate = std::string("/tmp/") + pszPrefix + "-XXXXXX";
  if (!mkdtemp(sTemplate.data())) return false;
  m_sPath = sTemplate;
  return true;
}

bool MakeSparseFile(const std::string& sPath, int64_t nSize) {
  const int fd = open(sPath.c_str(), O_CREAT | O_WRONLY, 0644);
  const bool bSparse = fd >= 0 && ftruncate(fd, nSize) == 0;
  if (fd >= 0) close(fd);
  return bSparse;
}

void FillPageCache(const std::string& sPath) {
  RunToEnd({"/bin/dd", "if=" + sPath, "of=/dev/null", "bs=1M"});
}

bool HaveNginxAndCurl(bool bWithWrk) {
  return CNginxPeer::Installed() && HaveProgram("/usr/bin/curl") &&
         (!bWithWrk || HaveProgram("/usr/bin/wrk"));
}

void DropLog(eLogLevel, int, const CStr&, void*) {}

CServerTree::~CServerTree() {
  if (m_nPort != 0) m_root.StopWaitAll("benchmark end", 0);
}

bool CServerTree::Start(TavHttpAcceptServer* pServer, const char* pszName, std::string& sProblem) {
  m_root.m_progress.m_pfnLog = &DropLog;
  m_root.AddServer(pServer);
  TavTermErr err;
  CStr sErr;
  uint16_t nPort = 0;
  if (!m_root.BindAll(err, sErr) || !m_root.GetAssignedPort(pszName, nPort, err, sErr) ||
      !m_root.StartAll(err, sErr)) {
    sProblem = std::string("cannot start our server: ") + sErr.GetRawString();
    return false;
  }
  m_nPort = nPort;
  return true;
}

}  // namespace zemo::bench
