// file-op-fixture.h: the file operation engine against the real file
// server: the server of fileserver/tests on loopback over TLS, our
// transfer-protocol client reaching it through a fault proxy, the local
// disk beside it, and callbacks that record the engine's log and let a
// test act at the engine's checkpoints (cut the connection once so many
// bytes have moved).
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "fileserver/tests/main-server-test-util.h"
#include "filesys/qz-fs-file-op.h"
#include "filesys/tests/faulty-disk.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"
#include "testsupport/fault-proxy.h"

namespace zemo::test {

// Bytes that differ from piece to piece and from seed to seed.
inline std::string Pattern(size_t nSize, unsigned nSeed = 1) {
  std::string s(nSize, '\0');
  uint32_t x = 2463534242u * nSeed + 1;
  for (size_t i = 0; i < nSize; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

// The engine's callbacks: every log line kept; `m_onCheck` runs at each
// stop checkpoint, `m_onLog` at each line.
class CRecordingCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    std::function<void(const std::string&)> f;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_lines.push_back(std::to_string(nLevel) + " " + S(sText));
      f = m_onLog;
    }
    if (f) f(S(sText));
  }
  bool cbShouldLog(eLogLevel) override { return true; }
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    if (m_onCheck) m_onCheck();
    return ICopyCallbacks::cbShouldStop(err, sErr);
  }
  // The lines containing `sPart`.
  std::vector<std::string> Lines(const std::string& sPart) {
    std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<std::string> out;
    for (const std::string& s : m_lines)
      if (s.find(sPart) != std::string::npos) out.push_back(s);
    return out;
  }
  std::string All() {
    std::lock_guard<std::mutex> hold(m_mutex);
    std::string s;
    for (const std::string& l : m_lines) s += l + "\n";
    return s;
  }
  std::function<void()> m_onCheck;
  std::function<void(const std::string&)> m_onLog;

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

inline void NoSleep(int) {}

// The names in a folder, without "." and "..".
inline std::vector<std::string> FolderNames(const std::string& sFolder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(sFolder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string s = e->d_name;
      if (s != "." && s != "..") out.push_back(s);
    }
    closedir(d);
  }
  return out;
}

class FileOpServer : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = &NoSleep;  // back-off pauses return at once
    TAV::TavInstallCoreHooks(hooks);
    ASSERT_TRUE(m_proxy.Start(m_nPort));
    ASSERT_EQ(mkdir(m_dir.File("local").c_str(), 0755), 0);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = "file://";
    ASSERT_TRUE(m_local.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "engine log:\n" << m_cb.All();
    TAV::TavInstallCoreHooks(m_savedHooks);
    m_proxy.Stop();
    FileServerE2E::TearDown();
  }
  // Connects as "alice" through the proxy, at the top of her view or at
  // `sRoot` (her own folder "/alice": a real folder whose properties are
  // those of the disk below); with `bPipelined` the connection keeps
  // requests in flight (integer property 107 above 0).
  void Connect(QzspFileSys& fs, bool bPipelined, const std::string& sRoot = "/") {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(m_proxy.Port()) + sRoot);
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    coords.conn.m_nonper.m_nReconnectSeconds = 3;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
    if (bPipelined) {
      ASSERT_TRUE(static_cast<QztpTransport&>(fs).StartMultiplexing(false, m_err, m_sErr))
          << S(m_sErr);
      ASSERT_GT(fs.GetInt(QzFsProp_PipelineDepth), 0);
    }
  }
  // `cmp` of a file of the server's folder (or any two paths).
  static bool Same(const std::string& a, const std::string& b) { return RunToEnd({"cmp", a, b}); }
  // Once the engine has moved `nBytes` of the file, the next checkpoint
  // cuts every connection and refuses new ones until the engine reports a
  // failure it will retry.
  void CutOnceAt(QzFsFileOp& op, int64_t nBytes) {
    m_bCut = false;
    m_cb.m_onCheck = [this, &op, nBytes] {
      if (m_bCut || op.m_nFileBytes < nBytes) return;
      m_bCut = true;
      m_nCutAt = op.m_nFileBytes;
      m_proxy.Refuse(EFaultRefuse::kAcceptAndClose);
      m_proxy.CutAll(EFaultCut::kReset);
    };
    m_cb.m_onLog = [this](const std::string& s) {
      if (m_bCut && s.find(": ERR: ") != std::string::npos) m_proxy.Normal();
    };
  }
  // The OFFSET= (or Offset=) values of the engine's attempt lines.
  std::vector<long long> AttemptOffsets(const std::string& sLinePart, const std::string& sKey) {
    std::vector<long long> out;
    for (const std::string& s : m_cb.Lines(sLinePart)) {
      const size_t i = s.find(sKey);
      if (i != std::string::npos) out.push_back(std::atoll(s.c_str() + i + sKey.size()));
    }
    return out;
  }

  TAV::CTavCoreHooks m_savedHooks = TAV::TavGetCoreHooks();
  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CFaultProxy m_proxy;
  CFaultyDisk m_local;  // the local disk, with faults when a test asks
  CRecordingCallbacks m_cb;
  bool m_bCut = false;
  int64_t m_nCutAt = -1;
  TavTermErr m_err;
  CStr m_sErr;
};

}  // namespace zemo::test
