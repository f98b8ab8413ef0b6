// tls-test-support.cpp: certificates by the `openssl` command line, free
// ports and child-process peers for the TLS tests.
#include "portable/net/tests/tls-test-support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zemo::test {

bool RunQuiet(const std::string& sCommand) {
  const std::string sLine = sCommand + " >/dev/null 2>&1";
  return std::system(sLine.c_str()) == 0;
}

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string KeyOption(bool bP256) {
  return bP256 ? "-newkey ec -pkeyopt ec_paramgen_curve:P-256" : "-newkey rsa:2048";
}

}  // namespace

CTlsCerts::CTlsCerts() { m_bOk = MakeRoot("ca", "Zemo Test Root"); }

bool CTlsCerts::MakeRoot(const std::string& sName, const std::string& sCN) {
  return RunQuiet("openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj " + Quote("/CN=" + sCN) +
                  " -addext basicConstraints=critical,CA:TRUE" +
                  " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
                  Quote(Path(sName + ".key")) + " -out " + Quote(Path(sName + ".pem")));
}

bool CTlsCerts::MakeLeaf(const std::string& sName, const std::string& sCN, const std::string& sSan,
                         bool bP256, int nDays) {
  const std::string sKey = Path(sName + ".key"), sCsr = Path(sName + ".csr");
  if (!RunQuiet("openssl req " + KeyOption(bP256) + " -nodes -subj " + Quote("/CN=" + sCN) +
                " -keyout " + Quote(sKey) + " -out " + Quote(sCsr)))
    return false;
  return MakeLeafOf("ca", sName, sCN, sSan, nDays);
}

bool CTlsCerts::MakeLeafOf(const std::string& sRoot, const std::string& sName,
                           const std::string& sCN, const std::string& sSan, int nDays) {
  const std::string sKey = Path(sName + ".key"), sCsr = Path(sName + ".csr");
  if (access(sCsr.c_str(), F_OK) != 0 &&
      !RunQuiet("openssl req -newkey rsa:2048 -nodes -subj " + Quote("/CN=" + sCN) + " -keyout " +
                Quote(sKey) + " -out " + Quote(sCsr)))
    return false;
  std::string sExt = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\n";
  if (!sSan.empty()) sExt += "subjectAltName=" + sSan + "\n";
  m_dir.Write(sName + ".ext", sExt);
  return RunQuiet("openssl x509 -req -in " + Quote(sCsr) + " -CA " + Quote(Path(sRoot + ".pem")) +
                  " -CAkey " + Quote(Path(sRoot + ".key")) + " -CAcreateserial -days " +
                  std::to_string(nDays) + " -extfile " + Quote(Path(sName + ".ext")) + " -out " +
                  Quote(Path(sName + ".pem")));
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLen = sizeof(addr);
  int nPort = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0)
    nPort = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return nPort;
}

CPeerProcess::~CPeerProcess() { Stop(); }

bool CPeerProcess::Start(const std::vector<std::string>& arrArgs, bool bStdinPipe) {
  int aOut[2], aIn[2] = {-1, -1};
  if (pipe(aOut) != 0) return false;
  if (bStdinPipe && pipe(aIn) != 0) return false;
  // Everything the child needs is made before the fork: a child of a
  // threaded process must not allocate.
  std::vector<char*> argv;
  for (const std::string& s : arrArgs) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    const int fdNull = open("/dev/null", O_RDONLY);
    dup2(bStdinPipe ? aIn[0] : fdNull, 0);
    dup2(aOut[1], 1);
    dup2(aOut[1], 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(aOut[1]);
  m_fdOut = aOut[0];
  if (bStdinPipe) {
    close(aIn[0]);
    m_fdIn = aIn[1];
  }
  return m_pid > 0;
}

bool CPeerProcess::WaitFor(const std::string& sText) {
  for (;;) {
    const size_t nEol = m_sPending.find('\n');
    if (nEol != std::string::npos) {
      const std::string sLine = m_sPending.substr(0, nEol + 1);
      m_sPending.erase(0, nEol + 1);
      m_sOut += sLine;
      if (sLine.find(sText) != std::string::npos) return true;
      continue;
    }
    char ach[4096];
    const ssize_t n = m_fdOut < 0 ? 0 : read(m_fdOut, ach, sizeof(ach));
    if (n <= 0) {
      m_sOut += m_sPending;
      m_sPending.clear();
      return false;
    }
    m_sPending.append(ach, static_cast<size_t>(n));
  }
}

void CPeerProcess::ReadRest() { WaitFor(std::string(1, '\0')); }

bool CPeerProcess::WriteStdin(const std::string& sData) {
  return m_fdIn >= 0 &&
         write(m_fdIn, sData.data(), sData.size()) == static_cast<ssize_t>(sData.size());
}

void CPeerProcess::CloseStdin() {
  if (m_fdIn >= 0) close(m_fdIn);
  m_fdIn = -1;
}

void CPeerProcess::Stop() {
  CloseStdin();
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  m_pid = -1;
  if (m_fdOut >= 0) close(m_fdOut);
  m_fdOut = -1;
}

}  // namespace zemo::test
