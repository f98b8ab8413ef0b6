// cache-worker-mount.h: the cache with its background workers in front of
// the real file server, for the tests of the read-ahead, the write-behind
// and the cleanup: the file server's own fixture (users "alice" and "bob"
// over TLS on loopback), the fault proxy between client and server, and a
// mounted computer whose workers get their connections from the mount
// (`CWorkerMount` is the mounter's `CCacheFileSysConnect`).
//
// Every connection is a `CCountingQzsp`: the real protocol file system,
// counting the block reads and writes it sends, so that a test sees what
// the workers asked the server for.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fileserver/tests/main-server-test-util.h"
#include "filesys/cache/cache-file-sys.h"
#include "filesys/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"
#include "testsupport/fault-proxy.h"

namespace zemo::test {

inline std::string WorkerPattern(size_t nSize, int nSeed = 0) {
  std::string s(nSize, '\0');
  for (size_t i = 0; i < nSize; i++) s[i] = static_cast<char>((i * 7 + i / 251 + nSeed) & 0xFF);
  return s;
}

// What the connections of one mount sent.
struct CVerbCounts {
  std::mutex mu;
  std::vector<uint32_t> writeSizes;     // pipelined writes (the write-behind)
  std::vector<uint64_t> readPositions;  // pipelined reads (the read-ahead)
  std::vector<uint32_t> readSizes;
  std::atomic<int> clones{0};
};

class CCountingQzsp : public QzspFileSys {
 public:
  explicit CCountingQzsp(CVerbCounts* counts) : m_counts(counts) {}
  bool WriteBufPosnReqEx(uint64_t h, uint64_t posn, const uint8_t* p, uint32_t n, int flags,
                         TavTermErr& err, CStr& sErr) override {
    {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->writeSizes.push_back(n);
    }
    return QzspFileSys::WriteBufPosnReqEx(h, posn, p, n, flags, err, sErr);
  }
  bool ReadBufPosnReq(uint64_t h, uint64_t posn, uint32_t n, TavTermErr& err, CStr& sErr) override {
    {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->readPositions.push_back(posn);
      m_counts->readSizes.push_back(n);
    }
    return QzspFileSys::ReadBufPosnReq(h, posn, n, err, sErr);
  }

 private:
  CVerbCounts* m_counts;
};

// One mounted computer with its workers.
struct CWorkerMount : public CCacheFileSysConnect {
  CVerbCounts counts;
  CCacheFileSysData data;
  CCountingQzsp remote{&counts};
  CCacheFileSys front;
  QzFolderCoords coords;

  QzFileSys* fileSystemClone(TavTermErr& err, CStr& errText) override {
    auto fs = std::make_unique<CCountingQzsp>(&counts);
    if (!fs->ConnectFS(coords, nullptr, err, errText)) return nullptr;
    counts.clones++;
    return fs.release();
  }
  bool Connect(int nPort, const std::string& sCache, std::string& sWhy) {
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(nPort) + "/");
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    coords.conn.m_nonper.m_nReconnectSeconds = 2;  // a dead server fails fast
    TavTermErr err;
    CStr sErr;
    if (!remote.ConnectFS(coords, nullptr, err, sErr)) {
      sWhy = "remote: " + S(sErr);
      return false;
    }
    front.InitCacheFileSys(data, &remote, this, nullptr, C(sCache), ~0ULL, ~0ULL, nullptr);
    if (!front.ConnectFS(coords, nullptr, err, sErr)) {
      sWhy = "front: " + S(sErr);
      return false;
    }
    return true;
  }
  std::string Errors() {
    TAV::CTavArray<SCacheError> errors;
    data.getErrors(errors);
    std::string s;
    for (size_t i = 0; i < errors.GetCount(); i++) s += S(errors[i].text) + "\n";
    return s;
  }
  // Waits (bounded) until the write-behind answered every queued request
  // of `sPath`.
  void WaitWriteBehind(const std::string& sPath) {
    CWriteBehindLock hold;
    data.m_writeBehind.writeBehindCloseAndLock(C(sPath), false, hold, nullptr, "test");
  }
  // The dirty blocks the cache holds for `sPath`; -1 when not cached.
  int64_t DirtyBlocks(const std::string& sPath) {
    CCacheFileDataAutoRelease holder;
    int nUse = 0;
    CCacheFileData* p = data.cacheFileDataWithPath(C(sPath), holder, nUse, false);
    if (p == nullptr) return -1;
    QzCritSecLock lock(p->m_file_cs, "test");
    return static_cast<int64_t>(p->countDirtyBlocks());
  }
  ~CWorkerMount() override { front.InitFS(false); }
};

class CacheWorkers : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = [](int) {};  // back-off pauses return at once
    TAV::TavInstallCoreHooks(hooks);
    ASSERT_TRUE(m_proxy.Start(m_nPort));
    m_sCache = m_dir.File("cache/mac1");
  }
  void TearDown() override {
    m_proxy.Normal();
    TAV::TavInstallCoreHooks(m_savedHooks);
    FileServerE2E::TearDown();
  }
  std::unique_ptr<CWorkerMount> Mount() {
    auto p = std::make_unique<CWorkerMount>();
    std::string sWhy;
    EXPECT_TRUE(p->Connect(m_proxy.Port(), m_sCache, sWhy)) << sWhy;
    return p;
  }
  void NetworkDown() {
    m_proxy.Refuse(EFaultRefuse::kStopListening);
    m_proxy.CutAll(EFaultCut::kReset);
  }
  void NetworkUp() { ASSERT_TRUE(m_proxy.Normal()); }
  bool Write(CCacheFileSys& fs, uint64_t nDescr, uint64_t nPosn, const std::string& s) {
    return fs.WriteBufPosn(nDescr, nPosn, reinterpret_cast<const uint8_t*>(s.data()),
                           static_cast<uint32_t>(s.size()), m_err, m_sErr);
  }
  bool Read(CCacheFileSys& fs, uint64_t nDescr, uint64_t nPosn, uint32_t nSize, std::string& sOut) {
    std::vector<uint8_t> buf(nSize);
    uint32_t nRead = 0;
    if (!fs.ReadBufPosn(nDescr, nPosn, buf.data(), nSize, nRead, m_err, m_sErr)) return false;
    sOut.assign(buf.begin(), buf.begin() + nRead);
    return true;
  }

  TAV::CTavCoreHooks m_savedHooks = TAV::TavGetCoreHooks();
  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CFaultProxy m_proxy;
  std::string m_sCache;
  TavTermErr m_err;
  CStr m_sErr;
};

}  // namespace zemo::test
