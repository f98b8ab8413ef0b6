// bench-peers.cpp: the shared set-up of the network benchmarks
// (bench-peers.h): temporary folder, sparse file, page-cache warm-up,
// peer program check, dropped log lines, our server's tree and the helper
// file server.
#include "bench/bench-peers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "fileserver/qz-main-server.h"
#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "backends/local/local-fs-registry.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/net/tav-tls-server-params.h"
#include "testsupport/peer-process.h"

namespace zemo::bench {

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxPeer;
using zemo::test::HaveProgram;
using zemo::test::RunToEnd;

// The path is set only after mkdtemp succeeded, so an empty one means there is no folder to
// remove.
CTempDir::~CTempDir() {
  if (!m_sPath.empty()) RunToEnd({"/bin/rm", "-rf", m_sPath});
}

// mkdtemp replaces the six X's in place, so it needs a writable string of its own; the member
// takes the result only on success.
bool CTempDir::Make(const char* pszPrefix) {
  std::string sTemplate = std::string("/tmp/") + pszPrefix + "-XXXXXX";
  if (!mkdtemp(sTemplate.data())) return false;
  m_sPath = sTemplate;
  return true;
}

// Without O_TRUNC an existing file keeps its data up to `nSize`; ftruncate cuts a longer one and
// extends a shorter one with a hole. Only opening and sizing decide the result.
bool MakeSparseFile(const std::string& sPath, int64_t nSize) {
  const int fd = open(sPath.c_str(), O_CREAT | O_WRONLY, 0644);
  const bool bSparse = fd >= 0 && ftruncate(fd, nSize) == 0;
  // Dated a minute back, as a file read long after it was written is: a
  // cache fetches a version of just now anew at its next open.
  const struct timespec times[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  if (fd >= 0) futimens(fd, times);
  if (fd >= 0) close(fd);
  return bSparse;
}

std::vector<uint8_t> PseudoRandomBytes(size_t nBytes) {
  std::vector<uint8_t> out(nBytes);
  // The seed must not be zero: shifts and XORs would keep a zero state at zero, and every byte
  // would be 0.
  uint32_t x = 2463534242u;
  for (uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

bool WriteDifferingBlocks(const std::string& sPath, int64_t nSize, std::vector<uint8_t> block) {
  const int fd = open(sPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  // An empty block would make the divisions below divide by zero. The file has already been
  // created or emptied by then.
  if (fd < 0 || block.empty()) {
    if (fd >= 0) close(fd);
    return false;
  }
  const int64_t nBlock = static_cast<int64_t>(block.size());
  bool bOk = true;
  for (int64_t n = 0; bOk && n < nSize; n += nBlock) {
    // Changes add up, since `block` is this function's own copy. With 4 bytes, the flipped ones
    // are 1000, 1100, 1110, 1111, then 0111, 0011, 0001, 0000, and the ninth block equals the
    // first. So blocks differ for up to twice as many blocks as a block has bytes: 8 GiB for 64
    // KiB blocks.
    block[static_cast<size_t>((n / nBlock) % nBlock)] ^= 1;
    bOk = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  }
  // `close` stands first so that it runs after a failed write too; its own error also makes the
  // result false.
  return close(fd) == 0 && bOk;
}

long ProcStatusKiB(const std::string& sStatusFile, const char* pszField) {
  std::ifstream in(sStatusFile);
  std::string sLine;
  // The colon makes the whole field name match, not just the start of a longer one. For "VmRSS:
  // 5120 kB", atol skips the blanks and stops at the unit, giving 5120.
  const std::string sField = std::string(pszField) + ":";
  while (std::getline(in, sLine))
    if (sLine.compare(0, sField.size(), sField) == 0)
      return std::atol(sLine.c_str() + sField.size());
  return -1;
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
  // `Start` sets the port as its last step, so a nonzero port also marks a tree that is running
  // and must be stopped.
  if (m_nPort != 0) m_root.StopWaitAll("benchmark end", 0);
}

bool CServerTree::Start(TavHttpAcceptServer* pServer, const char* pszName, std::string& sProblem) {
  m_root.m_progress.m_pfnLog = &DropLog;
  m_root.AddServer(pServer);
  TavTermErr err;
  CStr sErr;
  uint16_t nPort = 0;
  // The order matters: the system-assigned port can be read only once the server is bound, and a
  // failure skips the remaining steps.
  if (!m_root.BindAll(err, sErr) || !m_root.GetAssignedPort(pszName, nPort, err, sErr) ||
      !m_root.StartAll(err, sErr)) {
    sProblem = std::string("cannot start our server: ") + sErr.GetRawString();
    return false;
  }
  m_nPort = nPort;
  return true;
}

int FileServerHelperMain(int argc, char** argv) {
  if (argc != 3) return 2;
  const CStr sDir = argv[0];
  TavTermErr err;
  CStr sErr;
  QzServAccount account;
  account.UserID = kBenchUser;
  account.ComputerId = "bench-server";
  account.HomeFolder = sDir + "/home";
  account.SetPwd(kBenchPwd);
  static TavSSLserverParams s_tls;
  static TavServerTreeRoot s_root;
  s_root.m_progress.m_pfnLog = &DropLog;
  auto* pServer = new QzMainHttpAcceptServer("SecServer");
  pServer->m_nPort = 0;
  pServer->m_bSysAssignedPort = true;
  pServer->m_pSSLParams = &s_tls;
  uint16_t nPort = 0;
  bool bOk = g_server.InitFolders(sDir + "/profile", err, sErr) &&
             QzLocalFileSysInit(sDir + "/profile", nullptr, err, sErr) &&
             g_server.AddUser(account, sErr) &&
             OpenSSL_SecureServerInit(s_tls, false, argv[1], argv[2], "", "", nullptr, err, sErr);
  // From `AddServer` on the tree owns the server, so only the branch that never reached it deletes
  // the object.
  if (bOk) {
    s_root.AddServer(pServer);
    bOk = s_root.BindAll(err, sErr) && s_root.GetAssignedPort("SecServer", nPort, err, sErr) &&
          s_root.StartAll(err, sErr);
  } else {
    delete pServer;
  }
  if (!bOk) {
    std::printf("error=%s\n", sErr.GetRawString());
    std::fflush(stdout);
    return 1;
  }
  std::printf("port=%d\n", nPort);
  // Output to a pipe is buffered, and the loop below never returns to flush it; without this the
  // parent would wait for a port line that never arrives.
  std::fflush(stdout);
  for (;;) pause();  // SIGTERM from the benchmark ends the process
}

bool StartFileServerHelper(zemo::test::CPeerProcess& proc, const char* pszFlag,
                           const std::string& sDir, const std::string& sCert,
                           const std::string& sKey, int& nPort, std::string& sProblem) {
  if (!proc.StartPiped({"/proc/self/exe", pszFlag, sDir, sCert, sKey}) || !proc.WaitFor("port=")) {
    sProblem = "cannot start our file server: " + proc.Output();
    return false;
  }
  // The 5 skips the characters of "port=", so "port=43210" gives 43210.
  nPort = std::atoi(proc.Output().c_str() + proc.Output().find("port=") + 5);
  return true;
}

}  // namespace zemo::bench
