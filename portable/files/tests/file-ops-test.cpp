// Covers the operations that change local files: copy (with and without
// overwrite), move, tree copy with links, the deletions, disk usage, the
// folder listings and the temporary folder and names.
#include "portable/files/tav-file-ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-file-cleaner.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-thread.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

// Each test runs operations on real files in a temporary folder of its own and then checks the
// result three ways: the returned flag, the kind and wording of the error, and what is left on
// disk. The same err and sErr serve call after call, so an error has to be checked before the next
// operation runs. Paths go in through S, and listings come back through Names as sets, so the
// order of a listing does not matter. The temporary folder test also changes process-wide state,
// TMPDIR and the remembered folder, and resets the latter before it ends.
CStr S(const std::string& s) { return CStr(s.c_str()); }

std::set<std::string> Names(const TAV::CTavList<CStr>& list) {
  std::set<std::string> out;
  // GetNext hands out the element and moves pos on, so the loop header has no step of its own.
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    out.insert(list.GetNext(pos).GetRawString());
  }
  return out;
}

TEST(FileCopy, OverwriteFlagDecidesAboutAnExistingDestination) {
  CTempDir dir;
  dir.Write("src", "abc");
  // The old content must be longer than the source: without truncation the later overwrite would
  // leave "abcuch longer old content" instead of "abc".
  dir.Write("dst", "a much longer old content");
  TavTermErr err;
  CStr sErr;
  int64_t n = -1;
  // Without overwrite the existing file is kept and the copy refused.
  EXPECT_FALSE(QzCopyFile(S(dir.File("src")), S(dir.File("dst")), false, n, err, sErr));
  EXPECT_EQ(TavTErr_AlreadyExists, err.m_eErr);
  // Index 0 means that the message starts with this text; the same words further on would fail the
  // check.
  EXPECT_EQ(0, sErr.Find("cannot open file ")) << sErr.GetRawString();
  EXPECT_EQ("a much longer old content", dir.Read("dst"));
  // A link planted at the destination is not written through either.
  dir.Write("victim", "keep");
  // The link's target exists, so an open that followed the link would succeed and change victim.
  ASSERT_EQ(0, symlink(dir.File("victim").c_str(), dir.File("planted").c_str()));
  EXPECT_FALSE(QzCopyFile(S(dir.File("src")), S(dir.File("planted")), false, n, err, sErr));
  EXPECT_EQ("keep", dir.Read("victim"));
  // With overwrite the destination is truncated to the source's bytes.
  ASSERT_TRUE(QzCopyFile(S(dir.File("src")), S(dir.File("dst")), true, n, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(3, n);
  EXPECT_EQ("abc", dir.Read("dst"));
  dir.Write("empty", "");
  ASSERT_TRUE(QzCopyFile(S(dir.File("empty")), S(dir.File("new")), false, n, err, sErr));
  // n still held 3 from the copy before, so the 0 shows that an empty source stores its count too.
  EXPECT_EQ(0, n);
  // Overwrite is allowed here, so the missing source is what makes the copy fail.
  EXPECT_FALSE(QzCopyFile(S(dir.File("missing")), S(dir.File("x")), true, n, err, sErr));
  EXPECT_EQ(TavTerr_NotFound, err.m_eErr);
}

TEST(FileCopy, BodyOnlyAndMove) {
  CTempDir dir;
  dir.Write("a", "body");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzCopyFileBodyOnly(S(dir.File("a")), S(dir.File("b")), err, sErr));
  EXPECT_EQ("body", dir.Read("b"));
  ASSERT_TRUE(QzMoveFile(S(dir.File("b")), S(dir.File("c")), err, sErr));
  EXPECT_EQ("body", dir.Read("c"));
  ASSERT_EQ(0, mkdir(dir.File("full").c_str(), 0755));
  // The destination needs an entry, since a POSIX rename may replace an empty folder and the move
  // could then succeed.
  dir.Write("full/x", "");
  ASSERT_EQ(0, mkdir(dir.File("other").c_str(), 0755));
  EXPECT_FALSE(QzMoveFolder(S(dir.File("other")), S(dir.File("full")), nullptr, err, sErr));
  EXPECT_EQ(TavTErr_AlreadyExists, err.m_eErr);
  EXPECT_EQ(0, sErr.Find("cannot move folder: ")) << sErr.GetRawString();
}

TEST(FileCopy, FolderTreeWithLinksEnds) {
  CTempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("s").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.File("s/sub").c_str(), 0755));
  dir.Write("s/a.txt", "12");
  dir.Write("s/b.bin", "345");
  dir.Write("s/sub/c", "6789");
  // Followed as a folder, this link would lead to s/sub/up/sub/up and so on without end; it has to
  // arrive in the copy as a link.
  ASSERT_EQ(0, symlink("..", dir.File("s/sub/up").c_str()));  // a cycle back to the top
  ASSERT_EQ(0, symlink("a.txt", dir.File("s/la").c_str()));
  TavTermErr err;
  CStr sErr;
  int64_t n = 0;
  // The upper-case mask has to match a.txt, so masks are compared without regard to case.
  ASSERT_TRUE(QzCopyFolder(S(dir.File("s")), S(dir.File("d")), "*.TXT", false,
                           QzAttr_UnixBits | 0755, nullptr, n, err, sErr))
      << sErr.GetRawString();
  // The sum is 2 bytes of a.txt and 4 of sub/c; the 3 bytes of b.bin would make it 9.
  EXPECT_EQ(2 + 4, n);  // the mask filters the top folder's files only
  EXPECT_EQ("12", dir.Read("d/a.txt"));
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("d/b.bin"))));
  EXPECT_EQ("6789", dir.Read("d/sub/c"));
  EXPECT_TRUE(TavIsLink(S(dir.File("d/sub/up"))));
}

