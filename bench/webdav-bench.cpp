// webdav-bench.cpp: the WebDAV file system (`DavFileSysTavSock`) beside
// curl, both against the same Apache with mod_dav and mod_dav_fs on
// loopback (`CApachePeer`, testsupport/peer-process.h), started once per
// run, both signed in as the same user:
//  - "webdav get 1 GiB": a 1 GiB file of the server read whole (ours:
//    OpenDownload, then DownloadBuf of 1 MiB blocks into memory, as a
//    copy does; curl: `curl -s -o /dev/null`);
//  - "webdav put 1 GiB": 1 GiB written as a file on the server (ours:
//    OpenUpload, then UploadBuf of 1 MiB blocks from memory; curl: `curl
//    -T` of a local 1 GiB file kept in the page cache).
// The "webdav" rows go over plain HTTP with Digest, the "webdavs" rows
// over HTTPS (a self-signed certificate, not checked by either side) with
// Basic. Times are real times; the aim is std/tav 0.9 at least. Skips
// without apache2, htpasswd, openssl or curl.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backends/webdav/dav-file-sys.h"
#include "backends/webdav/tests/dav-apache-peer.h"
#include "bench/bench-peers.h"
#include "portable/crypto/tav-digest.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
constexpr int64_t kSize = int64_t{1} << 30;
constexpr uint32_t kBlock = 1u << 20;
const char kUser[] = "alice";
const char kPassword[] = "wonder land";
const char kRealm[] = "zemo-dav";

class CDavPeers {
 public:
  static CDavPeers& Get() {
    static CDavPeers s;
    return s;
  }
  const std::string& Problem() const { return m_sProblem; }
  std::string F(const std::string& s) const { return m_dir.Path() + "/" + s; }
  const std::vector<uint8_t>& Data() const { return m_data; }
  // The URL of `sPath` in the folder of the transport: "http://" with
  // Digest, or "https://" with Basic; `pszScheme` "http" or "webdav".
  std::string Url(bool bTls, const char* pszScheme, const std::string& sPath) const {
    return std::string(pszScheme) + (bTls ? "s" : "") +
           "://127.0.0.1:" + std::to_string(bTls ? m_nTlsPort : m_pApache->Port()) +
           (bTls ? "/basic" : "/digest") + sPath;
  }
  std::string LocalBig() const { return F("big.bin"); }

 private:
  CDavPeers() {
    if (!zemo::test::CApachePeer::Installed()) {
      m_sProblem = "apache2 is not installed";
      return;
    }
    if (!zemo::test::HaveProgram("/usr/bin/curl")) {
      m_sProblem = "curl is not installed";
      return;
    }
    if (!m_dir.Make("zemo-webdav-bench")) {
      m_sProblem = "no temporary folder";
      return;
    }
    mkdir(F("peer").c_str(), 0755);
    const std::string p = F("peer");
    if (!zemo::test::MakeDavPeerFiles(p, kUser, kRealm, kPassword, m_sProblem)) return;
    m_data = zemo::bench::PseudoRandomBytes(kBlock);
    // One 1 GiB file served from both folders (a hard link) and sent by
    // curl's uploads; every 1 MiB differs.
    if (!zemo::bench::WriteDifferingBlocks(LocalBig(), kSize, m_data) ||
        link(LocalBig().c_str(), (p + "/www/digest/big.bin").c_str()) ||
        link(LocalBig().c_str(), (p + "/www/basic/big.bin").c_str())) {
      m_sProblem = "cannot write the 1 GiB file";
      return;
    }
    zemo::bench::FillPageCache(LocalBig());
    m_nTlsPort = zemo::test::FreeLoopbackPort();
    const std::string sConfig = zemo::test::DavPeerConfig(p, kRealm, m_nTlsPort, "");
    m_pApache = std::make_unique<zemo::test::CApachePeer>(p);
    if (!m_pApache->Start(sConfig)) m_sProblem = "apache2 did not start (see its error.log)";
  }

  zemo::bench::CTempDir m_dir;
  std::unique_ptr<zemo::test::CApachePeer> m_pApache;
  int m_nTlsPort = -1;
  std::vector<uint8_t> m_data;
  std::string m_sProblem;
};

bool RunCurl(CDavPeers& p, bool bTls, bool bPut) {
  std::vector<std::string> args = {"/usr/bin/curl",
                                   "-s",
                                   "-f",
                                   "-u",
                                   std::string(kUser) + ":" + kPassword,
                                   bTls ? "--basic" : "--digest"};
  if (bTls) args.push_back("-k");
  if (bPut) {
    args.insert(args.end(),
                {"-o", "/dev/null", "-T", p.LocalBig(), p.Url(bTls, "http", "/put-std.bin")});
  } else {
    args.insert(args.end(), {"-o", "/dev/null", p.Url(bTls, "http", "/big.bin")});
  }
  return zemo::test::RunToEnd(args);
}

bool RunOurs(CDavPeers& p, bool bTls, bool bPut, std::string& sWhy) {
  DavFileSysTavSock fs;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = p.Url(bTls, "webdav", "").c_str();
  coords.conn.m_sUserIdA = kUser;
  coords.conn.SetPwd(kPassword);
  coords.conn.m_bIgnoreBadCerts = true;
  TavTermErr err;
  CStr sErr;
  CFileInfo info;
  std::vector<uint8_t> buf(kBlock);
  bool bOk = fs.ConnectFS(coords, nullptr, err, sErr);
  if (bOk && bPut) {
    info.size = kSize;
    bOk = fs.OpenUpload("/put-tav.bin", info, err, sErr);
    for (int64_t n = 0; bOk && n < kSize; n += kBlock)
      bOk = fs.UploadBuf(p.Data().data(), kBlock, err, sErr);
    bOk = bOk && fs.CloseUpload(true, err, sErr);
  } else if (bOk) {
    bOk = fs.OpenDownload("/big.bin", info, err, sErr);
    int64_t nTotal = 0;
    for (uint32_t nRead = 1; bOk && nRead != 0; nTotal += nRead)
      bOk = fs.DownloadBuf(buf.data(), kBlock, nRead, err, sErr);
    bOk = bOk && fs.CloseDownload(true, err, sErr);
    if (bOk && nTotal != kSize) {
      sErr = ("read " + std::to_string(nTotal) + " bytes").c_str();
      bOk = false;
    }
  }
  if (!bOk) sWhy = std::string("ours: ") + sErr.GetRawString();
  return bOk;
}

void BM_WebDav(benchmark::State& state, bool bTls, bool bPut, bool bStd) {
  CDavPeers& p = CDavPeers::Get();
  if (!p.Problem().empty()) return state.SkipWithError(p.Problem().c_str());
  for (auto _ : state) {
    std::string sWhy;
    if (bStd ? !RunCurl(p, bTls, bPut) : !RunOurs(p, bTls, bPut, sWhy))
      return state.SkipWithError(bStd ? "curl failed" : sWhy.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

const bool g_bRegistered = [] {
  for (bool bTls : {false, true}) {
    for (bool bPut : {false, true}) {
      for (bool bStd : {false, true}) {
        const std::string sName = std::string(bTls ? "webdavs" : "webdav") +
                                  (bPut ? " put 1 GiB/" : " get 1 GiB/") + (bStd ? "std" : "tav");
        benchmark::RegisterBenchmark(sName.c_str(),
                                     [=](benchmark::State& s) { BM_WebDav(s, bTls, bPut, bStd); })
            ->UseRealTime()
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
