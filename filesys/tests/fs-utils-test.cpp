// fs-utils-test.cpp: the file-system utilities and the body comparison on
// the local disk and against the real file server: connecting, folder
// paths, buffered and whole-file transfers, tree listing and deletion
// (which now report the items they could not delete), the lowest
// modification time of a tree, the digest text.
#include "filesys/qz-fs-utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>

#include "backends/local/local-fs-registry.h"
#include "filesys/tests/file-op-fixture.h"

namespace zemo::test {
namespace {

class FsUtils : public FileOpServer {
 protected:
  std::string L(const std::string& s) { return m_dir.File("local/" + s); }
};

TEST(CBinBlob16Test, TextForm) {
  CBinBlob16 b;
  EXPECT_EQ(S(b.StrA()), "()");
  for (int i = 0; i < 16; i++) b.m_ab[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(S(b.StrA()), "00112233445566778899AABBCCDDEEFF");
}

TEST_F(FsUtils, CompareFileBodiesOnTwoFileSystems) {
  QzspFileSys remote;
  Connect(remote, false);
  const std::string sData = Pattern(300000, 51);
  struct Case {
    const char* pszName;
    std::string sOther;
    bool bEqual;
    const char* pszText;
  } cases[] = {
      {"equal", sData, true, ""},
      {"a prefix", sData.substr(0, 1000), false, ""},
      {"differ at the first byte", std::string(1, static_cast<char>(sData[0] ^ 1)) + sData.substr(1),
       false, "differ at pos 0"},
      {"differ late", sData.substr(0, 299999) + "!", false, "differ at pos 299999"},
  };
  WriteFile(L("a.bin"), sData);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    WriteFile(m_dir.File("alice/b.bin"), c.sOther);
    QzFsFileOp op(&m_cb);
    bool bEqual = !c.bEqual;
    CStr sErr;
    ASSERT_TRUE(op.CompareFileBodies(&m_local, &remote, C(L("a.bin")), "/alice/b.bin", -1, -1,
                                     bEqual, m_err, sErr))
        << S(sErr);
    EXPECT_EQ(bEqual, c.bEqual);
    EXPECT_EQ(S(sErr), c.pszText);
  }
  CTavFileBufIO reader;
  uint8_t ch = 0;
  bool bEOF = false;
  EXPECT_FALSE(QzReadCharFromFS(&m_local, reader, ch, bEOF, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "bad zero buffer size");
}

TEST_F(FsUtils, ConnectingByPathAndByRecord) {
  WriteFile(L("b.txt"), "bee");
  TAV::CTavAutoPtr<QzFileSys> pFs;
  CStr sName;
  ASSERT_TRUE(QzConnectLocalFS(C(L("b.txt")), pFs, sName, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(sName), "/b.txt");
  CStr sData;
  CFileInfo info;
  ASSERT_TRUE(QzDownloadFileToString(pFs, sName, sData, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(sData), "bee");

  QzFolderCoords coords;
  coords.conn.m_sUrlA = "nosuch://x/";
  EXPECT_FALSE(QzConnectAnyFS(coords, nullptr, pFs, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "QzConnectAnyFS Cannot create FS instance for: nosuch://x/");

  setenv("ZEMO_UTILS_TEST_DIR", L("").c_str(), 1);
  coords.conn.m_sUrlA = "file://%ZEMO_UTILS_TEST_DIR%/";
  ASSERT_TRUE(QzExpandConnectFS(pFs, coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(coords.conn.m_sUrlA).find('%'), std::string::npos) << S(coords.conn.m_sUrlA);
  info.Empty();
  EXPECT_TRUE(pFs->GetInfo("/b.txt", info, m_err, m_sErr)) << S(m_sErr);
  coords.opts.nCompressType = 1;  // asks for the zip overlay, which this build lacks
  EXPECT_FALSE(QzExpandConnectFS(pFs, coords, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("Unknown file system at '", 0), 0u) << S(m_sErr);
  coords.conn.m_sUrlA.Empty();
  EXPECT_FALSE(QzExpandConnectFS(pFs, coords, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Cannot Connect to Empty Url");
}

TEST_F(FsUtils, FolderPathsAreCreatedAndFilesInTheWayDeletedWhenAsked) {
  QzspFileSys remote;
  Connect(remote, false);
  ASSERT_TRUE(QzCreateFolderPathInFS(&remote, "/alice/x/y/z", false, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(Exists(m_dir.File("alice/x/y/z")));
  WriteFile(m_dir.File("alice/x/file"), "in the way");
  EXPECT_FALSE(QzCreateFolderPathInFS(&remote, "/alice/x/file", false, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("its place is taken by a file with the same name"), std::string::npos)
      << S(m_sErr);
  ASSERT_TRUE(QzCreateFolderPathInFS(&remote, "/alice/x/file", true, m_err, m_sErr)) << S(m_sErr);
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("alice/x/file").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(QzCreateFolderPathInFS(&remote, "alice/q", false, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "not absolute path specified");
}

TEST_F(FsUtils, BufferedAndWholeFileTransfers) {
  QzspFileSys remote;
  Connect(remote, false);
  const std::string sData = Pattern(700001, 52);
  CFileInfo info;
  info.size = static_cast<int64_t>(sData.size());
  CTavFileBufIO writer;
  ASSERT_TRUE(QzOpenForBufWriteFS(&remote, "/alice/buf.bin", info, writer, m_err, m_sErr))
      << S(m_sErr);
  const auto* p = reinterpret_cast<const uint8_t*>(sData.data());
  for (size_t i = 0; i < sData.size(); i += 100000) {
    const int n = static_cast<int>(std::min<size_t>(100000, sData.size() - i));
    ASSERT_TRUE(QzWriteBufToFS(&remote, writer, p + i, n, m_err, m_sErr)) << S(m_sErr);
  }
  ASSERT_TRUE(QzWriteBufToFS(&remote, writer, nullptr, 0, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(remote.CloseUpload(true, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/buf.bin")), sData);

  CTavFileBufIO reader;
  CFileInfo rinfo;
  ASSERT_TRUE(QzOpenForBufReadFS(&remote, "/alice/buf.bin", rinfo, reader, m_err, m_sErr))
      << S(m_sErr);
  std::string sBack(sData.size() + 10, '\0');
  uint32_t nRead = 0;
  ASSERT_TRUE(QzReadBufFromFS(&remote, reader, reinterpret_cast<uint8_t*>(&sBack[0]),
                              static_cast<int>(sBack.size()), nRead, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(nRead, sData.size());
  sBack.resize(nRead);
  EXPECT_EQ(sBack, sData);
  ASSERT_TRUE(remote.CloseDownload(true, m_err, m_sErr)) << S(m_sErr);

  WriteFile(L("up.bin"), sData);
  ASSERT_TRUE(QzUploadFileFromFile(&remote, "/alice/up.bin", C(L("up.bin")), m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(Same(L("up.bin"), m_dir.File("alice/up.bin")));
  CFileInfo dinfo;
  ASSERT_TRUE(QzDownloadFileToFile(&remote, "/alice/up.bin", C(L("down.bin")), dinfo, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(Same(L("down.bin"), m_dir.File("alice/up.bin")));
  ASSERT_TRUE(QzUploadFileFromString(&remote, "/alice/s.txt", "a string", m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/s.txt")), "a string");
}

TEST_F(FsUtils, WholeFileDownloadRetriesNetworkFailuresOnly) {
  WriteFile(L("w.txt"), "whole");
  m_local.SetCallbacks(&m_cb);
  m_local.m_nFailCount = 1;
  m_local.m_failKind = TavTErr_Network;
  CStr sData;
  CFileInfo info;
  ASSERT_TRUE(QzDownloadFileToString(&m_local, C(L("w.txt")), sData, info, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(S(sData), "whole");
  EXPECT_EQ(m_cb.Lines("QzDownloadFileToString: DownloadBuf: injected read failure").size(), 1u);
  m_local.m_nFailCount = 1;
  m_local.m_failKind = TavTErr_Failure;
  info.Empty();
  EXPECT_FALSE(QzDownloadFileToString(&m_local, C(L("w.txt")), sData, info, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "injected read failure");
  m_local.SetCallbacks(nullptr);
}

// The deletions used to report success whatever they left behind.
TEST_F(FsUtils, TreeListingAndDeletionReportWhatStays) {
  for (const char* psz : {"t", "t/a", "t/a/b", "t/c"}) ASSERT_EQ(mkdir(L(psz).c_str(), 0755), 0);
  for (const char* psz : {"t/f1", "t/a/f2", "t/a/b/keep", "t/c/f3"}) WriteFile(L(psz), psz);
  TAV::CTavList<CFileInfo> all;
  ASSERT_TRUE(QzRecursiveFolderListFS(&m_local, C(L("t")), all, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(all.GetCount(), 7u);
  for (__POSITION* pos = all.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = all.GetNext(pos);
    EXPECT_EQ(S(item.sNameA).rfind(L("t/"), 0), 0u) << S(item.sNameA);
  }
  m_local.m_sFailDelete = "keep";
  QzFsFileOp op(&m_cb);
  EXPECT_FALSE(QzRecursiveFolderDeleteFS(&m_local, C(L("t")), op, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("Cannot delete File: "), std::string::npos) << S(m_sErr);
  EXPECT_TRUE(Exists(L("t/a/b/keep")));
  EXPECT_FALSE(Exists(L("t/f1")));
  EXPECT_FALSE(Exists(L("t/c")));
  EXPECT_FALSE(m_cb.Lines("Cannot delete Folder: ").empty());
  EXPECT_FALSE(QzRemoveFolderContentFS(&m_local, C(L("t")), op, m_err, m_sErr));
  m_local.m_sFailDelete.clear();
  ASSERT_TRUE(QzRemoveFolderContentFS(&m_local, C(L("t")), op, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(FolderNames(L("t")).empty());
  ASSERT_TRUE(QzRecursiveFolderDeleteFS(&m_local, C(L("t")), op, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Exists(L("t")));
}

// Regression: the deletion asked `IsFolder`, which follows a link, so a
// link to a folder was entered and the folder it leads to emptied.
TEST_F(FsUtils, ALinkIsDeletedAsALinkNeverEntered) {
  ASSERT_EQ(mkdir(L("full").c_str(), 0755), 0);
  for (const char* psz : {"full/one", "full/two", "full/three"}) WriteFile(L(psz), psz);
  ASSERT_EQ(mkdir(L("tree").c_str(), 0755), 0);
  ASSERT_EQ(symlink(L("full").c_str(), L("lnk").c_str()), 0);
  ASSERT_EQ(symlink(L("full").c_str(), L("tree/inner").c_str()), 0);
  QzFsFileOp op(&m_cb);
  for (const char* psz : {"lnk", "tree"}) {
    SCOPED_TRACE(psz);
    ASSERT_TRUE(QzRecursiveFolderDeleteFS(&m_local, C(L(psz)), op, m_err, m_sErr)) << S(m_sErr);
    EXPECT_FALSE(Exists(L(psz)));
    EXPECT_EQ(FolderNames(L("full")).size(), 3u) << "the folder the link leads to is untouched";
  }
}

TEST_F(FsUtils, LowestModificationTimeOfATree) {
  ASSERT_EQ(mkdir(L("m").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(L("m/sub").c_str(), 0755), 0);
  WriteFile(L("m/sub/old"), "o");
  WriteFile(L("m/zero"), "z");
  struct utimbuf t100 = {100, 100}, t0 = {0, 0}, tNew = {2000000000, 2000000000};
  ASSERT_EQ(utime(L("m/sub/old").c_str(), &t100), 0);
  ASSERT_EQ(utime(L("m/zero").c_str(), &t0), 0);
  ASSERT_EQ(utime(L("m/sub").c_str(), &tNew), 0);
  uint32_t t = 4000000000u;
  CStr sMsg;
  ASSERT_TRUE(QzMaxModTimeOfItems(C(L("m")), &m_local, t, sMsg)) << S(sMsg);
  EXPECT_EQ(t, 100u) << "lowered to the oldest, time 0 ignored";
  t = 50;
  ASSERT_TRUE(QzMaxModTimeOfItems(C(L("m")), &m_local, t, sMsg));
  EXPECT_EQ(t, 50u) << "never raised";
}

}  // namespace
}  // namespace zemo::test
