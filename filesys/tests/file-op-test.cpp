// file-op-test.cpp: the file operation engine on the local disk: progress
// with its fine-grained part, stops, the retry rule (kind 4 retried after
// a back-off wait, kind 6 not), commits at the end, folder measures, the
// append copy resumed from its "._qztmp" file, sources that shrink or end
// early, and the block transfers' answer parsers against malformed input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <string>

#include "filesys/qz-fs-file-op.h"
#include "filesys/tests/faulty-disk.h"
#include "filesys/tests/file-op-fixture.h"
#include "portable/crypto/tav-digest.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

// Drives the file operation engine between two fault-injecting local disks in one temporary folder
// and checks the bytes it wrote, the lines it logged and the errors it returned. The process-wide
// sleep hook is replaced by a counter, so back-off waits cost no time and g_nSleeps tells whether
// a retry waited. The append-copy tests put in a failed read, an early end, a truncation or a stop
// while the copy runs. The answer-parser tests go past the engine: they open files under fixed
// handles and pass hand-written answers to the block functions.
std::atomic<int> g_nSleeps{0};
// The hook is a plain function pointer without a context argument, which is why the count is a
// global and not a member of the fixture.
void CountSleep(int) { g_nSleeps++; }

class FileOpLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from the saved hooks and changes the sleep alone, so the other hooks keep working as
    // before.
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = &CountSleep;
    TAV::TavInstallCoreHooks(hooks);
    // The counter outlives a test, so it must start from zero for each one.
    g_nSleeps = 0;
    Connect(m_src);
    Connect(m_dst);
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "engine log:\n" << m_cb.All();
    TAV::TavInstallCoreHooks(m_savedHooks);
  }
  void Connect(UnixFileSys& fs) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = "file://";
    coords.conn.m_nonper.m_nReconnectSeconds = 5;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  std::string File(const std::string& s) { return m_dir.File(s); }

  // Initialised when the fixture is built, before SetUp installs the counting hook; read any
  // later, it would save the replacement and TearDown would restore that.
  TAV::CTavCoreHooks m_savedHooks = TAV::TavGetCoreHooks();
  CTempDir m_dir;
  CFaultyDisk m_src, m_dst;
  CRecordingCallbacks m_cb;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(FileOpLocal, ProgressAddsWhatTheFileSystemMovedSinceItsStart) {
  QzFsFileOp op(&m_cb);
  op.m_nFileBytes = 1000;
  int64_t nTotal = -1;
  op.CollectProgress(nTotal);
  EXPECT_EQ(nTotal, 1000) << "no fine-grained part: exactly the file bytes";
  // Remembers where the file system's counter stands, so that only what moves afterwards is added.
  // The 1500 expected below is the 1000 file bytes plus 500 moved since this call.
  op.StartFineGrainProgress(&m_src);
  m_src.m_nCounter = 1500;
  op.CollectProgress(nTotal);
  EXPECT_EQ(nTotal, 1500);
  CAssertCapture asserts;
  // The counter now lies below its starting point, so the fine-grained part is negative. It is
  // reported softly and counted as nothing, which keeps the total at 1000.
  m_src.m_nCounter = 900;
  op.CollectProgress(nTotal);
  EXPECT_EQ(nTotal, 1000) << "never below the file bytes";
  EXPECT_EQ(asserts.Exprs(), std::vector<std::string>{"file_delta >= 0"});
  op.StopFineGrainProgress();
  // After the stop the file system is no longer asked, so even a large counter leaves the total at
  // the file bytes.
  m_src.m_nCounter = 5000;
  op.CollectProgress(nTotal);
  EXPECT_EQ(nTotal, 1000);
}

