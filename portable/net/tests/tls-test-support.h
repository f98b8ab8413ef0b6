// tls-test-support.h: what the TLS tests share: certificates made with the
// `openssl` command line in a temporary folder, a free loopback port, and
// an `openssl s_server` / `s_client` peer run as a child process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport/temp-dir.h"

namespace zemo::test {

// Runs a command line through /bin/sh with its output discarded; true when
// it exits with 0.
bool RunQuiet(const std::string& sCommand);

// Certificates in a temporary folder: a test root CA ("ca.pem"/"ca.key")
// and leaf certificates it signs.
class CTlsCerts {
 public:
  CTlsCerts();
  const CTempDir& Dir() const { return m_dir; }
  std::string Path(const std::string& sName) const { return m_dir.File(sName); }
  // "<name>.pem" and "<name>.key": a leaf with common name `sCN`, the
  // subject alternative names `sSan` ("DNS:a,IP:127.0.0.1"; empty: none),
  // an RSA key or (`bP256`) a P-256 key, valid for `nDays` (-1: expired).
  // False when the command line fails.
  bool MakeLeaf(const std::string& sName, const std::string& sCN, const std::string& sSan,
                bool bP256 = false, int nDays = 2);
  // A self-signed root "<name>.pem"/"<name>.key" that is not "ca".
  bool MakeRoot(const std::string& sName, const std::string& sCN);
  // A leaf signed by the root `sRoot` (made by MakeRoot).
  bool MakeLeafOf(const std::string& sRoot, const std::string& sName, const std::string& sCN,
                  const std::string& sSan, int nDays = 2);
  bool Ok() const { return m_bOk; }

 private:
  CTempDir m_dir;
  bool m_bOk = false;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0,
// read back, closed).
int FreeLoopbackPort();

// A child process with its standard output (and error) on a pipe; killed
// and reaped when destroyed.
class CPeerProcess {
 public:
  CPeerProcess() = default;
  ~CPeerProcess();
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;

  // Starts `arrArgs` (argv[0] looked up in PATH), standard input from
  // /dev/null unless `bStdinPipe`.
  bool Start(const std::vector<std::string>& arrArgs, bool bStdinPipe = false);
  // Reads output lines until one contains `sText` (true) or the output
  // ends (false). Every line read is kept in `Output()`.
  bool WaitFor(const std::string& sText);
  // Reads what is left of the output until the process closes it.
  void ReadRest();
  const std::string& Output() const { return m_sOut; }
  // Writes to the child's standard input (started with `bStdinPipe`).
  bool WriteStdin(const std::string& sData);
  void CloseStdin();
  void Stop();

 private:
  pid_t m_pid = -1;
  int m_fdOut = -1;
  int m_fdIn = -1;
  std::string m_sOut;
  std::string m_sPending;  // read but not yet a whole line
};

}  // namespace zemo::test
