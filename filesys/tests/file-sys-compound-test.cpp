// file-sys-compound-test.cpp: the compound defaults of `QzFileSys` (the
// positioned and Ex forms, the scoped transfers) checked against the plain
// calls they make on a recording backend, and how they stop at a failure.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filesys/qz-file-sys.h"
#include "filesys/tests/recording-fs.h"
#include "testsupport/assert-capture.h"

namespace {

using zemo::test::CBareFs;
using zemo::test::CPrimitiveFs;
using Str = TAV::CStringT<char>;
using Calls = std::vector<std::string>;

// Takes the length from the string itself, so the text compared is complete even with a zero byte
// in it.
std::string S(const Str& s) { return std::string(s.GetRawString(), s.GetLength()); }

using FsCall = std::function<bool(QzFileSys&, TavTermErr&, Str&)>;

// Stand-ins for arguments whose types are only declared here (attribute
// maps, change lists): the defaults never touch them.
alignas(64) unsigned char g_abOpaque[256];
// No T is ever constructed in the buffer, so the reference may only be passed along and never read
// through. The 64-byte alignment lets it stand for types with strict alignment.
template <typename T>
T& Opaque() {
  return *reinterpret_cast<T*>(g_abOpaque);
}

// --- Compound defaults against the plain calls they make

struct CompoundCase {
  const char* pszLabel;
  // Takes the base class by reference, so each row goes through the QzFileSys interface; the error
  // code and text belong to the loop, which checks them afterwards.
  FsCall call;
  // Must match the recorded text exactly, for example "GetInfo /a"; a misspelt key would match no
  // call and inject nothing.
  std::string sFailure;  // call made to fail ("" none)
  bool bResult;
  // The complete list in order, so an additional, absent or swapped call fails the row.
  Calls expected;
};

class FileSysCompoundTest : public ::testing::Test {
 protected:
  // Run by gtest before each test and again by the table loop before each row. The root folder is
  // registered under the empty path, which is why a lookup of the root is recorded as plain
  // "GetInfo".
  void SetUp() override {
    m_fs.AddFolder("");
    m_fs.AddFolder("/a");
    m_fs.AddFolder("/d");
    m_fs.AddFile("/a/f", "data");
  }
  CPrimitiveFs m_fs;
};

// Flag 1 asks for the item's own record and flag 2 for its parent's, fetched in that order after
// the plain call. A move has two parents, source first: flags 3 on "/a/f" to "/d/g" look up
// "/d/g", "/a" and "/d". Some forms skip a flag: a delete has no own record left to fetch, and
// SetFileModTimeEx fetches no parent.
TEST_F(FileSysCompoundTest, ExFormsFetchTheRecordsTheFlagsAskFor) {
  // Static, so the lambdas can use them without a capture; attrs below is a local reference and
  // has to be captured. The rows share these buffers and records, and their contents are not
  // checked.
  static CFileInfo i1, i2, i3;
  static uint8_t buf[8];
  static uint32_t nRead;
  static Str sCrc;
  const CMapCStringAtoCTavBlob& attrs = Opaque<CMapCStringAtoCTavBlob>();
  using F = QzFileSys;
  using E = TavTermErr;
  // The parent is the path cut at its last slash: "/a/f" gives "/a" and "/b" gives the empty root
  // path. "b" has no slash, so it is looked up as its own parent and that fails without any
  // injected error. When a step fails, the later ones are skipped but the earlier ones are not
  // undone: a move stays done even if the lookup of the source parent fails.
  const std::vector<CompoundCase> cases = {
      {"MoveFileEx 0",
       [](F& f, E& e, Str& m) { return f.MoveFileEx("/a/f", "/d/g", 0, i1, i2, i3, e, m); },
       "",
       true,
       {"MoveFile /a/f /d/g"}},
      {"MoveFileEx 3",
       [](F& f, E& e, Str& m) { return f.MoveFileEx("/a/f", "/d/g", 3, i1, i2, i3, e, m); },
       "",
       true,
       {"MoveFile /a/f /d/g", "GetInfo /d/g", "GetInfo /a", "GetInfo /d"}},
      {"MoveFileEx source parent fails",
       [](F& f, E& e, Str& m) { return f.MoveFileEx("/a/f", "/d/g", 2, i1, i2, i3, e, m); },
       "GetInfo /a",
       false,
       {"MoveFile /a/f /d/g", "GetInfo /a"}},
      {"MoveFileEx plain fails",
       [](F& f, E& e, Str& m) { return f.MoveFileEx("/a/f", "/d/g", 3, i1, i2, i3, e, m); },
       "MoveFile /a/f /d/g",
       false,
       {"MoveFile /a/f /d/g"}},
      {"MoveFolderEx 2",
       [](F& f, E& e, Str& m) { return f.MoveFolderEx("/a", "/d/a", 2, i1, i2, i3, e, m); },
       "",
       true,
       {"MoveFolder /a /d/a", "GetInfo", "GetInfo /d"}},
      {"DeleteFileEx 1 fetches nothing",
       [](F& f, E& e, Str& m) { return f.DeleteFileEx("/a/f", 1, i1, e, m); },
       "",
       true,
       {"DeleteFile /a/f"}},
      {"DeleteFileEx 2",
       [](F& f, E& e, Str& m) { return f.DeleteFileEx("/a/f", 2, i1, e, m); },
       "",
       true,
       {"DeleteFile /a/f", "GetInfo /a"}},
      {"DeleteFileEx 2 top level: the root",
       [](F& f, E& e, Str& m) { return f.DeleteFileEx("/b", 2, i1, e, m); },
       "",
       true,
       {"DeleteFile /b", "GetInfo"}},
      {"DeleteFileEx 2 without slash: itself",
       [](F& f, E& e, Str& m) { return f.DeleteFileEx("b", 2, i1, e, m); },
       "",
       false,
       {"DeleteFile b", "GetInfo b"}},
      {"MakeFolderEx 3",
       [](F& f, E& e, Str& m) { return f.MakeFolderEx("/a/n", 3, i1, i2, e, m); },
       "",
       true,
       {"MakeFolder /a/n", "GetInfo /a/n", "GetInfo /a"}},
      {"DeleteFolderEx 2",
       [](F& f, E& e, Str& m) { return f.DeleteFolderEx("/a", 2, i1, e, m); },
       "",
       true,
       {"DeleteFolder /a", "GetInfo"}},
      {"CreateLinkEx 3, own record fails: link stays, no parent",
       [](F& f, E& e, Str& m) { return f.CreateLinkEx("/a/l", "/t", 3, i1, i2, e, m); },
       "GetInfo /a/l",
       false,
       {"CreateLink /a/l /t", "GetInfo /a/l"}},
      {"DeleteLinkEx 3",
       [](F& f, E& e, Str& m) { return f.DeleteLinkEx("/a/l", 3, i1, e, m); },
       "",
       true,
       {"DeleteLink /a/l", "GetInfo /a"}},
      {"OpenFileEx 1 adds nothing",
       [](F& f, E& e, Str& m) { return f.OpenFileEx(4, "/a/f", 8, 1, i1, i2, e, m); },
       "",
       true,
       {"OpenFile 4 /a/f"}},
      {"OpenFileEx 2",
       [](F& f, E& e, Str& m) { return f.OpenFileEx(4, "/a/f", 8, 2, i1, i2, e, m); },
       "",
       true,
       {"OpenFile 4 /a/f", "GetInfo /a"}},
      {"CloseFileEx 1",
       [](F& f, E& e, Str& m) { return f.CloseFileEx(4, "/a/f", 1, i1, e, m); },
       "",
       true,
       {"CloseFile 4", "GetInfo /a/f"}},
      {"SetFileLengthEx 1",
       [](F& f, E& e, Str& m) { return f.SetFileLengthEx(4, 10, 1, i1, e, m); },
       "",
       true,
       {"SetFileLength 4 10", "GetInfoByHandle 4"}},
      {"SetFileModTimeEx 3 (no parent record)",
       [](F& f, E& e, Str& m) { return f.SetFileModTimeEx("/a/f", 1, 2, 3, i1, e, m); },
       "",
       true,
       {"SetFileModTime /a/f", "GetInfo /a/f"}},
      {"SetFileModTimeByHandleEx 1",
       [](F& f, E& e, Str& m) { return f.SetFileModTimeByHandleEx(4, 1, 2, 1, i1, e, m); },
       "",
       true,
       {"SetFileModTimeByHandle 4", "GetInfoByHandle 4"}},
      {"SetExtendedAttrsEx 1",
       [&attrs](F& f, E& e, Str& m) { return f.SetExtendedAttrsEx("/a/f", attrs, 1, i1, e, m); },
       "",
       true,
       {"SetExtendedAttrs /a/f", "GetInfo /a/f"}},
      {"SetFileLengthByNameEx 1",
       [](F& f, E& e, Str& m) { return f.SetFileLengthByNameEx("/a/f", 5, 0, 1, i1, e, m); },
       "",
       true,
       {"SetFileLengthByName /a/f", "GetInfo /a/f"}},
      {"WriteBufPosnEx 1",
       [](F& f, E& e, Str& m) { return f.WriteBufPosnEx(4, 100, buf, 8, 1, i1, e, m); },
       "",
       true,
       {"SetFilePosn 4 100", "WriteBuf 4 8", "GetInfoByHandle 4"}},
      {"ReadBufPosn",
       [](F& f, E& e, Str& m) { return f.ReadBufPosn(4, 16, buf, 8, nRead, e, m); },
       "",
       true,
       {"SetFilePosn 4 16", "ReadBuf 4 8"}},
      {"ReadBufPosn positioning fails",
       [](F& f, E& e, Str& m) { return f.ReadBufPosn(4, 16, buf, 8, nRead, e, m); },
       "SetFilePosn 4 16",
       false,
       {"SetFilePosn 4 16"}},
      {"ReadBufCrcPosn",
       [](F& f, E& e, Str& m) { return f.ReadBufCrcPosn(4, 16, sCrc, 8, nRead, e, m); },
       "",
       true,
       {"SetFilePosn 4 16", "ReadBufCrc 4 8"}},
      {"WriteBufPosn",
       [](F& f, E& e, Str& m) { return f.WriteBufPosn(0, 3, buf, 8, e, m); },
       "",
       true,
       {"SetFilePosn 0 3", "WriteBuf 0 8"}},
  };
  for (const CompoundCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Rows share one backend, and an earlier row may have moved or deleted "/a/f", so the starting
    // items are put back each time.
    SetUp();
    // Cleared after the setup, so the list holds only what the row's own call does.
    m_fs.calls.clear();
    // Without this, a failure injected for one row would also hit the rows after it.
    m_fs.failures.clear();
    if (!c.sFailure.empty()) m_fs.failures[c.sFailure] = TavTErr_AccessDenied;
    TavTermErr err;
    Str sErr;
    EXPECT_EQ(c.call(m_fs, err, sErr), c.bResult);
    EXPECT_EQ(m_fs.calls, c.expected);
    if (!c.sFailure.empty()) {
      EXPECT_EQ(err, TavTErr_AccessDenied);
      // The compound forms pass the error of the failed step up as it is, both code and text, with
      // nothing added.
      EXPECT_EQ(S(sErr), "injected: " + c.sFailure);
    }
  }
}

// A positioned read is a seek followed by a plain read, and the old position is not restored.
// After reading at 4096 the table still says 4096, not 4096 + 8 = 4104, so a plain read that
// follows on this handle is affected by the seek.
TEST_F(FileSysCompoundTest, PositionedReadLeavesThePositionInTheTable) {
  uint8_t buf[8];
  uint32_t nRead = 0;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(m_fs.ReadBufPosn(6, 4096, buf, sizeof(buf), nRead, err, sErr));
  uint64_t nPosn = 0;
  ASSERT_TRUE(m_fs.GetFilePosn(6, nPosn, err, sErr));
  EXPECT_EQ(nPosn, 4096u);
}

// --- Scoped transfers

TEST(FileSysScopeTest, ScopedOpenAttachesEvenWhenTheOpenFails) {
  CBareFs fs;
  fs.failures["OpenDownload /missing"] = TavTerr_NotFound;
  TavTermErr err;
  Str sErr;
  CFileInfo info;
  {
    // Lives in an inner block so that its destructor runs before the checks on the recorded calls,
    // while fs still exists.
    CQzOpenDownloadScope scope;
    EXPECT_FALSE(fs.OpenDownload("/missing", scope, info, err, sErr));
    // The scope is attached even though the open failed, and that is what makes its destructor
    // close the download and lift the reconnect bar.
    EXPECT_EQ(scope.GetFS(), &fs);
    EXPECT_FALSE(fs.m_bAllowReconnect);
  }
  // The scope's end closed the (failed) download and allowed reconnecting.
  EXPECT_EQ(fs.calls, (Calls{"OpenDownload /missing", "CloseDownload false"}));
  EXPECT_TRUE(fs.m_bAllowReconnect);
}

TEST(FileSysScopeTest, ExplicitCloseMarksTheScopeClosedEvenOnFailure) {
  for (bool bCloseFails : {false, true}) {
    SCOPED_TRACE(bCloseFails ? "close fails" : "close succeeds");
    CBareFs fs;
    // The key names the explicit close with true; a close made by the destructor would be recorded
    // with false and would not match it.
    if (bCloseFails) fs.failures["CloseUpload true"] = TavTErr_Network;
    TavTermErr err;
    Str sErr;
    CFileInfo info;
    // Announces the same three bytes that are uploaded below.
    info.size = 3;
    {
      CQzOpenUploadScope scope;
      ASSERT_TRUE(fs.OpenUpload("/u", info, scope, err, sErr));
      ASSERT_TRUE(fs.UploadBuf(reinterpret_cast<const uint8_t*>("abc"), 3, err, sErr));
      // The overload taking a scope returns the backend's own result, but marks the scope closed
      // either way.
      EXPECT_EQ(fs.CloseUpload(scope, true, err, sErr), !bCloseFails);
      EXPECT_TRUE(scope.IsClosed());
    }
    // No second close from the scope.
    EXPECT_EQ(fs.calls, (Calls{"OpenUpload /u", "UploadBuf 3", "CloseUpload true"}));
    EXPECT_TRUE(fs.m_bAllowReconnect);
    // The uploaded content becomes visible only through a close that succeeds; after a failed one
    // there is no entry for "/u".
    EXPECT_EQ(fs.contents.count("/u"), bCloseFails ? 0u : 1u);
  }
}

TEST(FileSysScopeTest, LeftOpenTransferIsClosedDespiteAStopButNotWhenAbandoned) {
  for (bool bAbandoned : {false, true}) {
    SCOPED_TRACE(bAbandoned ? "abandoned" : "soft stop requested");
    CBareFs fs;
    ICopyCallbacks callbacks;
    fs.SetCallbacks(&callbacks);
    // The stop is requested before the open, so it is still pending when the scope ends; the close
    // has to get through in spite of it.
    callbacks.cbSetStop(false, "user");
    TavTermErr err;
    Str sErr;
    CFileInfo info;
    {
      CQzOpenUploadScope scope;
      ASSERT_TRUE(fs.OpenUpload("/u", info, scope, err, sErr));
      // Set only after the open has succeeded, because the flag matters at the scope's end: an
      // abandoned file system gets no close call at all.
      fs.m_bAbandoned = bAbandoned;
    }
    const Calls expected =
        bAbandoned ? Calls{"OpenUpload /u"} : Calls{"OpenUpload /u", "CloseUpload false"};
    EXPECT_EQ(fs.calls, expected);
    // Even without a close call, the end of the scope must lift the bar on reconnecting.
    EXPECT_TRUE(fs.m_bAllowReconnect);
    // The counter is back at 0 in both cases, so ignoring the stop lasts no longer than the
    // scope's own cleanup.
    EXPECT_EQ(callbacks.GetIgnoreStop(), 0);
  }
}

TEST(FileSysScopeTest, AttachingTwiceIsAssertion) {
  CBareFs fs1, fs2;
  CQzOpenDownloadScope scope;
  scope.Attach(&fs1);
  {
    // The capture covers just the second Attach, so an assertion raised by the Close further down
    // would not be mixed in.
    zemo::test::CAssertCapture capture;
    scope.Attach(&fs2);
    // Attach requires a scope that holds no file system yet; the recorded expression is the
    // condition that was broken.
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"!m_pFS"});
  }
  // Closed by hand so that the flag can be checked while the scope object still exists.
  scope.Close();
  EXPECT_TRUE(fs2.m_bAllowReconnect);
}

}  // namespace
