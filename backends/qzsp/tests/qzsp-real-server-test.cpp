// qzsp-real-server-test.cpp: the transfer-protocol file system against the
// whole file server (router, transaction entry with Digest login and
// sequence numbers, sessions, verbs) on loopback over TLS, with the file
// server's own end-to-end fixture: the main road of reads and writes, a
// split-phase open closed on the server, listings, names that differ only
// in case, modes and owners, a session the server forgot, a connection cut
// in the middle of a read, and descriptors that outlive a server restart.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys-options.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "backends/qzsp/tests/qzsp-e2e-fixture.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"
#include "testsupport/fault-proxy.h"

namespace zemo::test {
namespace {

class QzspRealServer : public QzspE2E {
 protected:
  void SetUp() override { QzspE2E::SetUp(); }
  void TearDown() override { QzspE2E::TearDown(); }
  // Connects as "alice" to the root of her home view (or to `sFolder` in
  // it), where her home folder is "/alice".
  void Connect(QzspFileSys& fs, int nPort = 0, const std::string& sFolder = "/") {
    QzFolderCoords coords;
    coords.conn.m_sUrlA =
        C("qztps://127.0.0.1:" + std::to_string(nPort ? nPort : m_nPort) + sFolder);
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    coords.conn.m_nonper.m_nReconnectSeconds = 20;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  bool Read(QzspFileSys& fs, uint64_t nDix, uint64_t nPosn, uint32_t nSize, std::string& sOut) {
    std::vector<uint8_t> buf(nSize);
    uint32_t nRead = 0;
    if (!fs.ReadBufPosn(nDix, nPosn, buf.data(), nSize, nRead, m_err, m_sErr)) return false;
    sOut.assign(buf.begin(), buf.begin() + nRead);
    return true;
  }
};

// A client connected to a folder below the top takes the root that the
// server answers and sets it as its root folder: that root names the same
// folder again, not one of the same name inside it, and paths below it
// reach that folder's items.
TEST_F(QzspRealServer, ConnectedToAFolderItsRootIsThatFolder) {
  ASSERT_EQ(mkdir(m_dir.File("alice/docs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("alice/docs/sub").c_str(), 0755), 0);
  WriteFile(m_dir.File("alice/docs/a.txt"), "alpha");
  WriteFile(m_dir.File("alice/docs/sub/b.txt"), "beta!");
  QzspFileSys fs;
  ASSERT_NO_FATAL_FAILURE(Connect(fs, 0, "/alice/docs"));
  EXPECT_EQ(S(fs.m_sRootDirA), "/alice/docs");
  // Set again with the root it already has, as a copy does after Connect.
  ASSERT_TRUE(fs.SetRootDir(fs.m_sRootDirA, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(fs.m_sRootDirA), "/alice/docs");
  const struct {
    const char* pszFolder;
    std::vector<std::string> names;
  } cases[] = {{"", {"a.txt", "sub"}}, {"/sub", {"b.txt"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFolder);
    TAV::CTavList<CFileInfo> entries;
    ASSERT_TRUE(fs.ListDir(c.pszFolder, false, entries, m_err, m_sErr)) << S(m_sErr);
    std::vector<std::string> names;
    for (auto pos = entries.GetHeadPosition(); pos;)
      names.push_back(S(entries.GetNext(pos).sNameA));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
  }
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/sub/b.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  // A root below the current one, then back to the top of the view.
  ASSERT_TRUE(fs.SetRootDir("/alice/docs/sub", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.GetInfo("/b.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  ASSERT_TRUE(fs.SetRootDir("/alice", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.GetInfo("/docs/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  // A root beside the current one that is a link out (to bob's folder) is
  // refused, and the session is left with no root (not even its old one)
  // until a root is set again.
  ASSERT_EQ(symlink(m_dir.File("bob").c_str(), m_dir.File("alice/out").c_str()), 0);
  ASSERT_TRUE(fs.SetRootDir("/alice/docs", m_err, m_sErr)) << S(m_sErr);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.SetRootDir("/alice/out", err, sErr));
  EXPECT_NE(S(sErr).find("cannot set root folder"), std::string::npos) << S(sErr);
  EXPECT_FALSE(fs.GetInfo("/secret.txt", info, err, sErr));
  EXPECT_FALSE(fs.GetInfo("/a.txt", info, err, sErr));
  EXPECT_NE(S(sErr).find("no root folder"), std::string::npos) << S(sErr);
  ASSERT_TRUE(fs.SetRootDir("/alice/docs", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.GetInfo("/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
}

TEST_F(QzspRealServer, ReadsAndWritesAcrossBlocksWholeAndPipelined) {
  QzspFileSys fs;
  Connect(fs);
  const std::string sData = Pattern(3 * 32768 + 1000);
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(7, "/alice/big.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  for (size_t i = 0; i < sData.size(); i += 32768) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(32768, sData.size() - i));
    ASSERT_TRUE(
        fs.WriteBufPosn(7, i, reinterpret_cast<const uint8_t*>(sData.data()) + i, n, m_err, m_sErr))
        << S(m_sErr);
  }
  ASSERT_TRUE(fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/big.bin")), sData);

  ASSERT_TRUE(fs.OpenFile(7, "/alice/big.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sPart;
  ASSERT_TRUE(Read(fs, 7, 30000, 40000, sPart)) << S(m_sErr);
  EXPECT_EQ(sPart, sData.substr(30000, 40000));
  ASSERT_TRUE(Read(fs, 7, 3 * 32768, 32768, sPart)) << S(m_sErr);
  EXPECT_EQ(sPart, sData.substr(3 * 32768));  // a short read at the end

  for (uint64_t b = 0; b < 4; b++)
    ASSERT_TRUE(fs.ReadBufPosnReq(7, b * 32768, 32768, m_err, m_sErr)) << S(m_sErr);
  for (uint64_t b = 0; b < 4; b++) {
    std::vector<uint8_t> buf(32768);
    uint32_t nRead = 0;
    ASSERT_TRUE(fs.ReadBufPosnResp(7, buf.data(), 32768, nRead, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + nRead), sData.substr(b * 32768, nRead));
  }
  ASSERT_TRUE(fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
}

TEST_F(QzspRealServer, CloseFileClosesASplitPhaseOpenOnTheServer) {
  WriteFile(m_dir.File("alice/a.txt"), "alpha");
  QzspFileSys fs;
  Connect(fs);
  CFileInfo info, parent;
  ASSERT_TRUE(fs.OpenFileReqEx(9, "/alice/a.txt", 1800, 1, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.OpenFileRespEx(1, info, parent, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  std::string s;
  ASSERT_TRUE(Read(fs, 9, 0, 100, s)) << S(m_sErr);
  EXPECT_EQ(s, "alpha");
  ASSERT_TRUE(fs.CloseFile(9, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Read(fs, 9, 0, 100, s)) << "the server still holds descriptor 9";
}

TEST_F(QzspRealServer, ListingsAndNames) {
  WriteFile(m_dir.File("alice/a.txt"), "alpha");
  QzspFileSys fs;
  Connect(fs);
  ASSERT_TRUE(fs.MakeFolder("/alice/sub", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.MoveFile("/alice/a.txt", "/alice/sub/b c.txt", m_err, m_sErr)) << S(m_sErr);
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(fs.ListDir("/alice/sub", false, entries, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(entries.GetCount(), 1u);
  EXPECT_EQ(S(entries.GetHead().sNameA), "b c.txt");
  CFileInfo info;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.GetInfo("/alice/a.txt", info, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound) << S(sErr);
}

// The served Linux volume tells "A.txt" from "a.txt", and the server says
// so: the client sees two files with their own contents.
TEST_F(QzspRealServer, NamesThatDifferInCaseAreTwoFiles) {
  WriteFile(m_dir.File("alice/A.txt"), "upper");
  WriteFile(m_dir.File("alice/a.txt"), "lower!");
  QzspFileSys fs;
  Connect(fs);
  EXPECT_TRUE(fs.GetBool(QzFsProp_CaseSensitive));
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(fs.ListDir("/alice", false, entries, m_err, m_sErr)) << S(m_sErr);
  std::vector<std::string> names;
  for (auto pos = entries.GetHeadPosition(); pos;) names.push_back(S(entries.GetNext(pos).sNameA));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a.txt"}));
  const struct {
    const char* pszPath;
    int64_t nSize;
  } cases[] = {{"/alice/A.txt", 5}, {"/alice/a.txt", 6}};
  for (const auto& c : cases) {
    CFileInfo info;
    ASSERT_TRUE(fs.GetInfo(c.pszPath, info, m_err, m_sErr)) << c.pszPath << ": " << S(m_sErr);
    EXPECT_EQ(info.size, c.nSize) << c.pszPath;
  }
}

// From the loopback address the server gives a forgotten session a fresh
// one instead of 505 (the 505 road is tested in qzsp-file-sys-test.cpp):
// the verb must still be served.
TEST_F(QzspRealServer, SessionTheServerForgotStillServes) {
  WriteFile(m_dir.File("alice/a.txt"), "alpha");
  QzspFileSys fs;
  Connect(fs);
  QzRemoveDirectServerSessions();  // the server forgets every session
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/alice/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
}

// The top of the home view says that modes are kept (a client decides by
// that answer once, when it connects), and modes set on a file and on a
// folder reach the disk and come back in the item's record.
TEST_F(QzspRealServer, ModesOfFilesAndFoldersAreKept) {
  WriteFile(m_dir.File("alice/f"), "data");
  QzspFileSys fs;
  Connect(fs);
  EXPECT_TRUE(fs.GetBool(QzFsProp_UnixPerms));
  ASSERT_TRUE(fs.MakeFolder("/alice/d", m_err, m_sErr)) << S(m_sErr);
  struct SCase {
    const char* pszPath;
    uint32_t nMode;
  };
  for (const SCase& c : {SCase{"f", 0600}, SCase{"d", 0750}, SCase{"f", 0755}}) {
    const std::string sPath = std::string("/alice/") + c.pszPath;
    ASSERT_TRUE(fs.SetAttributes(C(sPath), QzAttr_UnixBits | c.nMode, m_err, m_sErr)) << S(m_sErr);
    struct stat st;
    ASSERT_EQ(stat(m_dir.File(sPath.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.nMode) << sPath << " on the disk";
    CFileInfo info;
    ASSERT_TRUE(fs.GetInfo(C(sPath), info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(info.dwBitAttrs & (QzAttr_UnixBits | 07777), QzAttr_UnixBits | c.nMode) << sPath;
  }
}

// Owner changes are refused unless the server allows them; allowed, they
// reach the disk (the server runs as root here) and the item's owner text
// in records and listings names the new owner.
TEST_F(QzspRealServer, OwnersChangeOnlyWhereTheServerAllowsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  WriteFile(m_dir.File("alice/f"), "data");
  QzspFileSys fs;
  Connect(fs);
  struct stat st;
  ASSERT_FALSE(fs.SetFileOwner("/alice/f", "1234:4321", m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("owner changes are turned off"), std::string::npos) << S(m_sErr);
  ASSERT_EQ(stat(m_dir.File("alice/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);

  g_bLocalFsAllowOwnerChange = true;
  const bool bOk = fs.SetFileOwner("/alice/f", "1234:4321", m_err, m_sErr);
  g_bLocalFsAllowOwnerChange = false;
  ASSERT_TRUE(bOk) << S(m_sErr);
  ASSERT_EQ(stat(m_dir.File("alice/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 4321u);
  // The records that carry owners: the item's own (GetInfoEx) and the
  // listing of its folder with owners (what the cache lists with).
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfoEx("/alice/f", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(info.sOwner), "1234:4321");
  TAV::CTavList<CFileInfo> entries;
  const TAV::CTavList<CStr> noNames;
  ASSERT_TRUE(fs.ListDirEx("/alice", 19, -1, noNames, entries, m_err, m_sErr)) << S(m_sErr);
  std::string sOwner = "<not listed>";
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& e = entries.GetNext(pos);
    if (S(e.sNameA) == "f") sOwner = S(e.sOwner);
  }
  EXPECT_EQ(sOwner, "1234:4321");
}

TEST_F(QzspRealServer, ConnectionCutInTheMiddleOfAReadCompletesIt) {
  const std::string sData = Pattern(2 * 32768);
  WriteFile(m_dir.File("alice/cut.bin"), sData);
  CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_nPort));
  QzspFileSys fs;
  Connect(fs, proxy.Port());
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(2, "/alice/cut.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  // The request reaches the server while its answer is held back, and the
  // connection breaks: the transport sends it again on a new connection
  // and the server answers the repeat once.
  const int64_t nSent = proxy.Counts().nBytes[0];
  proxy.SetDelay(EFaultDir::kToClient, 60000);
  ASSERT_TRUE(fs.ReadBufPosnReq(2, 32768, 32768, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(
      proxy.WaitFor([&](const CFaultProxyCounts& c) { return c.nBytes[0] > nSent; }, 20000));
  proxy.CutAll(EFaultCut::kReset);
  proxy.SetDelay(EFaultDir::kToClient, 0);
  std::vector<uint8_t> buf(32768);
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.ReadBufPosnResp(2, buf.data(), 32768, nRead, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(nRead, 32768u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), sData.substr(32768));
  EXPECT_GE(proxy.Counts().nAccepted, 2);
}

// A restart of the server as its clients see it: every session forgotten
// and every connection broken. From loopback the next request revives the
// session id, without the files it held.
void RestartServer(CFaultProxy& proxy) {
  QzRemoveDirectServerSessions();
  proxy.CutAll(EFaultCut::kReset);
}

bool WriteText(QzspFileSys& fs, uint64_t nDix, int64_t nPosn, const std::string& s, TavTermErr& err,
               CStr& sErr) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<uint32_t>(s.size());
  return nPosn < 0 ? fs.WriteBuf(nDix, p, n, err, sErr)
                   : fs.WriteBufPosn(nDix, static_cast<uint64_t>(nPosn), p, n, err, sErr);
}

// Regression: after a restart the client wrote on the descriptor number of
// the killed server ("SetFilePosn: invalid qztp file handle").
TEST_F(QzspRealServer, AfterARestartADescriptorIsOpenedAgainWhereTheCallerLeftIt) {
  CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_nPort));
  QzspFileSys fs;
  Connect(fs, proxy.Port());
  CFileInfo info;
  // Opened with "create or truncate": opened again that way, the file
  // would lose what was written before the restart.
  ASSERT_TRUE(fs.OpenFile(7, "/alice/r.bin", 64 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(WriteText(fs, 7, 0, "AAAA", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.OpenFile(8, "/alice/s.bin", 64 | 2, info, m_err, m_sErr)) << S(m_sErr);
  RestartServer(proxy);
  // The revived session gets a file of its own before the old ones are used.
  ASSERT_TRUE(fs.OpenFile(9, "/alice/new.bin", 64 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(WriteText(fs, 7, -1, "BBBB", m_err, m_sErr)) << S(m_sErr);  // at position 4
  ASSERT_TRUE(WriteText(fs, 8, 0, "ss", m_err, m_sErr)) << S(m_sErr);
  for (uint64_t n : {7, 8, 9}) ASSERT_TRUE(fs.CloseFile(n, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/r.bin")), "AAAABBBB");
  EXPECT_EQ(ReadFile(m_dir.File("alice/s.bin")), "ss");
  EXPECT_EQ(ReadFile(m_dir.File("alice/new.bin")), "");
  EXPECT_GE(proxy.Counts().nAccepted, 2);
}

// When the file cannot be opened again (or the caller asked not to), the
// write fails with a text naming the file, and nothing reaches the disk.
TEST_F(QzspRealServer, ADescriptorThatCannotBeOpenedAgainFailsTheWriteClearly) {
  const struct {
    const char* pszCase;
    bool bReopen, bDelete;
    TavErrType eKind;
  } cases[] = {
      {"reopening turned off", false, false, kQzspErrDescriptorLost},
      {"deleted while the server was away", true, true, TavTerr_NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    WriteFile(m_dir.File("alice/d.bin"), "keep");
    CFaultProxy proxy;
    ASSERT_TRUE(proxy.Start(m_nPort));
    QzspFileSys fs;
    Connect(fs, proxy.Port());
    fs.m_bReopenLostDescriptors = c.bReopen;
    CFileInfo info;
    ASSERT_TRUE(fs.OpenFile(7, "/alice/d.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    RestartServer(proxy);
    if (c.bDelete) {
      ASSERT_EQ(unlink(m_dir.File("alice/d.bin").c_str()), 0);
    }
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(WriteText(fs, 7, 0, "lost", err, sErr));
    EXPECT_EQ(err, c.eKind) << S(sErr);
    EXPECT_NE(S(sErr).find("/alice/d.bin"), std::string::npos) << S(sErr);
    EXPECT_EQ(ReadFile(m_dir.File("alice/d.bin")), c.bDelete ? "" : "keep");
    EXPECT_EQ(Exists(m_dir.File("alice/d.bin")), !c.bDelete) << "created anew";
    EXPECT_TRUE(fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
  }
}

// A pipelined write whose answer was lost with the server: sent again to
// the restarted server, it fails there, and the reply says "lost, open it
// again" (retryable) with nothing confirmed, so that the caller sends the
// bytes once more on a new descriptor.
TEST_F(QzspRealServer, APipelinedWriteCutOffByARestartConfirmsNothingAndIsRetryable) {
  CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_nPort));
  QzspFileSys fs;
  Connect(fs, proxy.Port());
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(7, "/alice/p.bin", 64 | 2, info, m_err, m_sErr)) << S(m_sErr);
  const int64_t nSent = proxy.Counts().nBytes[0];
  proxy.SetDelay(EFaultDir::kToClient, 60000);
  const std::string sData = Pattern(1000);
  ASSERT_TRUE(
      fs.WriteBufPosnReq(7, 0, reinterpret_cast<const uint8_t*>(sData.data()), 1000, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(
      proxy.WaitFor([&](const CFaultProxyCounts& c) { return c.nBytes[0] > nSent; }, 20000));
  RestartServer(proxy);
  proxy.SetDelay(EFaultDir::kToClient, 0);
  uint32_t nWritten = 99;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.WriteBufPosnResp(7, nWritten, err, sErr));
  EXPECT_EQ(nWritten, 0u);
  EXPECT_EQ(err, kQzspErrDescriptorLost) << S(sErr);
  // The next whole verb opens the file again and writes.
  ASSERT_TRUE(WriteText(fs, 7, 0, sData, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/p.bin")), sData);
}

// The names in a folder of the server, "." and ".." left out, sorted.
std::vector<std::string> NamesIn(const std::string& sFolder) {
  std::vector<std::string> names;
  if (DIR* pDir = opendir(sFolder.c_str())) {
    while (dirent* p = readdir(pDir)) {
      const std::string sName = p->d_name;
      if (sName != "." && sName != "..") names.push_back(sName);
    }
    closedir(pDir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An upload replaces the server's file only when its close and the
// rename went well and the caller called it a success. One called off and
// one cut off by a restart of the server leave the old file whole; one
// whose connection was cut, or behind whose last block the server
// restarted, still replaces it with every byte; a rename that cannot be
// made fails the close. No new file stays beside the file.
// Regression: the upload opened the file with "create or truncate", so
// whatever stopped it had already destroyed the old file.
TEST_F(QzspRealServer, AnUploadReplacesTheFileOnlyAfterAGoodClose) {
  const std::string sOld = "the old file, whole\n", sNew = Pattern(3 * 32768 + 5);
  enum EFault { kNone, kCutMidway, kRestartMidway, kRestartAtEnd, kFolderInTheWay };
  const struct {
    const char* pszCase;
    EFault eFault;
    bool bSuccess;  // the flag the caller closes with (when every block went)
    bool bReplaced;
  } cases[] = {
      {"good", kNone, true, true},
      {"called off", kNone, false, false},
      {"connection cut midway", kCutMidway, true, true},
      {"server restarted midway, no reopening", kRestartMidway, true, false},
      {"server restarted before the close", kRestartAtEnd, true, true},
      {"a folder took the file's place", kFolderInTheWay, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    WriteFile(m_dir.File("alice/up.bin"), sOld);
    CFaultProxy proxy;
    ASSERT_TRUE(proxy.Start(m_nPort));
    QzspFileSys fs;
    Connect(fs, proxy.Port());
    fs.m_bReopenLostDescriptors = c.eFault != kRestartMidway;
    CFileInfo info;
    info.size = static_cast<int64_t>(sNew.size());
    ASSERT_TRUE(fs.OpenUpload("/alice/up.bin", info, m_err, m_sErr)) << S(m_sErr);
    bool bSent = true;
    for (size_t i = 0; i < sNew.size() && bSent; i += 32768) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(32768, sNew.size() - i));
      bSent = fs.UploadBuf(reinterpret_cast<const uint8_t*>(sNew.data()) + i, n, m_err, m_sErr);
      EXPECT_TRUE(ReadFile(m_dir.File("alice/up.bin")) == sOld) << "the old file while it uploads";
      if (i == 0 && c.eFault == kCutMidway) proxy.CutAll(EFaultCut::kReset);
      if (i == 0 && c.eFault == kRestartMidway) RestartServer(proxy);
    }
    EXPECT_EQ(bSent, c.eFault != kRestartMidway) << S(m_sErr);
    if (c.eFault == kRestartAtEnd) RestartServer(proxy);
    if (c.eFault == kFolderInTheWay) {
      ASSERT_EQ(unlink(m_dir.File("alice/up.bin").c_str()), 0);
      ASSERT_EQ(mkdir(m_dir.File("alice/up.bin").c_str(), 0755), 0);
      WriteFile(m_dir.File("alice/up.bin/inside"), "x");
    }
    TavTermErr err;
    CStr sErr;
    const bool bClosed = fs.CloseUpload(bSent && c.bSuccess, err, sErr);
    if (c.eFault == kFolderInTheWay) {
      EXPECT_FALSE(bClosed);
      EXPECT_EQ(S(sErr).rfind("CloseUpload: cannot replace /alice/up.bin: ", 0), 0u) << S(sErr);
      EXPECT_EQ(ReadFile(m_dir.File("alice/up.bin/inside")), "x");
    } else {
      EXPECT_TRUE(bClosed) << S(sErr);
      const std::string sNow = ReadFile(m_dir.File("alice/up.bin"));
      EXPECT_TRUE(sNow == (c.bReplaced ? sNew : sOld)) << sNow.size() << " bytes";
    }
    EXPECT_EQ(NamesIn(m_dir.File("alice")), std::vector<std::string>{"up.bin"});
    if (c.eFault == kFolderInTheWay) {
      ASSERT_EQ(unlink(m_dir.File("alice/up.bin/inside").c_str()), 0);
      ASSERT_EQ(rmdir(m_dir.File("alice/up.bin").c_str()), 0);
    }
  }
}

}  // namespace
}  // namespace zemo::test