TEST(FileDelete, ContentByDepthAndWholeTrees) {
  CTempDir dir;
  // Parents stand before their children, because mkdir makes one level at a time.
  for (const char* p : {"t", "t/f1", "t/f1/f2", "t/e"})
    ASSERT_EQ(0, mkdir(dir.File(p).c_str(), 0755));
  dir.Write("t/x", "1");
  dir.Write("t/f1/y", "2");
  // The link leads to a folder that holds y, so a deletion that followed it would show as a lost
  // t/f1/y.
  ASSERT_EQ(0, symlink(dir.File("t/f1").c_str(), dir.File("t/link").c_str()));
  TavTermErr err;
  CStr sErr;
  TAV::CTavList<CStr> failed;
  // Depth 0 clears the files and links directly in t and leaves what lies inside f1.
  ASSERT_TRUE(QzDeleteFolderContent(S(dir.File("t")), 0, true, true, failed, nullptr, err, sErr));
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("t/x"))));
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("t/link"))));
  EXPECT_TRUE(TavIsFile(S(dir.File("t/f1/y"))));  // links are removed, never followed
  // f1 still holds f2 after depth 1: noted, not a stop, without the folder flag.
  ASSERT_TRUE(QzDeleteFolderContent(S(dir.File("t")), 1, true, false, failed, nullptr, err, sErr));
  // The depth 0 call was given the same list, so f1 is the single failure noted after both calls.
  ASSERT_EQ(1u, failed.GetCount());
  EXPECT_EQ(0, failed.GetHead().Find("Delete Folder: cannot delete folder "))
      << failed.GetHead().GetRawString();
  // The same leftover folder f1 now makes the call fail, because the last flag is set.
  EXPECT_FALSE(QzDeleteFolderContent(S(dir.File("t")), 1, true, true, failed, nullptr, err, sErr));
  EXPECT_EQ(TavTErr_NotEmpty, err.m_eErr);
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("t/e"))));
  EXPECT_TRUE(TavIsFolder(S(dir.File("t/f1"))));  // it holds a folder below depth 1
  // Depth -1 sets no limit: f1/f2, which depth 1 left behind, goes too, and then t itself.
  EXPECT_TRUE(QzRecursiveDeleteFolder(S(dir.File("t")), true, -1, true, true, nullptr, err, sErr));
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("t"))));
  EXPECT_TRUE(
      QzRecursiveDeleteFolder(S(dir.File("missing")), true, -1, true, true, nullptr, err, sErr));
}

