// generic-copy-test.cpp: the engine's choice of method between the local
// disk and the real file server (local copy, block upload, append, block
// download, streamed copy), progress read from another thread while a
// copy runs, folder copies that report their failed items, and copies and
// moves inside the server's file system with and without its native
// rename and server-side copy.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "filesys/tests/file-op-fixture.h"

namespace zemo::test {
namespace {

class GenericCopy : public FileOpServer {};

// Which method ran: the first log line each method writes.
const char* const kMethodLines[] = {"UploadFileBlock File=", "CopyFileAppend: File=",
                                    "DownloadFileBlock Common: File=", "CopyFileSimple: OK"};

// The top of a home view answers that it has no positional I/O (26): the
// folders below it do, and a client connected to one sees that. (A root
// folder inside the view is refused by the server today, so the test says
// what the folder would.)
class CRemoteFolder : public QzspFileSys {
 public:
  bool GetBool(eFsProps nProp) override {
    return static_cast<int>(nProp) == 26 || QzspFileSys::GetBool(nProp);
  }
};

TEST_F(GenericCopy, ChoosesTheMethodByTheProperties) {
  CRemoteFolder remote;
  Connect(remote, false);
  CFaultyDisk local2;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file://";
  ASSERT_TRUE(local2.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  const std::string sBig = Pattern(600000, 41), sSmall = Pattern(100000, 42);
  struct Case {
    const char* pszName;
    bool bUp;              // local to server, else server to local
    bool bLocalPair;       // both sides answer the local file-to-file copy
    const std::string* pData;
    size_t nOld;           // bytes of an old copy at the destination; 0 none
    const char* pszMethod; // the method's line; null: none of them
  } cases[] = {
      {"local copy", true, true, &sBig, 0, nullptr},
      {"block upload", true, false, &sBig, 400000, "UploadFileBlock File="},
      {"append upload (old copy too small)", true, false, &sBig, 100000, "CopyFileAppend: File="},
      {"streamed upload (small file)", true, false, &sSmall, 0, "CopyFileSimple: OK"},
      {"block download", false, false, &sBig, 600000, "DownloadFileBlock Common: File="},
      {"append download", false, false, &sSmall, 0, "CopyFileAppend: File="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string sLocal = m_dir.File("local/f.bin"), sServer = m_dir.File("alice/f.bin");
    const std::string sLocal2 = m_dir.File("local/g.bin");
    unlink(sLocal.c_str());
    unlink(sServer.c_str());
    unlink(sLocal2.c_str());
    QzFileSys *pSrc = &m_local, *pDst = &remote;
    CStr sSrc = C(sLocal), sDst = "/alice/f.bin";
    std::string sSrcFile = sLocal, sDstFile = sServer;
    if (c.bLocalPair) {
      m_local.m_props[120] = local2.m_props[120] = true;
      pDst = &local2;
      sDst = C(sLocal2);
      sDstFile = sLocal2;
    } else if (!c.bUp) {
      pSrc = &remote;
      pDst = &m_local;
      sSrc = "/alice/f.bin";
      sDst = C(sLocal);
      sSrcFile = sServer;
      sDstFile = sLocal;
    }
    WriteFile(sSrcFile, *c.pData);
    if (c.nOld != 0) WriteFile(sDstFile, Pattern(c.nOld, 43));
    std::map<std::string, size_t> before;
    for (const char* psz : kMethodLines) before[psz] = m_cb.Lines(psz).size();
    QzFsFileOp op(&m_cb);
    CFileInfo info;
    ASSERT_TRUE(op.CopyFileGeneric(pSrc, sSrc, pDst, sDst, sDst, info, m_err, m_sErr)) << S(m_sErr);
    m_local.m_props.clear();
    EXPECT_TRUE(Same(sSrcFile, sDstFile));
    EXPECT_EQ(op.m_nFileBytes, static_cast<int64_t>(c.pData->size()));
    for (const char* psz : kMethodLines) {
      const bool bRan = m_cb.Lines(psz).size() > before[psz];
      EXPECT_EQ(bRan, c.pszMethod != nullptr && std::string(psz) == c.pszMethod) << psz;
    }
  }
}

TEST_F(GenericCopy, ProgressIsReadFromAnotherThreadWhileTheCopyRuns) {
  QzspFileSys remote;
  Connect(remote, false);
  const std::string sData = Pattern(2000000, 44);
  WriteFile(m_dir.File("local/f.bin"), sData);
  m_proxy.SetBandwidth(EFaultDir::kToServer, 8 * 1024 * 1024);
  QzFsFileOp op(&m_cb);
  std::atomic<bool> bDone{false};
  std::vector<int64_t> seen;
  std::thread reader([&] {
    while (!bDone.load()) {
      int64_t n = 0;
      op.CollectProgress(n);
      if (seen.empty() || seen.back() != n) seen.push_back(n);
      std::this_thread::yield();
    }
  });
  CFileInfo info;
  const bool bOk = op.CopyFileGeneric(&m_local, C(m_dir.File("local/f.bin")), &remote,
                                      "/alice/f.bin", "/alice/f.bin", info, m_err, m_sErr);
  bDone = true;
  reader.join();
  ASSERT_TRUE(bOk) << S(m_sErr);
  EXPECT_TRUE(Same(m_dir.File("local/f.bin"), m_dir.File("alice/f.bin")));
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); i++) EXPECT_GE(seen[i], seen[i - 1]) << "at " << i;
  EXPECT_LE(seen.back(), static_cast<int64_t>(sData.size()));
  EXPECT_GE(seen.size(), 3u) << "values between the start and the end";
}

// The streamed copy with requests in flight on the remote side, both ways.
TEST_F(GenericCopy, StreamedCopyWithConveyors) {
  QzspFileSys remote;
  Connect(remote, true);
  const std::string sData = Pattern(1300001, 46);
  WriteFile(m_dir.File("local/s.bin"), sData);
  QzFsFileOp op(&m_cb);
  CFileInfo info;
  ASSERT_TRUE(op.CopyFileSimple(&m_local, C(m_dir.File("local/s.bin")), &remote, "/alice/s.bin",
                                info, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(Same(m_dir.File("local/s.bin"), m_dir.File("alice/s.bin")));
  CFileInfo info2;
  ASSERT_TRUE(op.CopyFileSimple(&remote, "/alice/s.bin", &m_local, C(m_dir.File("local/back.bin")),
                                info2, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(Same(m_dir.File("local/s.bin"), m_dir.File("local/back.bin")));
  EXPECT_FALSE(m_cb.Lines("CopyFileSimple: Source Conveyor starts at depth=").empty());
}

// With writes in flight, the file's count moves only as the destination
// answers: at every checkpoint it is no more than the server has written.
TEST_F(GenericCopy, ConveyorUploadCountsOnlyAnsweredWrites) {
  QzspFileSys remote;
  Connect(remote, true);
  const std::string sData = Pattern(3 * 1024 * 1024 + 5, 47);
  WriteFile(m_dir.File("local/c.bin"), sData);
  QzFsFileOp op(&m_cb);
  std::vector<std::pair<int64_t, int64_t>> ahead;  // (count, bytes on the server's disk)
  int nChecks = 0;
  m_cb.m_onCheck = [&] {
    int64_t n = 0;
    op.CollectProgress(n);
    // The upload writes a new file beside c.bin (".c.bin.qzup-...") and
    // renames it over c.bin at its close.
    int64_t nDisk = 0;
    if (DIR* pDir = opendir(m_dir.File("alice").c_str())) {
      while (dirent* p = readdir(pDir)) {
        const std::string sName = p->d_name;
        struct stat st;
        if ((sName == "c.bin" || sName.rfind(".c.bin.qzup-", 0) == 0) &&
            stat(m_dir.File("alice/" + sName).c_str(), &st) == 0 && st.st_size > nDisk) {
          nDisk = st.st_size;
        }
      }
      closedir(pDir);
    }
    nChecks++;
    if (n > nDisk) ahead.emplace_back(n, nDisk);
  };
  CFileInfo info;
  const bool bOk = op.CopyFileSimple(&m_local, C(m_dir.File("local/c.bin")), &remote,
                                     "/alice/c.bin", info, m_err, m_sErr);
  m_cb.m_onCheck = nullptr;
  ASSERT_TRUE(bOk) << S(m_sErr);
  EXPECT_TRUE(Same(m_dir.File("local/c.bin"), m_dir.File("alice/c.bin")));
  EXPECT_FALSE(m_cb.Lines("CopyFileSimple: Destination Conveyor starts at depth=").empty());
  EXPECT_GT(nChecks, 5);
  for (const auto& [n, nDisk] : ahead)
    ADD_FAILURE() << "counted " << n << " with " << nDisk << " written";
  int64_t nEnd = 0;
  op.CollectProgress(nEnd);
  EXPECT_EQ(nEnd, static_cast<int64_t>(sData.size()));
}

// A failed item used to leave the walk reporting success.
TEST_F(GenericCopy, FolderCopyGoesOnAfterAFailedItemAndReportsIt) {
  ASSERT_EQ(mkdir(m_dir.File("local/tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("local/tree/sub").c_str(), 0755), 0);
  WriteFile(m_dir.File("local/tree/a.txt"), "alpha");
  WriteFile(m_dir.File("local/tree/x"), "blocked");
  WriteFile(m_dir.File("local/tree/sub/b.txt"), "beta");
  ASSERT_EQ(mkdir(m_dir.File("alice/tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("alice/tree/x").c_str(), 0755), 0);  // takes the file's place
  WriteFile(m_dir.File("alice/tree/x/inside"), "keeps x a folder");
  QzspFileSys remote;
  Connect(remote, false);
  QzFsFileOp op(&m_cb);
  int64_t nBytes = 0, nCount = 0;
  EXPECT_FALSE(op.CopyFolderGeneric(&m_local, C(m_dir.File("local/tree")), &remote, "/alice/tree",
                                    nBytes, nCount, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("CopyFolder ERR: "), std::string::npos) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/tree/a.txt")), "alpha");
  EXPECT_EQ(ReadFile(m_dir.File("alice/tree/sub/b.txt")), "beta");
  EXPECT_EQ(nCount, 4);
  EXPECT_EQ(nBytes, 9);
}

// The server's file system without its own rename and copy: the engine
// emulates them through a local temporary file.
class CRemoteWithoutNatives : public QzspFileSys {
 public:
  bool GetBool(eFsProps nProp) override {
    const int n = static_cast<int>(nProp);
    if (n == 31) return m_bServerCopy;
    if (n == 55) return m_bNoMove;
    return QzspFileSys::GetBool(nProp);
  }
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override {
    if (!m_bRefuseCopy) return QzspFileSys::CopyFileFs(sFrom, sTo, info, err, sErr);
    err = static_cast<TavErrType>(24);
    sErr = "no copy here";
    return false;
  }
  using QzspFileSys::CloseUpload;
  using QzspFileSys::OpenUpload;
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    m_calls.push_back("open");
    return QzspFileSys::OpenUpload(sPath, info, err, sErr);
  }
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override {
    if (m_nFailUploads > 0) {
      m_nFailUploads--;
      err = TavTErr_Network;
      sErr = "injected upload failure";
      return false;
    }
    return QzspFileSys::UploadBuf(pData, nCount, err, sErr);
  }
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override {
    m_calls.push_back(bSuccess ? "close" : "close-failed");
    return QzspFileSys::CloseUpload(bSuccess, err, sErr);
  }
  bool m_bServerCopy = true, m_bNoMove = false, m_bRefuseCopy = false;
  int m_nFailUploads = 0;
  std::vector<std::string> m_calls;
};

// A retried upload used to open anew while the failed one stayed open on
// the server.
TEST_F(GenericCopy, EmulatedCopyClosesAFailedUploadBeforeTheNextOne) {
  CRemoteWithoutNatives remote;
  Connect(remote, false);
  remote.m_bServerCopy = false;
  remote.m_nFailUploads = 1;
  const std::string sData = Pattern(50000, 47);
  WriteFile(m_dir.File("alice/a.bin"), sData);
  QzFsFileOp op(&m_cb);
  ASSERT_TRUE(op.CopyMoveFileGeneric(&remote, "/alice/a.bin", "/alice/b.bin", false, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/b.bin")), sData);
  EXPECT_EQ(remote.m_calls, (std::vector<std::string>{"open", "close-failed", "open", "close"}));
  EXPECT_EQ(FolderNames(m_dir.File("alice")).size(), 2u) << "no temporary name left";
}

TEST_F(GenericCopy, CopiesAndMovesInsideTheServersFileSystem) {
  struct Case {
    const char* pszName;
    bool bMove, bServerCopy, bNoMove, bRefuseCopy;
    size_t nSize;
    const char* pszLog;  // a line that must appear; null: none asked
  } cases[] = {
      {"native rename", true, true, false, false, 5000, nullptr},
      {"server-side copy", false, true, false, false, 5000, nullptr},
      {"emulated copy through a temporary name", false, false, false, false, 5000, nullptr},
      {"emulated copy straight to the name", false, false, false, false, 4000, nullptr},
      {"emulated move without rename", true, false, true, false, 300000, nullptr},
      {"server copy refused", false, true, false, true, 5000,
       "CopyMoveFileGeneric: CopyLocal after: no copy here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRemoteWithoutNatives remote;
    Connect(remote, false);
    remote.m_bServerCopy = c.bServerCopy;
    remote.m_bNoMove = c.bNoMove;
    remote.m_bRefuseCopy = c.bRefuseCopy;
    const std::string sData = Pattern(c.nSize, 45);
    WriteFile(m_dir.File("alice/a.bin"), sData);
    unlink(m_dir.File("alice/b.bin").c_str());
    QzFsFileOp op(&m_cb);
    ASSERT_TRUE(op.CopyMoveFileGeneric(&remote, "/alice/a.bin", "/alice/b.bin", c.bMove, m_err,
                                       m_sErr))
        << S(m_sErr);
    EXPECT_EQ(ReadFile(m_dir.File("alice/b.bin")), sData);
    EXPECT_EQ(Exists(m_dir.File("alice/a.bin")), !c.bMove);
    const std::vector<std::string> names = FolderNames(m_dir.File("alice"));
    EXPECT_EQ(names.size(), c.bMove ? 1u : 2u) << "no temporary names left";
    if (c.pszLog != nullptr) {
      EXPECT_FALSE(m_cb.Lines(c.pszLog).empty());
    }
  }
  QzspFileSys remote;
  Connect(remote, false);
  QzFsFileOp op(&m_cb);
  EXPECT_FALSE(op.CopyMoveFileGeneric(&remote, "/alice/b.bin", "/alice/b.bin", true, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "CopyMoveFileGeneric: Source and Destination are the same");
}

TEST_F(GenericCopy, FolderMovedItemByItem) {
  ASSERT_EQ(mkdir(m_dir.File("alice/from").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("alice/from/empty").c_str(), 0755), 0);
  WriteFile(m_dir.File("alice/from/f.txt"), "moved");
  QzspFileSys remote;
  Connect(remote, false);
  QzFsFileOp op(&m_cb);
  ASSERT_TRUE(op.MoveFolderGeneric(&remote, "/alice/from", "/alice/to", 0, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_FALSE(Exists(m_dir.File("alice/from")));
  EXPECT_EQ(ReadFile(m_dir.File("alice/to/f.txt")), "moved");
  EXPECT_TRUE(Exists(m_dir.File("alice/to/empty")));
  EXPECT_FALSE(m_cb.Lines("MoveFolder moved File: ").empty());
  ASSERT_TRUE(op.MoveFolderGeneric(&remote, "/alice/to", "/alice/again", -1, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/again/f.txt")), "moved");
}

}  // namespace
}  // namespace zemo::test