TEST_F(FileOpLocal, ForceStopReachesTheFileSystemsOnlyWhenHard) {
  QzFsFileOp op(&m_cb);
  op.m_pSrcFs = &m_src;
  op.m_pDstFs = &m_dst;
  // A soft stop only sets the state that cbShouldStop reports at the next checkpoint; the hard one
  // below is also passed to both file systems.
  op.ForceStop(false, "soft");
  EXPECT_EQ(m_src.m_nForceStops + m_dst.m_nForceStops, 0);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(m_cb.cbShouldStop(err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  op.ForceStop(true, "hard");
  EXPECT_EQ(m_src.m_nForceStops, 1);
  EXPECT_EQ(m_dst.m_nForceStops, 1);
  // The stop state lasts until it is reset, so an engine that is to be used again needs this call
  // first.
  op.ResetStop("again");
  EXPECT_FALSE(m_cb.cbShouldStop(err, sErr));
  op.m_pSrcFs = op.m_pDstFs = nullptr;  // lent, not owned
}

TEST_F(FileOpLocal, RetryWaitsOnlyForNetworkKinds) {
  QzFsFileOp op(&m_cb);
  QzExpBackoff backoff;
  backoff.StartReq(60, nullptr);
  TavTermErr err = TavTErr_Failure;
  CStr sErr = "broken";
  // Both kinds return true, so the caller may try again in either case; the kind decides only
  // whether the back-off sleeps before that.
  EXPECT_TRUE(op.ReportRetryAndWait("Step", backoff, err, sErr));
  EXPECT_EQ(g_nSleeps, 0) << "kind 6 is not waited for";
  EXPECT_EQ(m_cb.Lines("Step: ERR: broken").size(), 1u);
  err = static_cast<TavErrType>(12);
  EXPECT_TRUE(op.ReportRetryAndWait("Step", backoff, err, sErr));
  EXPECT_GT(g_nSleeps, 0) << "kind 12 waits on the back-off";
}

// A failed commit used to be only logged: the data it did not store was
// lost without the caller knowing.
TEST_F(FileOpLocal, DisconnectAllReportsAFailedCommitAndStillReleases) {
  QzFsFileOp op(&m_cb);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(op.DisconnectAll(err, sErr)) << "nothing held";
  // Made with new because DisconnectAll releases what the engine holds; pSrc must not be used
  // after that call.
  auto* pSrc = new CFaultyDisk();
  pSrc->m_bCommitFails = true;
  op.m_pSrcFs = pSrc;
  // The source's commit fails while the destination's succeeds, so the checks below show that one
  // failure neither stops the release of the other file system nor gets lost from the result.
  op.m_pDstFs = new CFaultyDisk();
  EXPECT_FALSE(op.DisconnectAll(err, sErr));
  EXPECT_EQ(err, TavTErr_DiskFull);
  EXPECT_EQ(S(sErr), "commit refused");
  EXPECT_EQ(op.m_pSrcFs, nullptr);
  EXPECT_EQ(op.m_pDstFs, nullptr);
  EXPECT_EQ(m_cb.Lines("Commit ERR: commit refused").size(), 1u);
}

TEST_F(FileOpLocal, MeasureFolderCountsLinksWithoutSizingThem) {
  ASSERT_EQ(mkdir(File("tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(File("tree/empty").c_str(), 0755), 0);
  m_dir.Write("tree/ten", "0123456789");
  // The link points back to the folder that holds it, so following it would measure the same tree
  // again and again.
  ASSERT_EQ(symlink(File("tree").c_str(), File("tree/link").c_str()), 0);
  QzFsFileOp op(&m_cb);
  // The totals start above zero because MeasureFolder adds to them: 5 + 10 bytes gives 15, and 1 +
  // 3 entries (the empty folder, the file and the link) gives 4. The measured folder itself is not
  // counted.
  int64_t nBytes = 5, nCount = 1;
  ASSERT_TRUE(op.MeasureFolder(&m_src, C(File("tree")), nBytes, nCount, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(nBytes, 15);
  EXPECT_EQ(nCount, 4);
  EXPECT_FALSE(op.MeasureFolder(&m_src, C(File("nothing")), nBytes, nCount, m_err, m_sErr));
}

TEST_F(FileOpLocal, CopyWithTimeAndThroughATemporaryName) {
  ASSERT_EQ(mkdir(File("to").c_str(), 0755), 0);
  m_dir.Write("a.bin", Pattern(5000, 17));
  // A fixed time far in the past, which a newly written copy could not get by chance.
  struct utimbuf t = {1500000000, 1500000000};
  ASSERT_EQ(utime(File("a.bin").c_str(), &t), 0);
  QzFsFileOp op(&m_cb);
  CFileInfo info;
  ASSERT_TRUE(op.CopyFileWithTime(&m_src, C(File("a.bin")), &m_dst, C(File("to/a.bin")), info,
                                  m_err, m_sErr))
      << S(m_sErr);
  struct stat st;
  ASSERT_EQ(stat(File("to/a.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000) << "the time set after a copy that does not keep it";
  CFileInfo info2;
  ASSERT_TRUE(op.CopyFileViaTemp(&m_src, C(File("a.bin")), &m_dst, C(File("to/b.bin")), true, CStr(),
                                 info2, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(m_dir.Read("to/b.bin"), Pattern(5000, 17));
  EXPECT_EQ(FolderNames(File("to")).size(), 2u) << "the temporary name was renamed";
  // The source is given without its folder and is rejected as a path before anything is copied.
  EXPECT_FALSE(op.CopyFileGeneric(&m_src, "a.bin", &m_dst, C(File("to/c.bin")), CStr(), info2,
                                  m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Invalid source path: a.bin");
}

// The append copy between two local disks, with the retry rule in force.
class AppendCopy : public FileOpLocal {
 protected:
  bool Copy(QzFsFileOp& op, CFileInfo& info) {
    return op.CopyFileAppend(&m_src, C(File("src.bin")), &m_dst, C(File("dst.bin")), info, m_err,
                             m_sErr);
  }
  // Returns 0 when the file cannot be read. The 32-bit value matches what AppendTempPath puts into
  // the temporary name.
  uint32_t MTime(const std::string& s) {
    struct stat st;
    return stat(s.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mtime) : 0;
  }
};

TEST_F(AppendCopy, ResumesFromItsTemporaryFile) {
  const std::string sData = Pattern(1500000, 11);
  m_dir.Write("src.bin", sData);
  // The name contains the source's modification time, so it can be worked out only after src.bin
  // has been written.
  const CStr sTemp = QzFsFileOp::AppendTempPath(C(File("dst.bin")), MTime(File("src.bin")));
  EXPECT_EQ(S(sTemp), File("dst-" + std::to_string(MTime(File("src.bin"))) + "._qztmp"));
  // An interrupted copy left 1,000,000 bytes, the last of them torn.
  std::string sPartial = sData.substr(0, 1000000);
  // Blocks are 262,144 bytes. 1,000,000 rounds down to 786,432, and one block less gives 524,288,
  // so the damage from 600,000 on is written over. Resuming at 786,432 would have left bad bytes
  // in the result.
  for (size_t i = 600000; i < sPartial.size(); i++) sPartial[i] = 'x';
  WriteFile(S(sTemp), sPartial);
  QzFsFileOp op(&m_cb);
  CFileInfo info;
  ASSERT_TRUE(Copy(op, info)) << S(m_sErr);
  EXPECT_EQ(m_cb.Lines("DstByteRsp=524288").size(), 1u) << "1,000,000 rounded down, less a block";
  EXPECT_EQ(m_dir.Read("dst.bin"), sData.substr(0, 524288) + sData.substr(524288));
  EXPECT_FALSE(Exists(S(sTemp)));
}

TEST_F(AppendCopy, SmallTemporaryFileAndNewSourceVersionStartAtZero) {
  const std::string sData = Pattern(700000, 12);
  m_dir.Write("src.bin", sData);
  const uint32_t tMod = MTime(File("src.bin"));
  // Another modification time gives another name. Had this file been picked up, its 600,000 bytes
  // would have been enough to resume from.
  const CStr sStale = QzFsFileOp::AppendTempPath(C(File("dst.bin")), tMod - 100);
  WriteFile(S(sStale), std::string(600000, 'y'));  // of another version of the source
  // This one has the right name but is shorter than one block, so 200,000 rounds down to 0 and the
  // copy starts over, replacing the "z" bytes.
  WriteFile(S(QzFsFileOp::AppendTempPath(C(File("dst.bin")), tMod)), std::string(200000, 'z'));
  QzFsFileOp op(&m_cb);
  CFileInfo info;
  ASSERT_TRUE(Copy(op, info)) << S(m_sErr);
  EXPECT_EQ(m_cb.Lines("DstByteRsp=0").size(), 1u);
  EXPECT_EQ(m_dir.Read("dst.bin"), sData);
  EXPECT_TRUE(Exists(S(sStale))) << "another version's temporary file stays";
}

TEST_F(AppendCopy, LongDestinationNamesTakeANonce) {
  const CStr sLong = C("/" + std::string(260, 'a') + ".bin");
  // The same path and time give two different names. A later copy therefore cannot find an earlier
  // temporary file, and starts from the beginning.
  const CStr s1 = QzFsFileOp::AppendTempPath(sLong, 7), s2 = QzFsFileOp::AppendTempPath(sLong, 7);
  EXPECT_LT(s1.GetLength(), 250);
  EXPECT_NE(S(s1), S(s2)) << "never resumed";
  // Of the 265 characters the first 180 are kept, followed by a dash, which leaves room for the
  // rest within the limit.
  EXPECT_EQ(S(s1).substr(0, 181), S(sLong).substr(0, 180) + "-");
}

TEST_F(AppendCopy, NetworkFailureIsRetriedAfterAWaitAndALocalOneIsNot) {
  const std::string sData = Pattern(600000, 13);
  m_dir.Write("src.bin", sData);
  // One read fails and the next goes through, so the copy can succeed only by trying again.
  m_src.m_nFailCount = 1;
  m_src.m_failKind = TavTErr_Network;
  QzFsFileOp op(&m_cb);
  CFileInfo info;
  ASSERT_TRUE(Copy(op, info)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("dst.bin"), sData);
  EXPECT_EQ(m_cb.Lines("CopyFileAppend: ReadBuf: ERR: injected read failure").size(), 1u);
  EXPECT_GT(g_nSleeps, 0) << "the retry waited on the back-off";

  // Removes the first copy's result, so that the check at the end speaks of the second copy alone.
  unlink(File("dst.bin").c_str());
  g_nSleeps = 0;
  m_src.m_nFailCount = 1;
  m_src.m_failKind = TavTErr_Failure;
  // A new engine, so that no state of the first copy, such as its retry, carries over.
  QzFsFileOp op2(&m_cb);
  CFileInfo info2;
  EXPECT_FALSE(Copy(op2, info2));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "injected read failure");
  EXPECT_EQ(g_nSleeps, 0);
  EXPECT_FALSE(Exists(File("dst.bin")));
}

// A source that ends early but keeps its size used to be taken for
// complete, the destination cut short and the copy reported done.
TEST_F(AppendCopy, EarlyEndWithoutShrinkingIsRetriedNotCutShort) {
  const std::string sData = Pattern(900000, 14);
  m_dir.Write("src.bin", sData);
  // The first read at or past 300,000 returns no bytes and no error, once. The engine then
  // compares the source's size, finds it still 900,000 and treats the end as a failure to retry,
  // not as the end of the file.
  m_src.m_nEndOnceAt = 300000;
  QzFsFileOp op(&m_cb);
  CFileInfo info;
  ASSERT_TRUE(Copy(op, info)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("dst.bin"), sData);
  EXPECT_EQ(m_cb.Lines("CopyFileAppend EOF: ERR: CopyFileAppend EOF: file size did not change: 900000")
                .size(),
            1u)
      << "kind 12: one retry";
}

TEST_F(AppendCopy, ShrinkingSourceIsCutToItsNewSize) {
  const std::string sData = Pattern(900000, 15);
  m_dir.Write("src.bin", sData);
  QzFsFileOp op(&m_cb);
  bool bShrunk = false;
  m_cb.m_onCheck = [&] {
    // Waits until a block has moved and acts once, so the source goes from 900,000 to 400,000
    // bytes while the copy is under way. The lambda holds references to locals of this test and
    // must not run after it.
    if (bShrunk || op.m_nFileBytes < 262144) return;
    bShrunk = true;
    ASSERT_EQ(truncate(File("src.bin").c_str(), 400000), 0);
  };
  CFileInfo info;
  ASSERT_TRUE(Copy(op, info)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("dst.bin"), sData.substr(0, 400000));
  EXPECT_EQ(info.size, 400000);
  // The recorded time is three seconds before the source's own, so a later comparison finds the
  // two different.
  EXPECT_EQ(info.tMod_s, MTime(File("src.bin")) - 3) << "an older time: compared again later";
  EXPECT_EQ(m_cb.Lines("CopyFileAppend EOF: 900000 -> 400000").size(), 1u);
}

TEST_F(AppendCopy, AStopEndsTheCopyWithKind13) {
  m_dir.Write("src.bin", Pattern(900000, 16));
  QzFsFileOp op(&m_cb);
  m_cb.m_onCheck = [&] {
    // The recording callbacks run this before they ask whether to stop, so the request takes
    // effect at the same checkpoint. It is a soft stop, which leaves the noticing to the copy
    // loop.
    if (op.m_nFileBytes >= 262144) op.ForceStop(false, "stopped by the test");
  };
  CFileInfo info;
  EXPECT_FALSE(Copy(op, info));
  EXPECT_EQ(m_err, TavTErr_UserStop);
  EXPECT_NE(S(m_sErr).find("stopped by the test"), std::string::npos) << S(m_sErr);
  // The data goes to the temporary name first, so a stopped copy leaves nothing under the
  // destination's own name.
  EXPECT_FALSE(Exists(File("dst.bin")));
}

// --- the answer parsers ------------------------------------------------------

class AnswerParsers : public FileOpLocal {
 protected:
  void SetUp() override {
    // The disks must be connected before files can be opened on them.
    FileOpLocal::SetUp();
    m_dir.Write("old.bin", Pattern(65536, 21));
    m_dir.Write("src.bin", Pattern(65536, 22));
    CFileInfo info;
    // The block functions get only the file system, so the handles are fixed by agreement: 0 is
    // the file read from, 1 the new file being written.
    ASSERT_TRUE(m_dst.OpenFile(0, C(File("old.bin")), 0x08, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m_dst.OpenFile(1, C(File("new.bin")), 0x41, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m_src.OpenFile(0, C(File("src.bin")), 0x08, info, m_err, m_sErr)) << S(m_sErr);
  }
};

TEST_F(AnswerParsers, DownloadAnswersApplyOnlyWhatIsWellFormed) {
  const std::string sBytes(32768, 'n');
  // An answer line holds a prefix, a hexadecimal offset, a hexadecimal length and a checksum. 8000
  // is 32,768, so two such pieces fill the 65,536-byte block; "=" takes the piece from the old
  // file and "!" brings its bytes along. Length 0 marks the end of the source, and 8001 is one
  // byte too many. In failing rows the position and end flag are not compared.
  struct Case {
    const char* pszName;
    std::string sAnswer;
    bool bOk;
    TavErrType kind;
    const char* pszText;
    int64_t nPosn;
    bool bEOF;
  } cases[] = {
      {"equal and new piece", "=0 8000 x\n!8000 8000 y\n" + sBytes, true, TavTErr_None, "", 65536,
       false},
      {"end of the source", "=0 8000 x\n!8000 0 00\n", true, TavTErr_None, "", 32768, true},
      {"fewer pieces than asked", "=0 8000 x\n", true, TavTErr_None, "", 32768, true},
      {"unknown prefix", "?0 8000 x\n", false, TavTErr_Closing,
       "bad format of returned chunk prefix", 0, false},
      {"too few fields", "=0 8000\n", false, TavTErr_Closing, "bad checksum received", 0, false},
      {"more bytes announced than follow", "!0 8000 y\nshort", false, TavTErr_Closing,
       "DownloadFileBlock: answered piece ends before its length", 0, false},
      {"piece above 32768 bytes", "!0 8001 y\n" + sBytes + "z", false, TavTErr_Closing,
       "DownloadFileBlock: answered piece longer than 32768 bytes", 0, false},
      {"offset outside the block", "!20000 8000 y\n" + sBytes, false, TavTErr_Closing,
       "DownloadFileBlock: answered piece outside the block", 0, false},
      {"a piece skipped", "!8000 8000 y\n" + sBytes, false, TavTErr_Closing,
       "DownloadFileBlock: answered piece outside the block", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    int64_t nPieces = 0, nEqual = 0, nPosn = 0;
    bool bEOF = false;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(QzApplyDownloadFileBlockResp(&m_dst, C(c.sAnswer), false, 0, 65536, nPieces, nEqual,
                                           nPosn, bEOF, err, sErr),
              c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(err, c.kind);
      EXPECT_EQ(S(sErr), c.pszText);
      continue;
    }
    EXPECT_EQ(nPosn, c.nPosn);
    EXPECT_EQ(bEOF, c.bEOF);
  }
  TavTermErr err;
  ASSERT_TRUE(m_dst.CloseFile(1, err, m_sErr));
  // The failing rows ran after the good ones, so this also shows that they did not change what had
  // been written.
  const std::string sNew = m_dir.Read("new.bin");
  EXPECT_EQ(sNew.substr(0, 32768), Pattern(65536, 21).substr(0, 32768)) << "copied from the old";
  EXPECT_EQ(sNew.substr(32768), sBytes);
}

TEST_F(AnswerParsers, UploadAnswersBuildTheSendBody) {
  // Here the answer tells which pieces the other side already has. 10000 is 65,536, the first
  // offset past the block, so that row tests the boundary itself.
  struct Case {
    const char* pszName;
    std::string sAnswer;
    bool bOk;
    TavErrType kind;
    const char* pszText;
  } cases[] = {
      {"equal and changed", "=0 8000 abc\n!8000 8000 def\n", true, TavTErr_None, ""},
      {"unknown prefix", "#0 8000 abc\n", false, TavTErr_Closing,
       "bad format of returned chunk prefix"},
      {"too few fields", "=0\n", false, TavTErr_Failure, "bad checksum received"},
      {"piece too long", "!0 8001 abc\n", false, TavTErr_Failure, "block too long"},
      {"outside the block", "!10000 8000 abc\n", false, TavTErr_Closing,
       "UploadFileBlock: answered piece outside the block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CStr sBody;
    int64_t nCompared = 0, nEqual = 0;
    bool bEOF = false;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(QzComputeUploadBlocksBody(C(c.sAnswer), sBody, &m_src, 0, 65536, nCompared, nEqual,
                                        bEOF, err, sErr),
              c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(err, c.kind);
      EXPECT_EQ(S(sErr), c.pszText);
      continue;
    }
    EXPECT_EQ(nCompared, 65536);
    EXPECT_EQ(nEqual, 32768);
    const std::string sPiece = Pattern(65536, 22).substr(32768);
    // The line for the equal piece is passed on unchanged. For the changed piece the received
    // checksum "def" gives way to the MD5 of the local bytes, which follow the line, so only the
    // second half of the block is sent.
    EXPECT_EQ(S(sBody), "=0 8000 abc\n!8000 8000 " + S(QzMd5HashAsHexStr(C(sPiece))) + "\n" + sPiece);
  }
}

}  // namespace
}  // namespace zemo::test