TEST(FileDelete, EmptyFoldersUsageAndMask) {
  CTempDir dir;
  // The folder a is not empty at first, it holds b; it can go only after b has gone, so this tree
  // needs a deletion from the bottom up.
  for (const char* p : {"e", "e/a", "e/a/b", "e/c"}) ASSERT_EQ(0, mkdir(dir.File(p).c_str(), 0755));
  TavTermErr err;
  CStr sErr;
  QzDeleteEmptyFolders(S(dir.File("e")), 0, nullptr, err, sErr);
  EXPECT_TRUE(TavIsFolder(S(dir.File("e"))));
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("e/a"))));
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("e/c"))));

  ASSERT_EQ(0, mkdir(dir.File("u").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.File("u/sub").c_str(), 0755));
  dir.Write("u/one", "x");
  int64_t nTotal = 0;
  ASSERT_TRUE(QzComputeFolderDiskUsage(S(dir.File("u")), 4096, nTotal, nullptr, err, sErr));
  // Usage is counted in whole units of the size passed in: 16384 is four units of 4096, though the
  // tree holds a single byte of data.
  EXPECT_EQ(16384, nTotal);

  CStr sMsg;
  // The mask matches the name sub as well, but only files are deleted, so the folder stays.
  EXPECT_TRUE(TavDeleteFilesByMask(S(dir.File("u")), "*", sMsg)) << sMsg.GetRawString();
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("u/one"))));
  EXPECT_TRUE(TavIsFolder(S(dir.File("u/sub"))));
}

TEST(FolderList, KindsMasksAndSpecialItems) {
  CTempDir dir;
  dir.Write("file.txt", "1");
  ASSERT_EQ(0, mkdir(dir.File("sub").c_str(), 0755));
  // A FIFO is neither file, folder nor link, and the listing below has to leave it out.
  ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
  ASSERT_EQ(0, symlink("file.txt", dir.File("lf").c_str()));
  TavTermErr err;
  CStr sErr;
  TAV::CTavList<CFileInfo> items;
  ASSERT_TRUE(QzListDir(S(dir.Path()), items, err, sErr));
  std::set<std::string> names;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    names.insert(items.GetNext(pos).sNameA.GetRawString());
  }
  EXPECT_EQ((std::set<std::string>{"file.txt", "lf", "sub"}), names);

  // The link lf is wanted both among files and among folders, although its target is a file: a
  // listing does not look behind links. In the last row both kinds are asked for and the mask
  // alone removes sub and lf.
  struct {
    const char* pszLabel;
    const char* pszMask;
    bool bFiles, bFolders;
    std::set<std::string> want;
  } cases[] = {
      {"files", "", true, false, {"file.txt", "lf"}},
      {"folders", "", false, true, {"sub", "lf"}},
      {"mask", "*.TXT", true, true, {"file.txt"}},
  };
  for (const auto& c : cases) {
    // A new list for each row keeps names of the row before out of the comparison.
    TAV::CTavList<CStr> list;
    ASSERT_TRUE(
        QzListDirFiles(S(dir.Path()), c.pszMask, c.bFiles, c.bFolders, false, list, err, sErr));
    EXPECT_EQ(c.want, Names(list)) << c.pszLabel;
  }
  TAV::CTavList<CStr> full;
  // The folder is joined to the name with a slash even when it already ends in one, so "/x/" and
  // "sub" give "/x//sub". Callers that compare full paths have to expect the double slash.
  ASSERT_TRUE(QzListDirFiles(S(dir.Path() + "/"), "sub", false, true, true, full, err, sErr));
  EXPECT_EQ((std::set<std::string>{dir.Path() + "//sub"}), Names(full));
  EXPECT_FALSE(QzListDirFiles(S(dir.File("missing")), "", true, true, false, full, err, sErr));
  EXPECT_EQ(TavTerr_NotFound, err.m_eErr);
}

