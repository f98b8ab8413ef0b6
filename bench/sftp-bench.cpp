// sftp-bench.cpp: the SFTP file system (`TavSftpFileSys`, pipelined reads
// of 32 KiB requests, 64 in flight, and writes of the server's largest
// request, 2 MiB in flight) beside OpenSSH's `sftp`
// client (its defaults: 32 KiB requests, 64 in flight), both against the
// same OpenSSH sshd and sftp-server on loopback (testsupport/sshd-peer.h,
// one sshd per connection), both logged in with the same ed25519 key.
//  - "sftp read 1 GiB": a 1 GiB file of the server read whole (ours: one
//    handle, reads of 4 MiB into memory; sftp: "get" into /dev/null);
//  - "sftp write 1 GiB": 1 GiB written as a new file on the server (ours:
//    writes of 4 MiB from memory; sftp: "put" of a local file kept in the
//    page cache).
// Times are real times; the aim is std/tav 1.5. Skips when not run as root
// or without sshd, sftp-server or sftp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backends/sftp/sftp-file-sys.h"
#include "bench/bench-peers.h"
#include "testsupport/peer-process.h"
#include "testsupport/sshd-peer.h"

namespace {

using CStr = TAV::CStringT<char>;
constexpr int64_t kSize = int64_t{1} << 30;
constexpr uint32_t kChunk = 4u << 20;

class CSftpPeers {
 public:
  static CSftpPeers& Get() {
    static CSftpPeers s;
    return s;
  }
  const std::string& Problem() const { return m_sProblem; }
  std::string F(const std::string& s) const { return m_dir.Path() + "/" + s; }
  zemo::test::CSshdPeer& Peer() { return *m_pPeer; }
  const std::vector<uint8_t>& Data() const { return m_data; }

 private:
  CSftpPeers() {
    if (!zemo::test::HaveProgram("/usr/bin/sftp")) {
      m_sProblem = "sftp is not installed (openssh-client)";
      return;
    }
    if (!m_dir.Make("zemo-sftp-bench")) {
      m_sProblem = "no temporary folder";
      return;
    }
    mkdir(F("peer").c_str(), 0700);
    m_pPeer = std::make_unique<zemo::test::CSshdPeer>(F("peer"));
    if (!m_pPeer->Start(m_sProblem)) return;
    m_data = zemo::bench::PseudoRandomBytes(kChunk);
    // every 4 MiB differs
    if (!zemo::bench::WriteDifferingBlocks(F("big.bin"), kSize, m_data))
      m_sProblem = "cannot write the 1 GiB file";
    zemo::bench::FillPageCache(F("big.bin"));
    std::ofstream(F("get.batch")) << "get " << F("big.bin") << " /dev/null\n";
    std::ofstream(F("put.batch")) << "put " << F("big.bin") << " " << F("put-std.bin") << "\n";
  }

  zemo::bench::CTempDir m_dir;
  std::unique_ptr<zemo::test::CSshdPeer> m_pPeer;
  std::vector<uint8_t> m_data;
  std::string m_sProblem;
};

bool RunSftp(CSftpPeers& p, const char* pszBatch) {
  return zemo::test::RunToEnd({"/usr/bin/sftp", "-q", "-i", p.Peer().UserKey("ed25519"), "-P",
                               std::to_string(p.Peer().Port()), "-o", "StrictHostKeyChecking=no",
                               "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-b",
                               p.F(pszBatch), "root@127.0.0.1"});
}

bool RunOurs(CSftpPeers& p, bool bWrite, std::string& sWhy) {
  TavSftpFileSys fs;
  fs.m_sshOptions.m_sKnownHostsFile = p.F("known_hosts").c_str();
  fs.m_sshOptions.m_pfnNewHostKey = [](const CStr&, int, const CStr&, const CStr&) { return true; };
  std::ifstream in(p.Peer().UserKey("ed25519"));
  std::stringstream key;
  key << in.rdbuf();
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("sftp://root@127.0.0.1:" + std::to_string(p.Peer().Port()) + "/").c_str();
  coords.conn.m_sPrivateKeyA = key.str().c_str();
  TavTermErr err;
  CStr sErr;
  CFileInfo info;
  bool bOk = fs.ConnectFS(coords, nullptr, err, sErr) &&
             fs.OpenFile(1, (bWrite ? p.F("put-tav.bin") : p.F("big.bin")).c_str(),
                         bWrite ? 64 | 1 : 0, info, err, sErr);
  std::vector<uint8_t> buf(kChunk);
  for (int64_t n = 0; bOk && n < kSize; n += kChunk) {
    if (bWrite) {
      bOk = fs.WriteBuf(1, p.Data().data(), kChunk, err, sErr);
    } else {
      uint32_t nRead = 0;
      bOk = fs.ReadBuf(1, buf.data(), kChunk, nRead, err, sErr) && nRead == kChunk;
    }
  }
  bOk = bOk && fs.CloseFile(1, err, sErr);
  if (!bOk) sWhy = std::string("ours: ") + sErr.GetRawString();
  return bOk;
}

void BM_Sftp(benchmark::State& state, bool bWrite, bool bStd) {
  CSftpPeers& p = CSftpPeers::Get();
  if (!p.Problem().empty()) return state.SkipWithError(p.Problem().c_str());
  for (auto _ : state) {
    std::string sWhy;
    if (bStd ? !RunSftp(p, bWrite ? "put.batch" : "get.batch") : !RunOurs(p, bWrite, sWhy)) {
      return state.SkipWithError(bStd ? "sftp failed" : sWhy.c_str());
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

const bool g_bRegistered = [] {
  for (bool bWrite : {false, true}) {
    for (bool bStd : {false, true}) {
      std::string sName = std::string(bWrite ? "sftp write 1 GiB" : "sftp read 1 GiB") + "/" +
                          (bStd ? "std" : "tav");
      benchmark::RegisterBenchmark(sName.c_str(),
                                   [=](benchmark::State& s) { BM_Sftp(s, bWrite, bStd); })
          ->UseRealTime()
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
