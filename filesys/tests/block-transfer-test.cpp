// block-transfer-test.cpp: the block upload and download of the engine
// against the real file server over TLS, through the fault proxy: old
// copies identical, changed in places, shorter, longer, missing and under
// another name, pipelined and not; breaks in the common part and in the
// tail resume at the last confirmed byte; a source that shrinks, and one
// that ends early without shrinking. Every result is compared with `cmp`.
#include <gtest/gtest.h>

#include "filesys/tests/file-op-fixture.h"

namespace zemo::test {
namespace {

constexpr size_t kSize = 5 * 262144 + 12345;  // five blocks and a part

// What the old copy is, relative to the new file.
enum class EOld { kIdentical, kChanged, kShorter, kLonger, kMissing, kOtherName };

struct OldCase {
  const char* pszName;
  EOld old;
};

const OldCase kOldCases[] = {
    {"identical", EOld::kIdentical}, {"changed in places", EOld::kChanged},
    {"shorter", EOld::kShorter},     {"longer", EOld::kLonger},
    {"missing", EOld::kMissing},     {"under another name", EOld::kOtherName},
};

// The old copy for a case; empty with `bExists` false for a missing one.
std::string OldCopy(const std::string& sNew, EOld old) {
  std::string s = sNew;
  switch (old) {
    case EOld::kChanged:
      for (size_t at : {size_t{100}, size_t{300000}, size_t{800000}, kSize - 10}) s[at] ^= 0x5A;
      return s;
    case EOld::kShorter:
      s.resize(2 * 262144 + 5000);
      s[1000] ^= 1;
      return s;
    case EOld::kLonger:
      return s + Pattern(400000, 9);
    default:
      return s;
  }
}

class BlockTransfer : public FileOpServer, public ::testing::WithParamInterface<bool> {};

TEST_P(BlockTransfer, UploadAgainstEveryKindOfOldCopy) {
  QzspFileSys remote;
  Connect(remote, GetParam());
  const std::string sNew = Pattern(kSize, 3);
  const std::string sSrc = m_dir.File("local/new.bin");
  WriteFile(sSrc, sNew);
  for (const OldCase& c : kOldCases) {
    SCOPED_TRACE(c.pszName);
    const std::string sServerNew = m_dir.File("alice/f.bin");
    unlink(sServerNew.c_str());
    std::string sOldPath = "/alice/f.bin";
    if (c.old == EOld::kOtherName) {
      sOldPath = "/alice/old.bin";
      WriteFile(m_dir.File("alice/old.bin"), sNew);
    } else if (c.old != EOld::kMissing) {
      WriteFile(sServerNew, OldCopy(sNew, c.old));
    }
    const int64_t nSentBefore = m_proxy.Counts().nBytes[0];
    QzFsFileOp op(&m_cb);
    CFileInfo info;
    ASSERT_TRUE(op.UploadFileBlock(&m_local, C(sSrc), &remote, "/alice/f.bin", C(sOldPath), info,
                                   m_err, m_sErr))
        << S(m_sErr);
    EXPECT_TRUE(Same(sSrc, sServerNew));
    EXPECT_EQ(op.m_nFileBytes, static_cast<int64_t>(kSize));
    const int64_t nSent = m_proxy.Counts().nBytes[0] - nSentBefore;
    if (c.old == EOld::kIdentical || c.old == EOld::kOtherName || c.old == EOld::kChanged) {
      EXPECT_LT(nSent, static_cast<int64_t>(kSize / 4)) << "only checksums and changed pieces";
    }
    if (c.old == EOld::kMissing) {
      EXPECT_GT(nSent, static_cast<int64_t>(kSize));
    }
    if (c.old == EOld::kOtherName) {
      EXPECT_TRUE(Same(sSrc, m_dir.File("alice/old.bin"))) << "the old copy is only read";
    }
  }
  EXPECT_FALSE(m_cb.Lines("Upload: 1310720 out of 1310720 common bytes (100%)").empty());
}

TEST_P(BlockTransfer, DownloadAgainstEveryKindOfOldCopy) {
  QzspFileSys remote;
  Connect(remote, GetParam());
  const std::string sNew = Pattern(kSize, 4);
  WriteFile(m_dir.File("alice/f.bin"), sNew);
  const std::string sLocalNew = m_dir.File("local/f.bin");
  for (const OldCase& c : kOldCases) {
    SCOPED_TRACE(c.pszName);
    unlink(sLocalNew.c_str());
    std::string sLocalOld = sLocalNew;
    int64_t nOldSize = -1;
    if (c.old == EOld::kOtherName) {
      sLocalOld = m_dir.File("local/old.bin");
      WriteFile(sLocalOld, sNew);
      nOldSize = kSize;
    } else if (c.old != EOld::kMissing) {
      const std::string sOld = OldCopy(sNew, c.old);
      WriteFile(sLocalNew, sOld);
      nOldSize = static_cast<int64_t>(sOld.size());
    }
    const int64_t nRecvBefore = m_proxy.Counts().nBytes[1];
    QzFsFileOp op(&m_cb);
    CFileInfo info;
    ASSERT_TRUE(op.DownloadFileBlock(&remote, "/alice/f.bin", &m_local, C(sLocalNew), C(sLocalOld),
                                     nOldSize, info, m_err, m_sErr))
        << S(m_sErr);
    EXPECT_TRUE(Same(m_dir.File("alice/f.bin"), sLocalNew));
    const int64_t nRecv = m_proxy.Counts().nBytes[1] - nRecvBefore;
    if (c.old == EOld::kIdentical || c.old == EOld::kOtherName || c.old == EOld::kChanged) {
      EXPECT_LT(nRecv, static_cast<int64_t>(kSize / 4)) << "only changed pieces come back";
    }
  }
  EXPECT_FALSE(m_cb.Lines("common blocks (100%) are the same").empty());
}

// A break while the common part is compared, and one while the tail is
// written: the second attempt starts after what the first confirmed.
TEST_P(BlockTransfer, UploadResumesAfterABreak) {
  struct Case {
    const char* pszName;
    size_t nOldSize;
    int64_t nCutAt;
  } cases[] = {{"in the common part", kSize, 262144}, {"in the tail", 262144, 3 * 262144}};
  const std::string sNew = Pattern(kSize, 5);
  const std::string sSrc = m_dir.File("local/new.bin");
  WriteFile(sSrc, sNew);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    QzspFileSys remote;
    Connect(remote, GetParam());
    std::string sOld = Pattern(kSize, 6).substr(0, c.nOldSize);
    WriteFile(m_dir.File("alice/f.bin"), sOld);
    QzFsFileOp op(&m_cb);
    CutOnceAt(op, c.nCutAt);
    CFileInfo info;
    const size_t nLinesBefore = m_cb.Lines("UploadFileBlock File=").size();
    ASSERT_TRUE(op.UploadFileBlock(&m_local, C(sSrc), &remote, "/alice/f.bin", "/alice/f.bin", info,
                                   m_err, m_sErr))
        << S(m_sErr);
    m_cb.m_onCheck = nullptr;
    m_cb.m_onLog = nullptr;
    EXPECT_TRUE(Same(sSrc, m_dir.File("alice/f.bin")));
    const std::vector<long long> offsets = AttemptOffsets("UploadFileBlock File=", "OFFSET=");
    ASSERT_GE(offsets.size(), nLinesBefore + 2) << "the break was retried";
    EXPECT_GT(offsets[nLinesBefore + 1], 0) << "resumed, not restarted";
    // With requests in flight the break can land after the last byte was
    // taken: the next attempt then starts at the end and only closes.
    EXPECT_LE(offsets[nLinesBefore + 1], static_cast<long long>(kSize));
  }
}

TEST_P(BlockTransfer, DownloadResumesAfterABreak) {
  struct Case {
    const char* pszName;
    size_t nOldSize;
    int64_t nCutAt;
  } cases[] = {{"in the common part", kSize, 262144}, {"in the tail", 262144, 3 * 262144}};
  const std::string sNew = Pattern(kSize, 7);
  WriteFile(m_dir.File("alice/f.bin"), sNew);
  const std::string sLocal = m_dir.File("local/f.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    QzspFileSys remote;
    Connect(remote, GetParam());
    WriteFile(sLocal, Pattern(kSize, 8).substr(0, c.nOldSize));
    QzFsFileOp op(&m_cb);
    CutOnceAt(op, c.nCutAt);
    CFileInfo info;
    const size_t nLinesBefore = m_cb.Lines("DownloadFileBlock Common: File=").size();
    ASSERT_TRUE(op.DownloadFileBlock(&remote, "/alice/f.bin", &m_local, C(sLocal), C(sLocal),
                                     static_cast<int64_t>(c.nOldSize), info, m_err, m_sErr))
        << S(m_sErr);
    m_cb.m_onCheck = nullptr;
    m_cb.m_onLog = nullptr;
    EXPECT_TRUE(Same(m_dir.File("alice/f.bin"), sLocal));
    const std::vector<long long> offsets = AttemptOffsets("DownloadFileBlock Common: File=", "Offset=");
    ASSERT_GE(offsets.size(), nLinesBefore + 2) << "the break was retried";
    EXPECT_GT(offsets[nLinesBefore + 1], 0) << "resumed, not restarted";
  }
}

// The source shrinks while it is sent: the destination is cut to the new
// size and the record's time is lowered. A source that ends early without
// shrinking is not taken for complete: the attempt is retried.
TEST_P(BlockTransfer, UploadOfASourceThatShrinksOrEndsEarly) {
  QzspFileSys remote;
  Connect(remote, GetParam());
  const std::string sSrc = m_dir.File("local/new.bin");
  const std::string sServer = m_dir.File("alice/f.bin");
  struct Case {
    const char* pszName;
    size_t nOld;     // bytes of the old copy
    int64_t nAt;     // when the source changes
    bool bShrink;    // shrink it there, else one read finds its end early
  } cases[] = {{"shrinks in the common part", kSize, 262144, true},
               {"shrinks in the tail", 262144, 3 * 262144, true},
               {"ends early in the common part", kSize, 300000, false},
               {"ends early in the tail", 262144, 700000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string sNew = Pattern(kSize, 31);
    WriteFile(sSrc, sNew);
    WriteFile(sServer, Pattern(kSize, 32).substr(0, c.nOld));
    QzFsFileOp op(&m_cb);
    bool bDone = false;
    if (c.bShrink) {
      m_local.m_onRead = [&](int64_t nPosn) {
        if (bDone || nPosn < c.nAt) return;
        bDone = true;
        ASSERT_EQ(truncate(sSrc.c_str(), c.nAt + 100000), 0);
      };
    } else {
      m_local.m_nEndOnceAt = c.nAt;
    }
    const size_t nRetries = m_cb.Lines("file size did not change").size();
    CFileInfo info;
    ASSERT_TRUE(op.UploadFileBlock(&m_local, C(sSrc), &remote, "/alice/f.bin", "/alice/f.bin", info,
                                   m_err, m_sErr))
        << S(m_sErr);
    m_local.m_onRead = nullptr;
    m_local.m_nEndOnceAt = -1;
    EXPECT_TRUE(Same(sSrc, sServer));
    if (c.bShrink) {
      EXPECT_EQ(info.size, c.nAt + 100000);
    } else {
      EXPECT_EQ(ReadFile(sServer), sNew);
      EXPECT_GT(m_cb.Lines("file size did not change").size(), nRetries) << "retried";
    }
  }
}

TEST_P(BlockTransfer, DownloadOfASourceThatShrinks) {
  QzspFileSys remote;
  Connect(remote, GetParam());
  const std::string sServer = m_dir.File("alice/f.bin");
  const std::string sLocal = m_dir.File("local/f.bin");
  for (size_t nOld : {kSize, size_t{262144}}) {
    SCOPED_TRACE(nOld);
    WriteFile(sServer, Pattern(kSize, 33));
    WriteFile(sLocal, Pattern(kSize, 34).substr(0, nOld));
    QzFsFileOp op(&m_cb);
    bool bDone = false;
    m_cb.m_onCheck = [&] {
      if (bDone || op.m_nFileBytes < 262144) return;
      bDone = true;
      ASSERT_EQ(truncate(sServer.c_str(), 700000), 0);
    };
    CFileInfo info;
    ASSERT_TRUE(op.DownloadFileBlock(&remote, "/alice/f.bin", &m_local, C(sLocal), C(sLocal),
                                     static_cast<int64_t>(nOld), info, m_err, m_sErr))
        << S(m_sErr);
    m_cb.m_onCheck = nullptr;
    EXPECT_TRUE(Same(sServer, sLocal));
    EXPECT_EQ(info.size, 700000);
  }
}

// The source shrinks once the download has opened it, so that the end is
// found with comparisons or reads still in flight on a pipelined
// connection: they are collected on that connection before the source is
// asked for its size, and the download ends at the new size without
// connecting again.
TEST_P(BlockTransfer, DownloadOfASourceThatShrinksWithAnswersInFlight) {
  const std::string sServer = m_dir.File("alice/f.bin");
  const std::string sLocal = m_dir.File("local/f.bin");
  struct Case {
    const char* pszName;
    size_t nOld;           // bytes of the old copy
    const char* pszPhase;  // the line of the phase that finds the end, pipelined
  } cases[] = {{"ends in the common part", kSize, "Source Common Conveyor starts"},
               {"ends in the tail", 262144, "Source Tail Conveyor starts"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    QzspFileSys remote;
    Connect(remote, GetParam());
    WriteFile(sServer, Pattern(kSize, 35));
    WriteFile(sLocal, Pattern(kSize, 36).substr(0, c.nOld));
    QzFsFileOp op(&m_cb);
    m_cb.m_onLog = [&](const std::string& s) {
      if (s.find("DownloadFileBlock Common: File=") != std::string::npos) {
        ASSERT_EQ(truncate(sServer.c_str(), 700000), 0);
      }
    };
    const size_t nPhase = m_cb.Lines(c.pszPhase).size();
    const int nAccepted = m_proxy.Counts().nAccepted;
    CFileInfo info;
    ASSERT_TRUE(op.DownloadFileBlock(&remote, "/alice/f.bin", &m_local, C(sLocal), C(sLocal),
                                     static_cast<int64_t>(c.nOld), info, m_err, m_sErr))
        << S(m_sErr);
    m_cb.m_onLog = nullptr;
    EXPECT_TRUE(Same(sServer, sLocal));
    EXPECT_EQ(info.size, 700000);
    EXPECT_EQ(m_proxy.Counts().nAccepted, nAccepted) << "no new connection";
    if (GetParam()) {
      EXPECT_GT(m_cb.Lines(c.pszPhase).size(), nPhase) << "pipelined";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PipelinedOrNot, BlockTransfer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Pipelined") : std::string("OneByOne");
                         });

}  // namespace
}  // namespace zemo::test