TEST(TempFolder, PrivateFolderNamesAndRememberOnlyWhenMade) {
  CTempDir base;  // the user's temporary folder is made below it
  zemo::test::CEnvVarScope env({"TMPDIR"});
  setenv("TMPDIR", base.Path().c_str(), 1);
  TavTermErr err;
  CStr sErr;
  CStr sFolder;
  ASSERT_TRUE(QzGetTempFolderPath("", sFolder, err, sErr)) << sErr.GetRawString();
  struct stat st;
  // lstat does not follow links, so a link to a folder would fail the check for a folder.
  ASSERT_EQ(0, lstat(sFolder.GetRawString(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 077 covers all rights of group and others: mode 0700 leaves 0, while 0755 would leave
  // 055.
  EXPECT_EQ(0u, st.st_mode & 077);
  EXPECT_NE('/', sFolder[sFolder.GetLength() - 1]);

  CTempDir dir;
  CStr sA, sB;
  // The folder t does not exist yet and is made by this call. The trailing slash here and its
  // absence in the next call name the same folder, and the null prefix becomes "qzt".
  ASSERT_TRUE(QzGetTempFilePath(S(dir.File("t/")), nullptr, sA, err, sErr));
  ASSERT_TRUE(QzGetTempFilePath(S(dir.File("t")), "qzx", sB, err, sErr));
  EXPECT_TRUE(TavIsFolder(S(dir.File("t"))));
  CFileInfo fi;
  ASSERT_TRUE(TavGetFileInfo(S(dir.File("t")), fi, err, sErr));
  // The mark comes from t being the remembered temporary folder, not from its name; it is gone
  // again after the reset below.
  EXPECT_NE(0u, fi.dwBitAttrs & QzAttr_Temp);
  unsigned nPid = TavGetProcessId();
  int nA = 0, nB = 0;
  unsigned nPidA = 0;
  ASSERT_EQ(2,
            sscanf(QzGetFileNameOfIntFilePathA(sA).GetRawString(), "qzt_%u_%d.tmp", &nPidA, &nA));
  // The process id is part of the format here, so a name with another id stops the match early and
  // gives 0 fields.
  ASSERT_EQ(1, sscanf(QzGetFileNameOfIntFilePathA(sB).GetRawString(),
                      ("qzx_" + std::to_string(nPid) + "_%d.tmp").c_str(), &nB));
  EXPECT_EQ(nPid, nPidA);
  // One counter serves both prefixes: if the first name has number 7, the second has 8. No other
  // temporary name may be asked for between the two calls.
  EXPECT_EQ(nA + 1, nB);

  // A folder that cannot be made is not remembered: the next call fails too.
  dir.Write("file", "");
  // The parent is a regular file, so the folder cannot be made below it, whatever rights the
  // process has.
  for (int n = 0; n < 2; ++n) {
    EXPECT_FALSE(QzGetTempFolderPath(S(dir.File("file/tmp")), sFolder, err, sErr));
    EXPECT_EQ(0, sErr.Find("cannot create temp folder: ")) << sErr.GetRawString();
  }
  QzResetTempFolder();
  ASSERT_TRUE(TavGetFileInfo(S(dir.File("t")), fi, err, sErr));
  EXPECT_EQ(0u, fi.dwBitAttrs & QzAttr_Temp);
}

TEST(TempFileCleaner, DeletesUnlessDetached) {
  CTempDir dir;
  TavTermErr err;
  CStr sErr, sPath;
  {
    TavTempFileWithCleaner tmp(S(dir.Path()));
    // The path is copied because tmp is gone when the deletion is checked.
    sPath = tmp.m_sPath;
    ASSERT_TRUE(QzOpenLocalFileForWrite(tmp.m_sPath, false, QzAttr_UnixBits | 0600, tmp.m_handle,
                                        err, sErr))
        << sErr.GetRawString();
    ASSERT_TRUE(QzWriteLocalFile(tmp.m_handle, "data", 4, err, sErr));
  }  // left without Detach: closed and deleted
  EXPECT_FALSE(TavDoesItemExist(sPath));
  {
    TavTempFileWithCleaner tmp(S(dir.Path()));
    ASSERT_TRUE(QzOpenLocalFileForWrite(tmp.m_sPath, false, QzAttr_UnixBits | 0600, tmp.m_handle,
                                        err, sErr));
    // The order matters: close first, so that a failed close is noticed before the file gets its
    // final name, then move, and detach last. If the close or the move fails, the test leaves the
    // block still attached and the destructor cleans up.
    ASSERT_TRUE(tmp.m_handle.Close(err, sErr));
    ASSERT_TRUE(QzMoveFile(tmp.m_sPath, S(dir.File("final")), err, sErr));
    tmp.Detach();
  }
  EXPECT_TRUE(TavIsFile(S(dir.File("final"))));
  TavTempFileWithCleaner never(S(dir.Path()));
  never.Cleanup();
  never.Cleanup();  // nothing left to do; a file that never existed is no error
  // The emptied path is what tells a later Cleanup that nothing is left to do.
  EXPECT_TRUE(never.m_sPath.IsEmpty());
}

}  // namespace
