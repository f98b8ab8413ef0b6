// qzsp-streams-monitor-test.cpp: the whole-file streams and the change
// monitor of the transfer-protocol file system against the whole file
// server on loopback over TLS: an upload and a download compared byte for
// byte with the server's folder, whole and pipelined; the monitor's life
// and a change it reports; the change record's wire form.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "backends/qzsp/qzsp-file-sys.h"
#include "backends/qzsp/tests/qzsp-e2e-fixture.h"
#include "filesys/qz-fs-item-change.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/env-scope.h"

namespace zemo::test {
namespace {

std::string Pattern(size_t nSize) {
  std::string s(nSize, '\0');
  for (size_t i = 0; i < nSize; i++) s[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  return s;
}

class QzspStreams : public QzspE2E {
 protected:
  void SetUp() override { QzspE2E::SetUp(); }
  void TearDown() override { QzspE2E::TearDown(); }
  void Connect(QzspFileSys& fs) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/");
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    coords.conn.m_nonper.m_nReconnectSeconds = 20;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  std::string Download(QzspFileSys& fs, const char* pszPath, bool bPipelined, CFileInfo& info) {
    std::string sOut;
    EXPECT_TRUE(fs.OpenDownload(pszPath, info, m_err, m_sErr)) << S(m_sErr);
    std::vector<uint8_t> buf(32768);
    for (;;) {
      uint32_t nRead = 0;
      if (bPipelined) {
        for (int i = 0; i < 3; i++) EXPECT_TRUE(fs.DownloadBufReq(32768, m_err, m_sErr));
        uint32_t nAll = 0;
        for (int i = 0; i < 3; i++) {
          EXPECT_TRUE(fs.DownloadBufResp(buf.data(), 32768, nRead, m_err, m_sErr)) << S(m_sErr);
          sOut.append(buf.begin(), buf.begin() + nRead);
          nAll += nRead;
        }
        nRead = nAll;
      } else {
        EXPECT_TRUE(fs.DownloadBuf(buf.data(), 32768, nRead, m_err, m_sErr)) << S(m_sErr);
        sOut.append(buf.begin(), buf.begin() + nRead);
      }
      if (nRead == 0 || HasFailure()) break;
    }
    EXPECT_TRUE(fs.CloseDownload(true, m_err, m_sErr)) << S(m_sErr);
    return sOut;
  }
};

TEST_F(QzspStreams, UploadThenDownloadRoundTripMatchesTheServersFolder) {
  const std::string sData = Pattern(3 * 32768 + 777);
  const auto* pData = reinterpret_cast<const uint8_t*>(sData.data());
  for (const bool bPipelined : {false, true}) {
    SCOPED_TRACE(bPipelined ? "pipelined" : "whole");
    QzspFileSys fs;
    Connect(fs);
    WriteFile(m_dir.File("alice/up.bin"),
              "an older, longer body that the upload must truncate....");
    CFileInfo info;
    info.size = static_cast<int64_t>(sData.size());
    ASSERT_TRUE(fs.OpenUpload("/alice/up.bin", info, m_err, m_sErr)) << S(m_sErr);
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < sData.size(); i += 32768)
      sizes.push_back(static_cast<uint32_t>(std::min<size_t>(32768, sData.size() - i)));
    size_t nAt = 0;
    if (bPipelined) {
      for (uint32_t n : sizes) {
        ASSERT_TRUE(fs.UploadBufReq(pData + nAt, n, m_err, m_sErr)) << S(m_sErr);
        nAt += n;
      }
      for (size_t i = 0; i < sizes.size(); i++)
        ASSERT_TRUE(fs.UploadBufResp(m_err, m_sErr)) << S(m_sErr);
    } else {
      for (uint32_t n : sizes) {
        ASSERT_TRUE(fs.UploadBuf(pData + nAt, n, m_err, m_sErr)) << S(m_sErr);
        nAt += n;
      }
    }
    int64_t nProgress = 0;
    fs.CollectProgress(nProgress);
    EXPECT_EQ(nProgress, static_cast<int64_t>(sData.size())) << "descriptor 0's position";
    ASSERT_TRUE(fs.CloseUpload(true, m_err, m_sErr)) << S(m_sErr);
    ASSERT_EQ(ReadFile(m_dir.File("alice/up.bin")), sData);

    CFileInfo down;
    EXPECT_EQ(Download(fs, "/alice/up.bin", bPipelined, down), sData);
    EXPECT_EQ(down.size, static_cast<int64_t>(sData.size()));
    EXPECT_TRUE(down.bIsFile);
    EXPECT_FALSE(down.bIsFolder);
  }
}

TEST_F(QzspStreams, ClosingWithNothingOpenSendsNothingAndAMissingFileFails) {
  QzspFileSys fs;
  Connect(fs);
  const int64_t nRequests = g_nTavServerHttpRequestCountTotal.load();
  EXPECT_TRUE(fs.CloseUpload(true, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(fs.CloseDownload(true, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(g_nTavServerHttpRequestCountTotal.load(), nRequests) << "a close was sent";
  CFileInfo info;
  EXPECT_FALSE(fs.OpenDownload("/alice/none.bin", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound) << S(m_sErr);
}

TEST_F(QzspStreams, MonitorLifeAndAChangeItSees) {
  QzspFileSys fs;
  Connect(fs);
  bool bRunning = true;
  ASSERT_TRUE(fs.CheckMonitoring(bRunning, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(bRunning);
  ASSERT_TRUE(fs.StartMonitoring("/alice", m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(fs.IsMonitoring());
  EXPECT_EQ(S(fs.m_sMonitorPathA), "/alice");
  ASSERT_TRUE(fs.CheckMonitoring(bRunning, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(bRunning);

  WriteFile(m_dir.File("alice/seen.txt"), "new");
  bool bSeen = false;
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!bSeen && std::chrono::steady_clock::now() < tEnd) {
    TAV::CTavList<CFsItemChange> changes;
    ASSERT_TRUE(fs.GetChangedItems(changes, m_err, m_sErr)) << S(m_sErr);
    for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;) {
      const std::string sPath = S(changes.GetNext(pos).m_sPath);
      bSeen = bSeen || sPath.find("seen.txt") != std::string::npos;
    }
  }
  EXPECT_TRUE(bSeen) << "the monitor never reported alice/seen.txt";

  ASSERT_TRUE(fs.StopMonitoring(m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(fs.IsMonitoring());
  ASSERT_TRUE(fs.CheckMonitoring(bRunning, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(bRunning);
  // Without a watch the server's file system refuses; the client stays
  // not monitoring either way.
  EXPECT_FALSE(fs.StopMonitoring(m_err, m_sErr));
  EXPECT_FALSE(fs.IsMonitoring());
}

TEST(FsItemChangeTic, WireFormReadsBackAndSkipsUnknownFields) {
  CStr sOut;
  TavStrStream out(sOut);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(out.Open(false, err, sErr));
  CFsItemChange(C("/docs/a.txt"), CFsItemChange::fsModified, CTime(5)).PutTic(out, err, sErr);
  CFsItemChange(C("/d\xC3\xA9j\xC3\xA0"), CFsItemChange::fsDeleted, CTime(5))
      .PutTic(out, err, sErr);
  EXPECT_EQ(S(sOut), "[n:11:/docs/a.txt|t=2|][n:7:/d\xC3\xA9j\xC3\xA0|t=1|]");

  const struct {
    const char* pszLabel;
    std::string sWire;
    bool bOk;
    std::string sPath;
    int nType;
  } cases[] = {
      {"plain", "[n:2:/a|t=0|]", true, "/a", 0},
      {"unknown field between", "[n:2:/b|x:3:abc|t=4|]", true, "/b", 4},
      {"unknown number field", "[q=77|n:2:/c|t=9|]", true, "/c", 9},
      {"cut short", "[n:2:/d|t=", false, "", 0},
      {"no record", "n:2:/e|", false, "", 0},
  };
  for (const auto& c : cases) {
    CStr sIn = C(c.sWire);
    TavStrStream in(sIn);
    ASSERT_TRUE(in.Open(true, err, sErr));
    CFsItemChange change(CStr(), CFsItemChange::fsUnknown, CTime(42));
    const bool bOk = change.GetTic(in, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << S(sErr);
    if (!c.bOk) continue;
    EXPECT_EQ(S(change.m_sPath), c.sPath) << c.pszLabel;
    EXPECT_EQ(static_cast<int>(change.m_eType), c.nType) << c.pszLabel;
    EXPECT_EQ(change.m_tTime.GetTime(), 42) << c.pszLabel << ": the time is not sent";
  }
}

}  // namespace
}  // namespace zemo::test
