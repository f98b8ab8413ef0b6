// cache-test-mount.h: the cache in front of the real file server for the
// end-to-end tests: the file server's own fixture (users "alice" and "bob"
// over TLS on loopback), the fault proxy between client and server, and a
// mounted computer (`CTestMount`: shared cache state, protocol file system,
// cache front) on a cache folder that a test may reuse for a second mount,
// as a client restart does.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <memory>
#include <string>
#include <vector>

#include "fileserver/tests/main-server-test-util.h"
#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"
#include "testsupport/fault-proxy.h"

namespace zemo::test {

inline std::string Pattern(size_t nSize, int nSeed = 0) {
  std::string s(nSize, '\0');
  for (size_t i = 0; i < nSize; i++) s[i] = static_cast<char>((i * 7 + i / 251 + nSeed) & 0xFF);
  return s;
}

// Compares two byte strings and tells only where they first differ.
inline ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return ::testing::AssertionFailure()
         << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
}

// The coordinates of "alice" on the server behind `nPort`.
inline QzFolderCoords AliceCoords(int nPort) {
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(nPort) + "/");
  coords.conn.m_sUserIdA = "alice";
  coords.conn.SetPwd("alice-pw");
  coords.conn.m_nonper.m_nReconnectSeconds = 2;  // a dead server fails fast
  return coords;
}

// Connects `remote` and the front over it on the cache folder `sCache`
// (".zemo.cache" is appended); `connect` (may be null) gives the workers
// their connections.
inline bool ConnectMount(CCacheFileSysData& data, QzspFileSys& remote, CCacheFileSys& front,
                         CCacheFileSysConnect* connect, const QzFolderCoords& coords,
                         const std::string& sCache, std::string& sWhy) {
  TavTermErr err;
  CStr sErr;
  if (!remote.ConnectFS(coords, nullptr, err, sErr)) {
    sWhy = "remote: " + S(sErr);
    return false;
  }
  front.InitCacheFileSys(data, &remote, connect, nullptr, C(sCache), ~0ULL, ~0ULL, nullptr);
  if (!front.ConnectFS(coords, nullptr, err, sErr)) {
    sWhy = "front: " + S(sErr);
    return false;
  }
  return true;
}

// The errors the shared state collected, one a line.
inline std::string CacheErrors(CCacheFileSysData& data) {
  TAV::CTavArray<SCacheError> errors;
  data.getErrors(errors);
  std::string s;
  for (size_t i = 0; i < errors.GetCount(); i++) s += S(errors[i].text) + "\n";
  return s;
}

// One mounted computer: the shared state, this thread's remote file
// system (a `QzspFileSys`, or a test's subclass that counts or changes
// its verbs) and a front over both.
template <class TRemote>
struct CTestMountOver {
  CCacheFileSysData data;
  TRemote remote;
  CCacheFileSys front;

  // Connects the remote as "alice" through `nPort` and the front on the
  // cache folder `sCache` (".zemo.cache" is appended).
  bool Connect(int nPort, const std::string& sCache, std::string& sWhy) {
    return ConnectMount(data, remote, front, nullptr, AliceCoords(nPort), sCache, sWhy);
  }
  // Resets the front (the unmount); the errors the shared state collected.
  std::string Unmount() {
    front.InitFS(false);
    return CacheErrors(data);
  }
  std::string Errors() { return CacheErrors(data); }
};
using CTestMount = CTestMountOver<QzspFileSys>;

// The fixture of the cache tests over the real file server through the
// fault proxy, mounting a `TMount` (`CTestMount`, or the mount with
// workers of cache-worker-mount.h). The workers take the server for close
// by (`cacheSetServerDistance`) unless a test sets it distant.
template <class TMount>
class CCacheFixture : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = [](int) {};  // back-off pauses return at once
    TAV::TavInstallCoreHooks(hooks);
    // The server on loopback is close by, whatever round trips a loaded
    // machine measures; a test of a distant server says so.
    cacheSetServerDistance(ECacheServerDistance::kNear);
    ASSERT_TRUE(m_proxy.Start(m_nPort));
    m_sCache = m_dir.File("cache/mac1");
  }
  void TearDown() override {
    cacheSetServerDistance(ECacheServerDistance::kMeasured);
    m_proxy.Normal();
    TAV::TavInstallCoreHooks(m_savedHooks);
    FileServerE2E::TearDown();
  }
  std::unique_ptr<TMount> Mount() {
    auto p = std::make_unique<TMount>();
    std::string sWhy;
    EXPECT_TRUE(p->Connect(m_proxy.Port(), m_sCache, sWhy)) << sWhy;
    return p;
  }
  // The network between client and server goes down: open connections
  // break and new ones are refused.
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
  // The file's modification time on the server, moved back so that a
  // later change is seen even within the same second.
  void Age(const std::string& sFile, int nSeconds) {
    struct stat st;
    ASSERT_EQ(stat(sFile.c_str(), &st), 0);
    struct timeval tv[2] = {{st.st_mtime - nSeconds, 0}, {st.st_mtime - nSeconds, 0}};
    ASSERT_EQ(utimes(sFile.c_str(), tv), 0);
  }

  TAV::CTavCoreHooks m_savedHooks = TAV::TavGetCoreHooks();
  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CFaultProxy m_proxy;
  std::string m_sCache;
  TavTermErr m_err;
  CStr m_sErr;
};

using CacheE2E = CCacheFixture<CTestMount>;

}  // namespace zemo::test
