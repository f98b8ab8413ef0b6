// quota-home-file-sys-test.cpp: `QuotaHomeFileSys` over a local target
// with a small quota: every growing operation refused at the limit with
// kind 10 and its text, nothing changed by a refusal; replacements charged
// by the old file's charge; uploads past their announced size and writes
// after a seek charged; failed operations give their reservation back;
// after uploads, replacements, deletions and truncations the running total
// equals a new measurement; the cache file's name refused in the user's
// folder; a storage target's usage saved when the file system is reset;
// the descriptor map holds only open descriptors, and descriptors that are
// not open for it are answered with errors, not assertions; a link's copy
// is charged the size of the file it leads to.
#include "backends/local/quota-home-file-sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "backends/local/unix-file-sys.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::atomic<int64_t> g_nNow{1700000000};
int64_t FakeNow() { return g_nNow.load(); }

// The open modes used here: write or read-write, with a disposition.
constexpr int kOpenAlwaysRw = 16 | 2;
constexpr int kOpenExistingRw = 8 | 2;
constexpr int kTruncateRw = 32 | 2;

// A home view of one folder "Docs" whose quota leaves `nFree` bytes free
// after the folder was measured (its block and its cache file's).
class CQuotaHome {
 public:
  explicit CQuotaHome(int64_t nFree, bool bStorage = false, const std::string& sSeed = "") {
    static std::atomic<int> nNext{0};
    m_sKey = ("alice/server1/Docs-" + std::to_string(nNext++)).c_str();
    m_sFolder = m_dir.File(bStorage ? "_store" : "Docs");
    mkdir(m_sFolder.c_str(), 0755);
    if (!sSeed.empty()) m_dir.Write((bStorage ? "_store/" : "Docs/") + std::string("seed"), sSeed);
    QzServerQuotaUsageEntry* pEntry = nullptr;
    m_bLoaded = g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(m_sKey, m_sFolder.c_str(), false,
                                                               pEntry, nullptr, m_err, m_sErr);
    g_Server_QuotaUsage_DB.SetDiskQuota(m_sKey, Used() + nFree, nullptr);
    QzHomeConnTarget t;
    t.FolderName = "Docs";
    t.DisplayName = "Docs";
    t.TargetUrl = ("file://" + m_sFolder).c_str();
    t.QuotaStorageKey = m_sKey;
    t.QuotaBytes = Used() + nFree;
    if (bStorage) t.FrUserId = "storage";
    m_fs.AddTarget(t);
    QzFolderCoords coords;
    m_bConnected = m_fs.ConnectFS(coords, nullptr, m_err, m_sErr);
  }
  int64_t Used() {
    int64_t nUsed = -1, nFree = -1;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(m_sKey, nUsed, nFree, err, sErr))
        << S(sErr);
    return nUsed;
  }
  // The running total after a measurement a day later (which replaces it).
  int64_t Measured() {
    g_nNow += 86400;
    QzServerQuotaUsageEntry* pEntry = nullptr;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(m_sKey, "", true, pEntry, nullptr,
                                                               err, sErr))
        << S(sErr);
    return Used();
  }
  bool Write(uint64_t nDix, const std::string& sData) {
    return m_fs.WriteBuf(nDix, reinterpret_cast<const uint8_t*>(sData.data()),
                         static_cast<uint32_t>(sData.size()), m_err, m_sErr);
  }
  bool Upload(const char* pszPath, const std::string& sData, int64_t nAnnounced) {
    CFileInfo info;
    info.SetFile();
    info.size = nAnnounced;
    if (!m_fs.OpenUpload(pszPath, info, m_err, m_sErr)) return false;
    const bool bOk = m_fs.UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()),
                                    static_cast<uint32_t>(sData.size()), m_err, m_sErr);
    TavTermErr err;
    CStr sErr;
    const bool bClosed = m_fs.CloseUpload(bOk, err, sErr);
    return bOk && bClosed;
  }
  bool Open(uint64_t nDix, const char* pszPath, int nMode) {
    CFileInfo info;
    return m_fs.OpenFile(nDix, pszPath, nMode, info, m_err, m_sErr);
  }
  void Close(uint64_t nDix) {
    TavTermErr err;
    CStr sErr;
    m_fs.CloseFile(nDix, err, sErr);
  }
  std::string Local(const std::string& sName) const { return m_sFolder + "/" + sName; }

  zemo::test::CTempDir m_dir;
  std::string m_sFolder;
  CStr m_sKey;
  QuotaHomeFileSys m_fs;
  bool m_bLoaded = false, m_bConnected = false;
  TavTermErr m_err;
  CStr m_sErr;
};

bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

class QuotaHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nNow = 1700000000;
    TavSetCurrentTimeSource(&FakeNow);
    // As in the file server: the local disk works locally only.
    g_bIsServer = true;
  }
  void TearDown() override {
    g_bIsServer = m_bServer;
    TavSetCurrentTimeSource(nullptr);
  }
  const bool m_bServer = g_bIsServer;
};

TEST_F(QuotaHomeTest, IsTheRegisteredKindOfQhome) {
  QuotaHomeFileSys fs;
  EXPECT_EQ(S(fs.GetStr(QzFsProp_DisplayName)), "Home Folders + Quota");
  EXPECT_EQ(S(fs.GetStr(QzFsProp_Scheme)), "qhome://");
  std::unique_ptr<QzFileSys> pClone(fs.Clone());
  EXPECT_NE(dynamic_cast<QuotaHomeFileSys*>(pClone.get()), nullptr);
}

// Every growing operation at the limit: 4096 bytes free, each asks for
// more (or, for the open, less than 1024 free after the seed). Nothing is
// charged and nothing is made.
TEST_F(QuotaHomeTest, EveryGrowingOperationFailsAtTheLimit) {
  const std::string sBig(10000, 'b');
  struct Case {
    const char* pszLabel;
    const char* pszText;
    std::function<bool(CQuotaHome&)> op;
    const char* pszMustNotExist;
  } cases[] = {
      {"MakeFolder", "MakeFolder",
       [](CQuotaHome& h) { return h.m_fs.MakeFolder("/Docs/sub", h.m_err, h.m_sErr); }, "sub"},
      {"CopyFileFs", "CopyFileFs",
       [](CQuotaHome& h) {
         CFileInfo info;
         return h.m_fs.CopyFileFs("/Docs/seed", "/Docs/copy", info, h.m_err, h.m_sErr);
       },
       "copy"},
      {"MoveFileFromLocal", "MoveFileFromLocal",
       [&](CQuotaHome& h) {
         h.m_dir.Write("outside", sBig);
         return h.m_fs.MoveFileFromLocal(h.m_dir.File("outside").c_str(), "/Docs/in", h.m_err,
                                         h.m_sErr);
       },
       "in"},
      {"OpenUpload of a large file", "OpenUpload",
       [&](CQuotaHome& h) { return h.Upload("/Docs/up", sBig, 10000); }, "up"},
      {"UploadBuf past the announced size", "UploadBuf",
       [&](CQuotaHome& h) { return h.Upload("/Docs/up", sBig, 100); }, nullptr},
      {"WriteBuf", "WriteBuf",
       [&](CQuotaHome& h) { return h.Open(1, "/Docs/new", kOpenAlwaysRw) && h.Write(1, sBig); },
       nullptr},
      {"a write after a seek into the file", "WriteBuf",
       [&](CQuotaHome& h) {
         return h.Open(1, "/Docs/seed", kOpenExistingRw) &&
                h.m_fs.SetFilePosn(1, 10000, h.m_err, h.m_sErr) && h.Write(1, sBig);
       },
       nullptr},
      {"SetFilePosn past the room", "SetFilePosn",
       [](CQuotaHome& h) {
         return h.Open(1, "/Docs/new", kOpenAlwaysRw) &&
                h.m_fs.SetFilePosn(1, 8192, h.m_err, h.m_sErr);
       },
       nullptr},
      {"SetFileLength", "SetFileLength",
       [](CQuotaHome& h) {
         return h.Open(1, "/Docs/seed", kOpenExistingRw) &&
                h.m_fs.SetFileLength(1, 100000, h.m_err, h.m_sErr);
       },
       nullptr},
      {"SetFileLengthByName", "SetFileLength",
       [](CQuotaHome& h) {
         return h.m_fs.SetFileLengthByName("/Docs/seed", 100000, 0, h.m_err, h.m_sErr);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CQuotaHome h(4096, false, sBig);
    ASSERT_TRUE(h.m_bLoaded && h.m_bConnected) << S(h.m_sErr);
    const int64_t nBefore = h.Used();
    EXPECT_FALSE(c.op(h));
    EXPECT_EQ(h.m_err, TavTErr_DiskFull) << S(h.m_sErr);
    EXPECT_EQ(S(h.m_sErr), std::string("Not enough free space (") + c.pszText + ")");
    h.Close(1);
    EXPECT_LE(h.Used() - nBefore, 4096) << "at most the open's block";
    if (c.pszMustNotExist != nullptr) {
      EXPECT_FALSE(Exists(h.Local(c.pszMustNotExist)));
      EXPECT_EQ(h.Used(), nBefore);
    }
    EXPECT_EQ(h.m_dir.Read("Docs/seed"), sBig) << "the seed is untouched";
  }
  {
    SCOPED_TRACE("OpenFile of a new file with less than a block free");
    CQuotaHome h(2000);
    EXPECT_FALSE(h.Open(1, "/Docs/new", kOpenAlwaysRw));
    EXPECT_EQ(h.m_err, TavTErr_DiskFull);
    EXPECT_EQ(S(h.m_sErr), "Not enough free space (WriteBuf)");
    EXPECT_FALSE(Exists(h.Local("new")));
  }
}

// A 100-byte file replaced by an upload of 100 bytes charges nothing more
// (the old file's charge is given back, not its size).
TEST_F(QuotaHomeTest, AReplacementIsChargedTheDifferenceOfCharges) {
  CQuotaHome h(100000, false, std::string(100, 's'));
  const int64_t nBefore = h.Used();
  ASSERT_TRUE(h.Upload("/Docs/seed", std::string(100, 'n'), 100)) << S(h.m_sErr);
  EXPECT_EQ(h.Used(), nBefore);
  ASSERT_TRUE(h.Upload("/Docs/seed", std::string(5000, 'n'), 5000)) << S(h.m_sErr);
  EXPECT_EQ(h.Used(), nBefore + 4096);
}

TEST_F(QuotaHomeTest, UploadsPastTheirAnnouncedSizeAndWritesAfterSeeksAreCharged) {
  CQuotaHome h(1000000);
  const int64_t nBefore = h.Used();
  ASSERT_TRUE(h.Upload("/Docs/up", std::string(20000, 'u'), 100)) << S(h.m_sErr);
  EXPECT_EQ(h.Used(), nBefore + 20480);
  // A file of 12000 bytes opened as it is; a write from 12000 on grows it
  // to 22000 bytes, charged from where the seek put the position.
  h.m_dir.Write("Docs/f", std::string(12000, 'f'));
  ASSERT_EQ(h.Measured(), nBefore + 20480 + 12288);
  ASSERT_TRUE(h.Open(2, "/Docs/f", kOpenExistingRw)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.SetFilePosn(2, 12000, h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.Write(2, std::string(10000, 'g'))) << S(h.m_sErr);
  EXPECT_EQ(h.Used(), nBefore + 20480 + 24576);
  // A seek alone charges nothing; the write there charges the hole.
  ASSERT_TRUE(h.m_fs.SetFilePosn(2, 100000, h.m_err, h.m_sErr)) << S(h.m_sErr);
  EXPECT_EQ(h.Used(), nBefore + 20480 + 24576);
  ASSERT_TRUE(
      h.m_fs.WriteBufPosn(2, 50000, reinterpret_cast<const uint8_t*>("x"), 1, h.m_err, h.m_sErr))
      << S(h.m_sErr);
  h.Close(2);
  const int64_t nRunning = h.Used();
  EXPECT_EQ(nRunning, h.Measured());
}

// Operations that fail for another reason than the quota leave the total
// as it was: their reservation is given back.
TEST_F(QuotaHomeTest, FailedOperationsGiveTheirReservationBack) {
  CQuotaHome h(100000, false, "seed");
  ASSERT_TRUE(h.m_fs.MakeFolder("/Docs/sub", h.m_err, h.m_sErr)) << S(h.m_sErr);
  const int64_t nBefore = h.Used();
  CFileInfo info;
  const struct {
    const char* pszLabel;
    std::function<bool()> op;
  } cases[] = {
      {"a folder that exists", [&] { return h.m_fs.MakeFolder("/Docs/sub", h.m_err, h.m_sErr); }},
      {"an open in a missing folder", [&] { return h.Open(3, "/Docs/none/x", kOpenAlwaysRw); }},
      {"a copy of a missing file",
       [&] { return h.m_fs.CopyFileFs("/Docs/none", "/Docs/c", info, h.m_err, h.m_sErr); }},
      {"an upload into a missing folder",
       [&] { return h.Upload("/Docs/none/u", std::string(9000, 'u'), 9000); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.op()) << c.pszLabel;
    EXPECT_EQ(h.Used(), nBefore) << c.pszLabel;
  }
}

// Uploads, replacements by larger and smaller files, copies, moves onto a
// file, deletions, truncations at open and by length, folders made and
// removed: the running total is what a measurement finds.
TEST_F(QuotaHomeTest, AfterReplacingDeletingAndTruncatingTheTotalIsTheMeasure) {
  CQuotaHome h(10000000);
  ASSERT_TRUE(h.Upload("/Docs/a", std::string(10000, 'a'), 10000)) << S(h.m_sErr);
  ASSERT_TRUE(h.Upload("/Docs/a", std::string(100, 'a'), 100)) << S(h.m_sErr);
  ASSERT_TRUE(h.Upload("/Docs/b", std::string(30000, 'b'), 50000)) << S(h.m_sErr);
  ASSERT_TRUE(h.Upload("/Docs/b", std::string(70000, 'b'), 20000)) << S(h.m_sErr);
  CFileInfo info;
  ASSERT_TRUE(h.m_fs.CopyFileFs("/Docs/b", "/Docs/c", info, h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.CopyFileFs("/Docs/a", "/Docs/c", info, h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.MoveFile("/Docs/b", "/Docs/a", h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.Open(4, "/Docs/a", kTruncateRw)) << S(h.m_sErr);
  ASSERT_TRUE(h.Write(4, std::string(5000, 't'))) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.SetFileLength(4, 1000, h.m_err, h.m_sErr)) << S(h.m_sErr);
  h.Close(4);
  ASSERT_TRUE(h.Open(5, "/Docs/n", kOpenAlwaysRw)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.SetFileLength(5, 40000, h.m_err, h.m_sErr)) << S(h.m_sErr);
  h.Close(5);
  ASSERT_TRUE(h.m_fs.SetFileLengthByName("/Docs/n", 9000, 0, h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.MakeFolder("/Docs/keep", h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.MakeFolder("/Docs/gone", h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.DeleteFolder("/Docs/gone", h.m_err, h.m_sErr)) << S(h.m_sErr);
  ASSERT_TRUE(h.m_fs.DeleteFile("/Docs/c", h.m_err, h.m_sErr)) << S(h.m_sErr);
  const int64_t nRunning = h.Used();
  EXPECT_EQ(nRunning, h.Measured());
}

TEST_F(QuotaHomeTest, TheCacheFileIsRefusedInTheUsersFolder) {
  CQuotaHome h(100000);
  ASSERT_TRUE(Exists(h.Local(".stats.tic")));
  const std::string sCache = h.m_dir.Read("Docs/.stats.tic");
  CFileInfo info;
  const struct {
    const char* pszLabel;
    std::function<bool()> op;
  } cases[] = {
      {"read open", [&] { return h.Open(1, "/Docs/.stats.tic", 8); }},
      {"write open", [&] { return h.Open(1, "/Docs/.stats.tic", kOpenExistingRw); }},
      {"upload", [&] { return h.Upload("/Docs/.stats.tic", "[b=1|]", 6); }},
      {"upload, other case", [&] { return h.Upload("/Docs/.STATS.tic", "[b=1|]", 6); }},
      {"download",
       [&] { return h.m_fs.OpenDownload("/Docs/.stats.tic", info, h.m_err, h.m_sErr); }},
      {"delete", [&] { return h.m_fs.DeleteFile("/Docs/.stats.tic", h.m_err, h.m_sErr); }},
      {"move away",
       [&] { return h.m_fs.MoveFile("/Docs/.stats.tic", "/Docs/x", h.m_err, h.m_sErr); }},
      {"move over",
       [&] {
         h.m_dir.Write("Docs/mine", "[b=1|]");
         return h.m_fs.MoveFile("/Docs/mine", "/Docs/.stats.tic", h.m_err, h.m_sErr);
       }},
      {"length",
       [&] { return h.m_fs.SetFileLengthByName("/Docs/.stats.tic", 0, 0, h.m_err, h.m_sErr); }},
      {"information", [&] { return h.m_fs.GetInfo("/Docs/.stats.tic", info, h.m_err, h.m_sErr); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.op()) << c.pszLabel;
    EXPECT_EQ(h.m_err, TavTErr_AccessDenied) << c.pszLabel << ": " << S(h.m_sErr);
  }
  EXPECT_EQ(h.m_dir.Read("Docs/.stats.tic"), sCache);
  // Nor through a link to the folder, nor by a link to the file.
  ASSERT_TRUE(h.m_fs.CreateLink("/Docs/up", ".", h.m_err, h.m_sErr)) << S(h.m_sErr);
  EXPECT_FALSE(h.Open(1, "/Docs/up/.stats.tic", kOpenExistingRw));
  EXPECT_EQ(h.m_err, TavTErr_AccessDenied) << S(h.m_sErr);
  EXPECT_FALSE(h.m_fs.CreateLink("/Docs/alias", "./.stats.tic", h.m_err, h.m_sErr));
  EXPECT_EQ(h.m_err, TavTErr_AccessDenied) << S(h.m_sErr);
  EXPECT_EQ(h.m_dir.Read("Docs/.stats.tic"), sCache);
}

// A storage folder ("/_store") keeps its cache file in its parent: inside
// it the name is the user's, and the usage is saved when the file system
// is reset, then read back by the next load of a new entry (as after a
// restart).
TEST_F(QuotaHomeTest, AStorageTargetSavesItsUsageAtTheReset) {
  CQuotaHome h(100000, true);
  ASSERT_TRUE(h.m_bLoaded) << S(h.m_sErr);
  EXPECT_FALSE(Exists(h.Local(".stats.tic")));
  ASSERT_TRUE(h.Upload("/Docs/.stats.tic", std::string(5000, 'm'), 5000)) << S(h.m_sErr);
  const int64_t nUsed = h.Used();
  h.m_fs.UpdateStats(321);
  h.m_fs.InitFS(false);
  const std::string sSaved = h.m_dir.Read(".stats.tic");
  EXPECT_EQ(sSaved, "[b=" + std::to_string(nUsed) + "|t=1|x=321|u=1700000000|z=1700000000|]");
  // A new entry for the same folder (as after a restart) trusts the file.
  QzServerQuotaUsageEntry* pEntry = nullptr;
  const CStr sKey2 = h.m_sKey + "-again";
  ASSERT_TRUE(g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(sKey2, h.m_sFolder.c_str(), false,
                                                             pEntry, nullptr, h.m_err, h.m_sErr));
  EXPECT_EQ(pEntry->UsedBytes, nUsed);
  EXPECT_EQ(pEntry->TxnCount, 1);
}

TEST_F(QuotaHomeTest, ATargetWithoutQuotaIsNotCharged) {
  zemo::test::CTempDir dir;
  mkdir(dir.File("Docs").c_str(), 0755);
  QuotaHomeFileSys fs;
  QzHomeConnTarget t;
  t.FolderName = "Docs";
  t.TargetUrl = ("file://" + dir.File("Docs")).c_str();
  t.QuotaStorageKey = "never-loaded";
  fs.AddTarget(t);
  TavTermErr err;
  CStr sErr;
  QzFolderCoords coords;
  ASSERT_TRUE(fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
  ASSERT_TRUE(fs.MakeFolder("/Docs/sub", err, sErr)) << S(sErr);
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(1, "/Docs/sub/f", kOpenAlwaysRw, info, err, sErr)) << S(sErr);
  ASSERT_TRUE(fs.WriteBuf(1, reinterpret_cast<const uint8_t*>("abc"), 3, err, sErr)) << S(sErr);
  ASSERT_TRUE(fs.CloseFile(1, err, sErr)) << S(sErr);
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  ASSERT_TRUE(fs.GetFreeDiskSpace("/Docs", nFree, nTotal, nAvail, err, sErr)) << S(sErr);
  EXPECT_GT(nTotal, 0);
  // A descriptor that was never opened is named in the quota's own text.
  EXPECT_FALSE(fs.WriteBuf(9, reinterpret_cast<const uint8_t*>("x"), 1, err, sErr));
  EXPECT_EQ(err, TavTErr_DiskFull);
  EXPECT_EQ(S(sErr), "WriteBuf: No such descriptor: 9");
}

TEST_F(QuotaHomeTest, FreeSpaceIsTheQuotasFigures) {
  CQuotaHome h(50000);
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  ASSERT_TRUE(h.m_fs.GetFreeDiskSpace("/Docs", nFree, nTotal, nAvail, h.m_err, h.m_sErr))
      << S(h.m_sErr);
  EXPECT_EQ(nFree, 50000);
  EXPECT_EQ(nAvail, 50000);
  EXPECT_EQ(nTotal, h.Used() + 50000);
}

}  // namespace

namespace {

// An entry whose first load failed (the folder was not there yet) is
// loaded by the next charged operation, which then goes ahead.
TEST_F(QuotaHomeTest, AnEntryWhoseLoadFailedIsLoadedByTheNextChange) {
  zemo::test::CTempDir dir;
  const std::string sFolder = dir.File("late");
  const CStr sKey = "alice/server1/late-load";
  QzServerQuotaUsageEntry* pEntry = nullptr;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(sKey, sFolder.c_str(), false, pEntry,
                                                              nullptr, err, sErr));
  g_Server_QuotaUsage_DB.SetDiskQuota(sKey, 100000, nullptr);
  ASSERT_EQ(mkdir(sFolder.c_str(), 0755), 0);
  QuotaHomeFileSys fs;
  QzHomeConnTarget t;
  t.FolderName = "Late";
  t.TargetUrl = ("file://" + sFolder).c_str();
  t.QuotaStorageKey = sKey;
  t.QuotaBytes = 100000;
  fs.AddTarget(t);
  ASSERT_TRUE(fs.ConnectFS(QzFolderCoords(), nullptr, err, sErr)) << S(sErr);
  ASSERT_TRUE(fs.MakeFolder("/Late/sub", err, sErr)) << S(sErr);
  int64_t nUsed = 0, nFree = 0;
  ASSERT_TRUE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(sKey, nUsed, nFree, err, sErr)) << S(sErr);
  EXPECT_EQ(nUsed, 4096 + 4096 + 8192) << "the folder, its cache file and the new folder";
}

// Clients choose descriptor numbers: each number's record used to stay
// after its close, so a session opening under ever new numbers grew the
// map without end.
TEST_F(QuotaHomeTest, TheDescriptorMapHoldsOnlyOpenDescriptors) {
  CQuotaHome h(1000000);
  ASSERT_TRUE(h.m_bConnected) << S(h.m_sErr);
  ASSERT_TRUE(h.Open(1, "/Docs/kept", kOpenAlwaysRw)) << S(h.m_sErr);
  ASSERT_TRUE(h.Write(1, std::string(5000, 'k'))) << S(h.m_sErr);
  for (uint64_t nDix = 1000; nDix < 1300; nDix++) {
    ASSERT_TRUE(h.Open(nDix, "/Docs/f", kOpenAlwaysRw)) << S(h.m_sErr);
    ASSERT_TRUE(h.Write(nDix, "x")) << S(h.m_sErr);
    ASSERT_TRUE(h.m_fs.CloseFile(nDix, h.m_err, h.m_sErr)) << S(h.m_sErr);
    ASSERT_LE(h.m_fs.QuotaDescrs.GetCount(), 2u) << nDix;
  }
  // The open descriptor kept its record: its next block is charged once.
  const int64_t nBefore = h.Used();
  ASSERT_TRUE(h.Write(1, std::string(4000, 'k'))) << S(h.m_sErr);
  EXPECT_EQ(h.Used(), nBefore + 4096);
  ASSERT_TRUE(h.m_fs.CloseFile(1, h.m_err, h.m_sErr)) << S(h.m_sErr);
  EXPECT_EQ(h.m_fs.QuotaDescrs.GetCount(), 0u);
  EXPECT_EQ(h.Used(), h.Measured());
  // A reset closes what is open, records and all.
  ASSERT_TRUE(h.Open(2000, "/Docs/f", kOpenAlwaysRw)) << S(h.m_sErr);
  h.m_fs.InitFS(false);
  EXPECT_EQ(h.m_fs.QuotaDescrs.GetCount(), 0u);
}

// Descriptors that are not open for what is asked come from the client:
// each is an error answer, and no assertion is reported.
TEST_F(QuotaHomeTest, DescriptorsNotOpenForTheRequestAreErrorsNotAssertions) {
  CQuotaHome h(1000000, false, "seed");
  ASSERT_TRUE(h.m_bConnected) << S(h.m_sErr);
  ASSERT_TRUE(h.Open(3, "/Docs/seed", 8)) << S(h.m_sErr);
  ASSERT_TRUE(h.Open(4, "/Docs/seed", kOpenExistingRw)) << S(h.m_sErr);
  h.Close(4);
  const uint8_t kByte = 'x';
  struct Case {
    const char* pszLabel;
    std::function<bool()> op;
    const char* pszText;
  } cases[] = {
      {"a write to a file opened for reading",
       [&] { return h.m_fs.WriteBuf(3, &kByte, 1, h.m_err, h.m_sErr); },
       "WriteBuf: Cannot Write read-only file at descr 3"},
      {"a write never opened", [&] { return h.m_fs.WriteBuf(9, &kByte, 1, h.m_err, h.m_sErr); },
       "WriteBuf: No such descriptor: 9"},
      {"a write after the close", [&] { return h.m_fs.WriteBuf(4, &kByte, 1, h.m_err, h.m_sErr); },
       "WriteBuf: No such descriptor: 4"},
      {"a position after the close", [&] { return h.m_fs.SetFilePosn(4, 10, h.m_err, h.m_sErr); },
       "SetFilePosn: No such descriptor: 4"},
      {"a length after the close", [&] { return h.m_fs.SetFileLength(4, 10, h.m_err, h.m_sErr); },
       "SetFileLength: No such descriptor: 4"},
      {"an upload's data without an upload",
       [&] { return h.m_fs.UploadBuf(&kByte, 1, h.m_err, h.m_sErr); },
       "UploadBuf: No such descriptor: 0"},
  };
  zemo::test::CAssertCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    capture.Clear();
    EXPECT_FALSE(c.op());
    EXPECT_EQ(h.m_err, TavTErr_DiskFull);
    EXPECT_EQ(S(h.m_sErr), c.pszText);
    EXPECT_TRUE(capture.Exprs().empty());
  }
  h.Close(3);
}

// The copy reads through a link: the link's few bytes are not what it
// writes.
TEST_F(QuotaHomeTest, ALinksCopyIsChargedTheFileItLeadsTo) {
  CQuotaHome h(10000, false, std::string(20000, 's'));
  ASSERT_TRUE(h.m_bConnected) << S(h.m_sErr);
  ASSERT_EQ(symlink("seed", h.Local("link").c_str()), 0);
  const int64_t nBefore = h.Used();
  CFileInfo info;
  EXPECT_FALSE(h.m_fs.CopyFileFs("/Docs/link", "/Docs/copy", info, h.m_err, h.m_sErr));
  EXPECT_EQ(h.m_err, TavTErr_DiskFull) << S(h.m_sErr);
  EXPECT_EQ(S(h.m_sErr), "Not enough free space (CopyFileFs)");
  EXPECT_FALSE(Exists(h.Local("copy")));
  EXPECT_EQ(h.Used(), nBefore);
  g_Server_QuotaUsage_DB.SetDiskQuota(h.m_sKey, nBefore + 100000, nullptr);
  ASSERT_TRUE(h.m_fs.CopyFileFs("/Docs/link", "/Docs/copy", info, h.m_err, h.m_sErr))
      << S(h.m_sErr);
  EXPECT_EQ(h.Used(), nBefore + 20480);
}

}  // namespace
