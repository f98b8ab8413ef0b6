// qzsp-file-sys-test.cpp: the transfer-protocol file system against the
// file server's verbs on loopback over TLS (qzsp-test-server.h): the
// connection, descriptor reads and writes across block boundaries, whole
// and pipelined, the checks of remote counts, closing split-phase opens on
// the server, listings and names, a lost session (and the descriptors that
// went with it), clones, and a cut connection in the middle of a read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "filesys/qz-account-info.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "backends/qzsp/tests/qzsp-test-server.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"
#include "testsupport/fault-proxy.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CQzspTestServer;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

void NoSleep(int) {}

// The transport's back-off waits return at once: a test never waits out a
// pause (the waits' limits stay).
class CFastSleep {
 public:
  CFastSleep() : m_saved(TAV::TavGetCoreHooks()) {
    TAV::CTavCoreHooks hooks = m_saved;
    hooks.pfnSleepMilliSec = &NoSleep;
    TAV::TavInstallCoreHooks(hooks);
  }
  ~CFastSleep() { TAV::TavInstallCoreHooks(m_saved); }

 private:
  TAV::CTavCoreHooks m_saved;
};

std::string Pattern(size_t nSize) {
  std::string s(nSize, '\0');
  for (size_t i = 0; i < nSize; i++) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

class QzspFileSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bIsServer = true;  // the server side never elevates through itself
    g_QzAcct_conn.CompId = "laptop1";
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzLocalFileSysInit(C(m_server.m_dir.File("profile")), nullptr, err, sErr))
        << S(sErr);
    std::string sWhy;
    ASSERT_TRUE(m_server.Start(sWhy)) << sWhy;
    m_server.m_dir.Write("root/a.txt", "alpha");
  }

  QzFolderCoords Coords(int nPort) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(nPort) + "/docs");
    coords.conn.m_sUserIdA = "u1";
    coords.conn.SetPwd("pw1");
    coords.conn.m_nonper.m_nReconnectSeconds = 20;
    return coords;
  }
  void Connect(QzspFileSys& fs, int nPort = 0) {
    ASSERT_TRUE(fs.ConnectFS(Coords(nPort != 0 ? nPort : m_server.Port()), nullptr, m_err, m_sErr))
        << S(m_sErr);
  }
  std::string ReadFile(const std::string& sName) {
    std::ifstream in(m_server.m_dir.File(sName), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Writes `sData` through descriptor `nDix` in pieces of `nPiece` bytes.
  void WriteAll(QzspFileSys& fs, uint64_t nDix, const std::string& sData, size_t nPiece) {
    for (size_t i = 0; i < sData.size(); i += nPiece) {
      const size_t n = std::min(nPiece, sData.size() - i);
      ASSERT_TRUE(fs.WriteBufPosn(nDix, i, reinterpret_cast<const uint8_t*>(sData.data()) + i,
                                  static_cast<uint32_t>(n), m_err, m_sErr))
          << S(m_sErr);
    }
  }

  zemo::test::CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CFastSleep m_fastSleep;
  CQzspTestServer m_server;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(QzspFileSysTest, ConnectTakesRootServerAndProperties) {
  QzspFileSys fs;
  Connect(fs);
  EXPECT_TRUE(fs.IsConnected());
  const std::string sServer = "qztps://127.0.0.1:" + std::to_string(m_server.Port());
  EXPECT_EQ(S(fs.GetServer()), sServer);
  EXPECT_EQ(S(fs.m_sRootDirA), "/docs");
  EXPECT_EQ(S(fs.GetUrl("/a.txt")), sServer + "/docs/a.txt");
  EXPECT_EQ(S(fs.m_sHomeFolderA), "/docs");
  EXPECT_TRUE(fs.GetBool(QzFsPropId(27)));
  EXPECT_FALSE(fs.GetBool(QzFsPropId(34)));
  EXPECT_FALSE(fs.GetBool(QzFsPropId(121)));
  EXPECT_EQ(fs.m_fsProps.GetCount(), 40u);  // the server's properties 20 to 59
  EXPECT_EQ(fs.GetInt(QzFsProp_BlockSize), 262144);
  EXPECT_EQ(fs.GetInt(QzFsProp_PipelineDepth), 0);  // not multiplexed
  EXPECT_EQ(S(fs.GetStr(QzFsProp_Scheme)), "qztps://");
  EXPECT_EQ(m_server.Sessions(), 1);
}

TEST_F(QzspFileSysTest, RegistryMakesTheProtocolKind) {
  TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("qztps://mac1.john.zemo/"));
  ASSERT_TRUE(pFs != nullptr);
  EXPECT_NE(dynamic_cast<QzspFileSys*>(static_cast<QzFileSys*>(pFs)), nullptr);
}

TEST_F(QzspFileSysTest, UrlsThatCannotConnectFailBeforeAnythingIsSent) {
  struct {
    const char* pszLabel;
    const char* pszUrl;
    const char* pszText;
  } cases[] = {
      {"unknown scheme", "http://127.0.0.1/docs", "URL must have qztps:// or qzstore:// prefix"},
      {"empty host", "qztps:///docs", "Host Name cannot be empty"},
      {"no computer before the product word", "qztps://.zemo/", "m_sToCompIdVirtA is empty"},
  };
  for (const auto& c : cases) {
    QzspFileSys fs;
    QzFolderCoords coords;
    coords.conn.m_sUrlA = c.pszUrl;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(fs.ConnectFS(coords, nullptr, err, sErr)) << c.pszLabel;
    EXPECT_NE(S(sErr).find(c.pszText), std::string::npos) << c.pszLabel << ": " << S(sErr);
    EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
    EXPECT_FALSE(fs.IsConnected()) << c.pszLabel;
  }
  EXPECT_EQ(m_server.Count("/Connect"), 0);
}

TEST_F(QzspFileSysTest, WritesAndReadsCrossBlockBoundaries) {
  QzspFileSys fs;
  Connect(fs);
  const std::string sData = Pattern(100000);
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(7, "/big.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  WriteAll(fs, 7, sData, 32768);
  ASSERT_TRUE(fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile("root/big.bin"), sData);

  ASSERT_TRUE(fs.OpenFile(7, "/big.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 100000);
  struct {
    uint64_t nPosn;
    uint32_t nSize;
    uint32_t nExpect;
  } reads[] = {{0, 32768, 32768},
               {30000, 40000, 40000},
               {65536, 32768, 32768},
               {98000, 32768, 2000},
               {100000, 4096, 0}};
  for (const auto& r : reads) {
    std::vector<uint8_t> buf(r.nSize);
    uint32_t nRead = 0;
    ASSERT_TRUE(fs.ReadBufPosn(7, r.nPosn, buf.data(), r.nSize, nRead, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(nRead, r.nExpect) << "at " << r.nPosn;
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + nRead), sData.substr(r.nPosn, nRead));
    uint64_t nPosn = 0;
    ASSERT_TRUE(fs.GetFilePosn(7, nPosn, m_err, m_sErr));
    EXPECT_EQ(nPosn, r.nPosn + nRead);
  }
  ASSERT_TRUE(fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
}

TEST_F(QzspFileSysTest, PipelinedReadsAndWritesAnswerInOrder) {
  QzspFileSys fs;
  Connect(fs);
  const std::string sData = Pattern(5 * 32768);
  m_server.m_dir.Write("root/five.bin", sData);
  CFileInfo info, parent;
  ASSERT_TRUE(fs.OpenFileReqEx(3, "/five.bin", 1800, 1, m_err, m_sErr)) << S(m_sErr);
  for (uint64_t b = 0; b < 5; b++)
    ASSERT_TRUE(fs.ReadBufPosnReq(3, b * 32768, 32768, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.OpenFileRespEx(1, info, parent, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5 * 32768);
  for (uint64_t b = 0; b < 5; b++) {
    std::vector<uint8_t> buf(32768);
    uint32_t nRead = 0;
    ASSERT_TRUE(fs.ReadBufPosnResp(3, buf.data(), 32768, nRead, m_err, m_sErr)) << S(m_sErr);
    ASSERT_EQ(nRead, 32768u);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), sData.substr(b * 32768, 32768)) << b;
  }

  const std::string sNew = Pattern(3 * 1000);
  ASSERT_TRUE(fs.OpenFile(4, "/w.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(fs.WriteBufPosnReq(4, i * 1000u,
                                   reinterpret_cast<const uint8_t*>(sNew.data()) + i * 1000, 1000,
                                   m_err, m_sErr))
        << S(m_sErr);
  for (int i = 0; i < 3; i++) {
    uint32_t nWritten = 0;
    ASSERT_TRUE(fs.WriteBufPosnResp(4, nWritten, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(nWritten, 1000u);
  }
  ASSERT_TRUE(fs.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile("root/w.bin"), sNew);
}

// A write the server refused confirms no bytes: the caller must not count
// them as written.
TEST_F(QzspFileSysTest, RefusedPipelinedWriteReportsNothingWritten) {
  QzspFileSys fs;
  Connect(fs);
  const uint8_t data[16] = {1, 2, 3};
  ASSERT_TRUE(fs.WriteBufReq(55, data, sizeof(data), m_err, m_sErr)) << S(m_sErr);
  uint32_t nWritten = 1234;
  EXPECT_FALSE(fs.WriteBufResp(55, nWritten, m_err, m_sErr));
  EXPECT_EQ(nWritten, 0u);
  uint64_t nPosn = 99;
  ASSERT_TRUE(fs.GetFilePosn(55, nPosn, m_err, m_sErr));
  EXPECT_EQ(nPosn, 0u);
}

// Both forms of a read: the whole transaction, and the split-phase answer
// whose body is received straight into the caller's buffer.
TEST_F(QzspFileSysTest, ReadRepliesAreCheckedAgainstWhatArrived) {
  QzspFileSys fs;
  Connect(fs);
  m_server.m_dir.Write("root/r.txt", std::string(100, 'r'));
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(5, "/r.txt", 8, info, m_err, m_sErr)) << S(m_sErr);
  struct {
    const char* pszLabel;
    const char* pszRead;    // "read" the server claims; null: as served
    const char* pszAppend;  // bytes added to the body
    const char* pszCrc;     // "x-tav-content-crc32" sent; null: none
    uint32_t nSize;         // the caller's buffer
    bool bOk;
    uint32_t nRead;
  } cases[] = {
      {"honest reply", nullptr, "", nullptr, 100, true, 100},
      {"count above the body is clamped", "5000", "", nullptr, 100, true, 100},
      {"count below the body is taken", "40", "", nullptr, 100, true, 40},
      {"body longer than the buffer", nullptr, "xx", nullptr, 100, false, 0},
      {"body shorter than the buffer", nullptr, "", nullptr, 300, true, 100},
      {"damaged body", nullptr, "", "12345", 100, false, 0},
  };
  for (const bool bSplit : {false, true}) {
    for (const auto& c : cases) {
      const std::string sLabel = std::string(bSplit ? "split-phase, " : "whole, ") + c.pszLabel;
      m_server.m_onReply = [&](const std::string& sVerb, TavHttpServerTxn& txn) {
        if (sVerb != "ReadBufPosn") return;
        if (c.pszRead != nullptr) txn.m_outHeaders.SetOutHeader("read", c.pszRead);
        if (c.pszCrc != nullptr) txn.m_outHeaders.SetOutHeader("x-tav-content-crc32", c.pszCrc);
        txn.m_sSendBodyStrA += c.pszAppend;
      };
      std::vector<uint8_t> buf(c.nSize + 8, 0);
      uint32_t nRead = 77;
      TavTermErr err;
      CStr sErr;
      bool bOk = false;
      if (bSplit) {
        ASSERT_TRUE(fs.ReadBufPosnReq(5, 0, c.nSize, err, sErr)) << sLabel << ": " << S(sErr);
        bOk = fs.ReadBufPosnResp(5, buf.data(), c.nSize, nRead, err, sErr);
      } else {
        bOk = fs.ReadBufPosn(5, 0, buf.data(), c.nSize, nRead, err, sErr);
      }
      EXPECT_EQ(bOk, c.bOk) << sLabel << ": " << S(sErr);
      if (bOk || c.pszCrc == nullptr) {
        EXPECT_EQ(nRead, c.nRead) << sLabel;
      }
      if (bOk) {
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + nRead), std::string(nRead, 'r')) << sLabel;
        EXPECT_EQ(buf[c.nSize], 0) << sLabel << ": written past the buffer";
      } else if (c.pszCrc != nullptr) {
        EXPECT_NE(S(sErr).find("CRC-32"), std::string::npos) << sLabel << ": " << S(sErr);
      } else {
        EXPECT_EQ(S(sErr), "returned buffer too long") << sLabel;
        EXPECT_EQ(err, TavTErr_Closing) << sLabel;
        EXPECT_EQ(buf[0], 0) << sLabel << ": nothing copied";
      }
    }
  }
  m_server.m_onReply = nullptr;
}

TEST_F(QzspFileSysTest, CloseFileClosesASplitPhaseOpenOnTheServer) {
  QzspFileSys fs;
  Connect(fs);
  CFileInfo info, parent;
  ASSERT_TRUE(fs.OpenFileReqEx(9, "/a.txt", 1800, 0, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.OpenFileRespEx(0, info, parent, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.CloseFile(9, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_server.Count("/CloseFile"), 1);
  // The server no longer holds descriptor 9: a read on it fails there.
  uint8_t buf[16];
  uint32_t nRead = 0;
  EXPECT_FALSE(fs.ReadBufPosn(9, 0, buf, sizeof(buf), nRead, m_err, m_sErr));
  // A second close has nothing to close and sends nothing.
  ASSERT_TRUE(fs.CloseFile(9, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_server.Count("/CloseFile"), 1);
  // A split-phase close clears the record too: no second close follows.
  ASSERT_TRUE(fs.OpenFile(10, "/a.txt", 8, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.CloseFileReq(10, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.CloseFileResp(m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.CloseFile(10, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_server.Count("/CloseFile"), 2);
}

TEST_F(QzspFileSysTest, ListingsAndNameVerbs) {
  QzspFileSys fs;
  Connect(fs);
  ASSERT_TRUE(fs.MakeFolder("/sub", m_err, m_sErr)) << S(m_sErr);
  const CStr sOdd = "/sub/m\xC3\xA4rz 1.txt";  // a blank and a non-ASCII letter
  ASSERT_TRUE(fs.MoveFile("/a.txt", sOdd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile("root/sub/m\xC3\xA4rz 1.txt"), "alpha");

  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(fs.ListDir("/sub", false, entries, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(entries.GetCount(), 1u);
  EXPECT_EQ(S(entries.GetHead().sNameA), "m\xC3\xA4rz 1.txt");
  EXPECT_EQ(entries.GetHead().size, 5);

  TAV::CTavList<CStr> checks;
  checks.AddTail("m\xC3\xA4rz 1.txt");
  TAV::CTavList<CFileInfo> ex;
  ASSERT_TRUE(fs.ListDirEx("/sub", 0, -1, checks, ex, m_err, m_sErr)) << S(m_sErr);
  EXPECT_GE(ex.GetCount(), 1u);

  bool bFolder = false;
  ASSERT_TRUE(fs.IsFolder("/sub", bFolder, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(bFolder);
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo(sOdd, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(info.bIsFile);
  ASSERT_TRUE(fs.SetFileModTime(sOdd, 1600000000, 0, m_err, m_sErr)) << S(m_sErr);
  uint32_t tMod = 0, tCre = 0;
  ASSERT_TRUE(fs.GetFileModTime(sOdd, tMod, tCre, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(tMod, 1600000000u);
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  ASSERT_TRUE(fs.GetFreeDiskSpace("/sub", nFree, nTotal, nAvail, m_err, m_sErr)) << S(m_sErr);
  EXPECT_GT(nTotal, 0);

  ASSERT_TRUE(fs.DeleteFile(sOdd, m_err, m_sErr)) << S(m_sErr);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.GetInfo(sOdd, info, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound) << S(sErr);
  EXPECT_TRUE(info.sNameA.IsEmpty());
  CFileInfo parent;
  ASSERT_TRUE(fs.DeleteFolderEx("/sub", 2, parent, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(parent.bIsFolder);
}

TEST_F(QzspFileSysTest, LostSessionIsRestoredAndTheVerbRepeatedWithinABound) {
  QzspFileSys fs;
  Connect(fs);
  EXPECT_EQ(m_server.Count("/Connect"), 1);
  m_server.LoseSessions();
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(m_server.Count("/Connect"), 2);

  // A server that loses every restored session at once: the verb gives up
  // after the bound instead of reconnecting for ever.
  m_server.m_onReply = [&](const std::string& sVerb, TavHttpServerTxn&) {
    if (sVerb == "SetRootDir") m_server.LoseSessions();
  };
  m_server.LoseSessions();
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.GetInfo("/a.txt", info, err, sErr));
  EXPECT_NE(S(sErr).find("lost the session again"), std::string::npos) << S(sErr);
  EXPECT_EQ(m_server.Count("/Connect"), 2 + QzspFileSys::kMaxSessionRestores);
  m_server.m_onReply = nullptr;
}

// The verbs the server saw from `nFrom` on, without the leading "/".
std::vector<std::string> VerbsSince(const CQzspTestServer& server, size_t nFrom) {
  std::vector<std::string> out;
  const auto seen = server.Seen();
  for (size_t i = nFrom; i < seen.size(); i++) out.push_back(seen[i].sPath.substr(1));
  return out;
}

// Regression: after a 505 the verb went out again on the old descriptor
// number, which the new session does not hold ("invalid qztp file handle").
TEST_F(QzspFileSysTest, ADescriptorOfALostSessionIsOpenedAgainBeforeItsNextVerb) {
  QzspFileSys fs;
  Connect(fs);
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(7, "/a.txt", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.SetFilePosn(7, 5, m_err, m_sErr)) << S(m_sErr);
  m_server.LoseSessions();
  size_t nSeen = m_server.Seen().size();
  ASSERT_TRUE(fs.WriteBuf(7, reinterpret_cast<const uint8_t*>("-beta"), 5, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(ReadFile("root/a.txt"), "alpha-beta");
  // Refused once (505), then no verb on 7 before it is open again where
  // the caller left it.
  EXPECT_EQ(VerbsSince(m_server, nSeen),
            (std::vector<std::string>{"WriteBuf", "Connect", "SetRootDir", "OpenFileEx",
                                      "SetFilePosn", "WriteBuf"}));
  EXPECT_TRUE(fs.IsDescriptorOfSession(7));

  // Lost again, found out by another verb: the descriptor says so, and its
  // close sends nothing (the server's file went with the session).
  m_server.LoseSessions();
  ASSERT_TRUE(fs.GetInfo("/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(fs.IsDescriptorOfSession(7));
  nSeen = m_server.Seen().size();
  ASSERT_TRUE(fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(VerbsSince(m_server, nSeen).empty());
  EXPECT_TRUE(fs.IsDescriptorOfSession(7));  // not open any more
}

// With requests in flight no whole verb may run to open a lost descriptor
// again: the request fails with the retryable kind, and nothing is sent.
TEST_F(QzspFileSysTest, APipelinedRequestOnALostDescriptorFailsAsRetryable) {
  m_server.m_dir.Write("root/b.txt", "bravo");
  QzspFileSys fs;
  Connect(fs);
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(7, "/a.txt", 8, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.OpenFile(8, "/b.txt", 8, info, m_err, m_sErr)) << S(m_sErr);
  m_server.LoseSessions();
  ASSERT_TRUE(fs.GetInfo("/a.txt", info, m_err, m_sErr)) << S(m_sErr);  // restores it
  const size_t nSeen = m_server.Seen().size();
  ASSERT_TRUE(fs.ReadBufPosnReq(8, 0, 100, m_err, m_sErr)) << S(m_sErr);  // reopens 8 first
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.ReadBufPosnReq(7, 0, 100, err, sErr));
  EXPECT_EQ(err, kQzspErrDescriptorLost);
  EXPECT_NE(S(sErr).find("/a.txt"), std::string::npos) << S(sErr);
  std::vector<uint8_t> buf(100);
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.ReadBufPosnResp(8, buf.data(), 100, nRead, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + nRead), "bravo");
  EXPECT_EQ(VerbsSince(m_server, nSeen), (std::vector<std::string>{"OpenFileEx", "ReadBufPosn"}));
}

TEST_F(QzspFileSysTest, CloneWorksOnASecondSession) {
  QzspFileSys fs;
  Connect(fs);
  TAV::CTavAutoPtr<QzFileSys> pClone(fs.CloneToConnect(nullptr, m_err, m_sErr));
  ASSERT_TRUE(pClone != nullptr) << S(m_sErr);
  ASSERT_TRUE(pClone->ConnectCloned(QzFolderCoords(), nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_server.Sessions(), 2);
  CFileInfo info;
  ASSERT_TRUE(pClone->GetInfo("/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  pClone.Free();
  EXPECT_EQ(m_server.Sessions(), 1);  // the clone said "Disconnect"
}

TEST_F(QzspFileSysTest, DisconnectIsSentOnceUnlessReconnectsAreOff) {
  {
    QzspFileSys fs;
    Connect(fs);
  }
  EXPECT_EQ(m_server.Count("/Disconnect"), 1);
  EXPECT_EQ(m_server.Sessions(), 0);
  {
    QzspFileSys fs;
    Connect(fs);
    fs.SetAllowReconnect(false);
  }
  EXPECT_EQ(m_server.Count("/Disconnect"), 1);
  EXPECT_EQ(m_server.Sessions(), 1);
}

TEST_F(QzspFileSysTest, ConnectionCutInTheMiddleOfAReadCompletesIt) {
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_server.Port()));
  const std::string sData = Pattern(3 * 32768);
  m_server.m_dir.Write("root/cut.bin", sData);
  bool bCut = false;
  m_server.m_onReply = [&](const std::string& sVerb, TavHttpServerTxn&) {
    if (sVerb == "ReadBufPosn" && !bCut) {
      bCut = true;  // the read ran; its answer never reaches the client
      proxy.CutAll(zemo::test::EFaultCut::kReset);
    }
  };
  QzspFileSys fs;
  Connect(fs, proxy.Port());
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(2, "/cut.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::vector<uint8_t> buf(32768);
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.ReadBufPosn(2, 32768, buf.data(), 32768, nRead, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(bCut);
  ASSERT_EQ(nRead, 32768u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), sData.substr(32768, 32768));
  EXPECT_GE(proxy.Counts().nAccepted, 2);
  uint64_t nPosn = 0;
  ASSERT_TRUE(fs.GetFilePosn(2, nPosn, m_err, m_sErr));
  EXPECT_EQ(nPosn, 65536u);
  m_server.m_onReply = nullptr;
}

}  // namespace

namespace {

// A mediator name that names the signed-in account's own computer is
// served by the local file system: no "Connect" goes out.
TEST_F(QzspFileSysTest, ThisComputerIsServedByTheLocalFileSystem) {
  g_QzAcct_conn.UserId = "john";
  g_QzAcct_conn.CompId = "mac1";
  QzspFileSys fs;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("qztps://MAC1.john.zemo" + m_server.m_dir.File("root"));
  coords.conn.m_sUserIdA = "john";
  ASSERT_TRUE(fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(fs.GetBool(QzFsPropId(121)));
  EXPECT_TRUE(fs.LocalFS() != nullptr);
  EXPECT_EQ(fs.m_nConnKind, 3u);
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(m_server.Count("/Connect"), 0);
  g_QzAcct_conn.UserId.Empty();
}

}  // namespace

namespace {

TEST(QzspFileSysProps, ServerPropertiesFromTheRootReply) {
  struct {
    const char* pszLabel;
    const char* pszBody;
    int n26, n56;  // -1: not held
  } cases[] = {
      {"two lines", "#26=0\n#56=1\n", 0, 1},
      {"other values count as 1, last line without LF", "#26=5\n#56=1", 1, 1},
      {"a bad line drops what came before it", "#26=0\nbad\n#56=7\n", -1, 1},
      {"empty body", "", -1, -1},
  };
  for (const auto& c : cases) {
    QzspFileSys fs;
    TavHttpTxn reply;
    reply.m_sRecvBodyStrA = c.pszBody;
    EXPECT_TRUE(fs.GetFSprops(reply));
    int nValue = -1;
    EXPECT_EQ(fs.m_fsProps.Lookup(26, nValue) ? nValue : -1, c.n26) << c.pszLabel;
    nValue = -1;
    EXPECT_EQ(fs.m_fsProps.Lookup(56, nValue) ? nValue : -1, c.n56) << c.pszLabel;
  }
  QzspFileSys fs;
  TavHttpTxn reply;
  reply.m_sRecvBodyStrA = "#26=0\n#34=1\n#27=0\n";
  fs.GetFSprops(reply);
  EXPECT_FALSE(fs.GetBool(QzFsPropId(26)));  // the server's word
  EXPECT_FALSE(fs.GetBool(QzFsPropId(34)));  // fixed whatever the server says
  EXPECT_TRUE(fs.GetBool(QzFsPropId(27)));
  EXPECT_TRUE(fs.GetBool(QzFsPropId(29)));  // the default of a property not sent
  EXPECT_FALSE(fs.GetBool(QzFsPropId(57)));
}

TEST_F(QzspFileSysTest, ListingRepliesAreChecked) {
  QzspFileSys fs;
  Connect(fs);
  TAV::CTavList<CFileInfo> entries;
  CStr sNext;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.ListDirPaged("/", false, 0, "", entries, sNext, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), " QzspFileSys::ListDirPaged: bad page size (0)");
  EXPECT_EQ(m_server.Count("/ListDirPaged"), 0);

  m_server.m_onReply = [](const std::string& sVerb, TavHttpServerTxn& txn) {
    if (sVerb == "ListDirPaged") txn.m_outHeaders.SetOutHeader("x-tav-list-size", "9");
    if (sVerb == "IsFile") txn.m_outHeaders.SetOutHeader("is-file", "true");
  };
  EXPECT_FALSE(fs.ListDirPaged("/", false, 100, "", entries, sNext, err, sErr));
  EXPECT_EQ(S(sErr), "list size mismatch (9 in header, 1 items read)");
  EXPECT_EQ(entries.GetCount(), 1u) << "the records read stay";
  bool bFile = true;
  ASSERT_TRUE(fs.IsFile("/a.txt", bFile, err, sErr)) << S(sErr);
  EXPECT_FALSE(bFile) << "only \"True\" means a file";
  m_server.m_onReply = nullptr;
}

}  // namespace
