// quota-e2e-test.cpp: quotas of the file server end to end over TLS on
// loopback. Alice's home folder gets a small quota; her sessions run on the
// quota home file system. Our QZTP client (`QzspFileSys`) and curl (raw
// transactions with Digest: seeks, then writes) meet the limit with kind
// 10 and the operation's "Not enough free space (...)" text; after
// replacing, deleting and truncating, the running total equals a new
// measurement of the folder; two sessions writing under one key at once
// stay within the quota; the usage cache is refused to the user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "backends/local/server-quota.h"
#include "backends/local/unix-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/files/tav-file-ops.h"
#include "testsupport/env-scope.h"

namespace zemo::test {
namespace {

using Headers = std::map<std::string, std::string>;

class QuotaE2E : public FileServerQuotaE2E {
 protected:
  QuotaE2E() : FileServerQuotaE2E("quota-e2e-") {}
  void Connect(QzspFileSys& fs) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/");
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
    // The first file verb builds the home view, which loads the usage.
    CFileInfo info;
    ASSERT_TRUE(fs.GetInfo("/alice", info, err, sErr)) << S(sErr);
  }
  // The database's own measure of the folder.
  int64_t Measure() {
    int64_t nTotal = 0;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(QzComputeFolderDiskUsage(C(m_dir.File("alice")), 4096, nTotal, nullptr, err, sErr))
        << S(sErr);
    return nTotal;
  }

  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  TavTermErr m_err;
  CStr m_sErr;
};

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t Count(const std::string& s) { return static_cast<uint32_t>(s.size()); }

TEST_F(QuotaE2E, OurClientMeetsTheLimitWithKind10) {
  WriteFile(m_dir.File("alice/seed"), std::string(10000, 's'));
  QzspFileSys fs;
  Connect(fs);
  ASSERT_EQ(Used(), Measure()) << "the entry was loaded by measuring the folder";
  const std::string sBig(10000, 'b');
  struct Case {
    const char* pszLabel;
    const char* pszText;
    std::function<bool()> op;
  } cases[] = {
      {"MakeFolder", "MakeFolder", [&] { return fs.MakeFolder("/alice/sub", m_err, m_sErr); }},
      {"CopyFileFs", "CopyFileFs",
       [&] {
         CFileInfo info;
         return fs.CopyFileFs("/alice/seed", "/alice/copy", info, m_err, m_sErr);
       }},
      {"an upload", "WriteBuf",
       [&] {
         CFileInfo info;
         info.SetFile();
         info.size = Count(sBig);
         const bool bOk = fs.OpenUpload("/alice/up", info, m_err, m_sErr) &&
                          fs.UploadBuf(Bytes(sBig), Count(sBig), m_err, m_sErr);
         TavTermErr err;
         CStr sErr;
         fs.CloseUpload(false, err, sErr);
         return bOk;
       }},
      {"a write after a seek", "WriteBuf",
       [&] {
         CFileInfo info;
         const bool bOk = fs.OpenFile(3, "/alice/seed", 8 | 2, info, m_err, m_sErr) &&
                          fs.WriteBufPosn(3, 10000, Bytes(sBig), Count(sBig), m_err, m_sErr);
         TavTermErr err;
         CStr sErr;
         fs.CloseFile(3, err, sErr);
         return bOk;
       }},
      {"SetFileLengthByName", "SetFileLength",
       [&] { return fs.SetFileLengthByName("/alice/seed", 1 << 20, 0, m_err, m_sErr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    LeaveFree(4096);
    const int64_t nBefore = Used();
    EXPECT_FALSE(c.op());
    EXPECT_EQ(m_err, TavTErr_DiskFull) << S(m_sErr);
    EXPECT_NE(S(m_sErr).find(std::string("Not enough free space (") + c.pszText + ")"),
              std::string::npos)
        << S(m_sErr);
    EXPECT_EQ(ReadFile(m_dir.File("alice/seed")), std::string(10000, 's'));
    EXPECT_LE(Used() - nBefore, 4096);
  }
  EXPECT_FALSE(Exists(m_dir.File("alice/sub")));
  EXPECT_FALSE(Exists(m_dir.File("alice/copy")));
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  LeaveFree(5000);
  ASSERT_TRUE(fs.GetFreeDiskSpace("/alice", nFree, nTotal, nAvail, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(nFree, 5000);
  EXPECT_EQ(nTotal, 1 << 20) << "the target's quota, as the account gives it";
}

TEST_F(QuotaE2E, AfterReplacingDeletingAndTruncatingTheTotalIsTheMeasure) {
  QzspFileSys fs;
  Connect(fs);
  auto upload = [&](const char* pszPath, const std::string& sData) {
    CFileInfo info;
    info.SetFile();
    info.size = Count(sData);
    ASSERT_TRUE(fs.OpenUpload(pszPath, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(fs.UploadBuf(Bytes(sData), Count(sData), m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(fs.CloseUpload(true, m_err, m_sErr)) << S(m_sErr);
  };
  upload("/alice/a", std::string(10000, 'a'));
  upload("/alice/a", std::string(100, 'a'));
  upload("/alice/b", std::string(70000, 'b'));
  upload("/alice/b", std::string(5000, 'b'));
  CFileInfo info;
  ASSERT_TRUE(fs.CopyFileFs("/alice/b", "/alice/c", info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.MoveFile("/alice/c", "/alice/a", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.OpenFile(4, "/alice/t", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  const std::string sData(40000, 't');
  ASSERT_TRUE(fs.WriteBufPosn(4, 0, Bytes(sData), Count(sData), m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.SetFileLength(4, 3000, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.SetFileLengthByName("/alice/b", 20000, 0, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.MakeFolder("/alice/d", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.DeleteFile("/alice/a", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Used(), Measure());
}

// Two sessions of alice write 4096-byte blocks to files of their own as
// fast as they can until the quota refuses: together they stay within it.
TEST_F(QuotaE2E, TwoSessionsRacingOnOneKeyStayWithinTheQuota) {
  QzspFileSys fsA, fsB;
  Connect(fsA);
  Connect(fsB);
  LeaveFree(40 * 4096);
  const int64_t nQuota = Used() + 40 * 4096;
  auto work = [&](QzspFileSys& fs, const char* pszPath) {
    TavTermErr err;
    CStr sErr;
    CFileInfo info;
    if (!fs.OpenFile(5, pszPath, 16 | 2, info, err, sErr)) return;
    const std::string sBlock(4096, 'w');
    for (int i = 0; i < 60; i++) {
      if (!fs.WriteBuf(5, Bytes(sBlock), Count(sBlock), err, sErr)) {
        EXPECT_EQ(err, TavTErr_DiskFull) << S(sErr);
        break;
      }
    }
    fs.CloseFile(5, err, sErr);
  };
  std::thread a([&] { work(fsA, "/alice/ra"); });
  std::thread b([&] { work(fsB, "/alice/rb"); });
  a.join();
  b.join();
  EXPECT_LE(Used(), nQuota);
  EXPECT_EQ(Used(), Measure());
  EXPECT_LE(Measure(), nQuota);
}

TEST_F(QuotaE2E, TheUsageCacheIsRefusedToTheUser) {
  QzspFileSys fs;
  Connect(fs);
  ASSERT_TRUE(Exists(m_dir.File("alice/.stats.tic")));
  const std::string sCache = ReadFile(m_dir.File("alice/.stats.tic"));
  CFileInfo info;
  EXPECT_FALSE(fs.OpenFile(6, "/alice/.stats.tic", 8 | 2, info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied) << S(m_sErr);
  EXPECT_FALSE(fs.DeleteFile("/alice/.stats.tic", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/.stats.tic")), sCache);
}

// curl speaks the raw transactions: a file opened, a seek into the room
// and a write there, a seek beyond it, and a write whose growth the quota
// refuses; each refusal carries kind 10 in "x-tav-err".
class QuotaCurl : public QuotaE2E {
 protected:
  CCurlResult Txn(const std::string& sVerb, const std::string& sUri, const Headers& extra = {},
                  const std::string& sBody = "") {
    std::vector<std::string> args = {"--digest",
                                     "-u",
                                     "alice:alice-pw",
                                     "-H",
                                     "user: alice",
                                     "-H",
                                     "uri: " + sUri,
                                     "-H",
                                     "x-tav-session: S-quota",
                                     "-H",
                                     "x-tav-seqno: " + std::to_string(++m_nSeq)};
    for (const auto& [k, v] : extra) args.insert(args.end(), {"-H", k + ": " + v});
    WriteFile(m_dir.File("req"), sBody);
    args.insert(args.end(), {"--data-binary", "@" + m_dir.File("req"), Url("/" + sVerb)});
    return Curl(args);
  }
  int m_nSeq = 0;
};

TEST_F(QuotaCurl, SeeksThenWritesAreChargedFromWhereTheSeekLeft) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_EQ(Txn("Connect", "/").nStatus, 200);
  ASSERT_EQ(Txn("OpenFile", "/alice/c.bin", {{"dix", "3"}, {"rws-mode", "66"}}).nStatus, 200);
  LeaveFree(3 * 4096);
  // Within the room: a seek to 8000 and 100 bytes there.
  ASSERT_EQ(Txn("SetFilePosn", "/alice/c.bin", {{"dix", "3"}, {"position", "8000"}}).nStatus, 200);
  CCurlResult r = Txn("WriteBuf", "/alice/c.bin", {{"dix", "3"}}, std::string(100, 'x'));
  ASSERT_EQ(r.nStatus, 200) << r.sHead;
  EXPECT_EQ(Used(), Measure());
  // A seek past what is left.
  r = Txn("SetFilePosn", "/alice/c.bin", {{"dix", "3"}, {"position", "100000"}});
  EXPECT_EQ(r.nStatus, 500) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("x-tav-err: 10")) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("Not enough free space (SetFilePosn)")) << r.sHead;
  // A write from 8100 that grows the file past the quota.
  r = Txn("WriteBuf", "/alice/c.bin", {{"dix", "3"}}, std::string(20000, 'y'));
  EXPECT_EQ(r.nStatus, 500) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("x-tav-err: 10")) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("Not enough free space (WriteBuf)")) << r.sHead;
  r = Txn("WriteBufPosn", "/alice/c.bin", {{"dix", "3"}, {"position", "50000"}}, "z");
  EXPECT_EQ(r.nStatus, 500) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("x-tav-err: 10")) << r.sHead;
  ASSERT_EQ(Txn("CloseFile", "/alice/c.bin", {{"dix", "3"}}).nStatus, 200);
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("alice/c.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8100);
  EXPECT_EQ(Used(), Measure());
}

}  // namespace
}  // namespace zemo::test
