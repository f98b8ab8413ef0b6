// bench-peers.h: the set-up that several network benchmarks share: a
// temporary folder that removes itself, a sparse file maker, the page-cache
// warm-up of a file, the check that nginx and curl (and wrk) are installed,
// a log sink that drops every line, a server tree that keeps one of our
// accept servers running for the whole run, and our whole file server in a
// helper process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/tav-string.h"
#include "portable/net/tav-server-tree.h"

class TavHttpAcceptServer;

namespace zemo::test {
class CPeerProcess;
}

namespace zemo::bench {

// A folder "/tmp/<prefix>-XXXXXX" made by mkdtemp. Destroying the object
// removes the folder and all it holds (nothing when `Make` failed or was
// never called). Not copyable.
class CTempDir {
 public:
  CTempDir() = default;
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  ~CTempDir();
  // Makes the folder; false (and `Path` empty) when mkdtemp fails. Call it
  // at most once.
  bool Make(const char* pszPrefix);
  // The folder's path; empty before a successful `Make`.
  const std::string& Path() const { return m_sPath; }

 private:
  std::string m_sPath;
};

// Creates (or extends) `sPath` as a file of `nSize` bytes without writing
// them (a hole), mode 0644. False when the file cannot be opened or sized.
bool MakeSparseFile(const std::string& sPath, int64_t nSize);

// Reads `sPath` once with dd into /dev/null, so that its pages are in the
// page cache before either side's first read.
void FillPageCache(const std::string& sPath);

// `nBytes` pseudo-random bytes (xorshift32 from a fixed seed), the same on
// every run.
std::vector<uint8_t> PseudoRandomBytes(size_t nBytes);
// Writes `nSize` bytes to `sPath` (created or truncated, mode 0644):
// `block` again and again, one more byte flipped each time, so that no two
// blocks are the same. False when the file cannot be written whole.
bool WriteDifferingBlocks(const std::string& sPath, int64_t nSize, std::vector<uint8_t> block);

// A field of a /proc status file ("/proc/self/status", "/proc/<pid>/status")
// in KiB, such as "VmRSS" or "VmHWM"; -1 when the file or field is missing.
long ProcStatusKiB(const std::string& sStatusFile, const char* pszField);

// True when nginx and /usr/bin/curl are installed, and /usr/bin/wrk too
// when `bWithWrk`.
bool HaveNginxAndCurl(bool bWithWrk);

// A server-tree log sink that drops every line.
void DropLog(eLogLevel nLevel, int nStage, const TAV::CStringT<char>& sText, void* pContext);

// One of our accept servers under a tree of its own, kept for the whole
// run. The destructor stops the tree and waits for it when `Start`
// succeeded. Not copyable.
class CServerTree {
 public:
  CServerTree() = default;
  CServerTree(const CServerTree&) = delete;
  CServerTree& operator=(const CServerTree&) = delete;
  ~CServerTree();
  // Drops the tree's log lines, adds `pServer` (new'd; the tree's from
  // here on), binds it, reads the port assigned to the server named
  // `pszName` and starts it. False with "cannot start our server: <why>"
  // in `sProblem` at the first failure. Call it at most once.
  bool Start(TavHttpAcceptServer* pServer, const char* pszName, std::string& sProblem);
  // The port assigned to the server; 0 unless `Start` succeeded.
  int Port() const { return m_nPort; }

 private:
  TavServerTreeRoot m_root;
  int m_nPort = 0;
};

// The one account of the helper file server below.
constexpr const char* kBenchUser = "bench";
constexpr const char* kBenchPwd = "bench-pw";

// The body of a helper process (register it with `RegisterHelper` under a
// flag of the benchmark's own) that runs our whole file server: argv is
// the folder (its "home" holds the files, its "profile" the server's
// settings), the certificate and the key. Serves `kBenchUser` with
// `kBenchPwd` over TLS on a kernel-chosen port, prints "port=<n>" and
// serves until killed; prints "error=<text>" and returns 1 when it cannot.
int FileServerHelperMain(int argc, char** argv);

// Starts `FileServerHelperMain` in `proc` as this executable run with
// `pszFlag`, `sDir`, `sCert` and `sKey`, and reads the port it serves on
// into `nPort`. False with "cannot start our file server: <its output>" in
// `sProblem` when it does not print the port.
bool StartFileServerHelper(zemo::test::CPeerProcess& proc, const char* pszFlag,
                           const std::string& sDir, const std::string& sCert,
                           const std::string& sKey, int& nPort, std::string& sProblem);

}  // namespace zemo::bench
