// cache-defs-test.cpp: the cache's small pieces: paths and names in the
// cache folder (names too long for the local disk stored under their keys,
// and the refusal of remote names that would leave it),
// name keys by the remote's case rule, descriptors, durations, the bounded
// wait, block bitmaps and the ".table" record of a cached file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/cache-defs.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-folder.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

TEST(CacheDefs, TreePathsSplitAndJoin) {
  struct {
    const char* path;
    const char* folder;
    const char* item;
  } rows[] = {{"/a/b", "/a", "b"}, {"/a", "", "a"}, {"a/b", "/a", "b"}, {"/a/b/", "/a", "b/"}};
  for (const auto& r : rows) {
    CStr folder, item;
    itemAndFolderFromPath(r.path, folder, item);
    EXPECT_EQ(S(folder), r.folder) << r.path;
    EXPECT_EQ(S(item), r.item) << r.path;
  }
  EXPECT_EQ(S(itemPathFromName("", "a")), "/a");
  EXPECT_EQ(S(itemPathFromName("/x", "a")), "/x/a");
}

TEST(CacheDefs, EscapingIntoCacheNamesAndBack) {
  EXPECT_EQ(S(cacheEscapePath("a/b:c", false)), "a/b%3Ac");
  EXPECT_EQ(S(cacheEscapePath("a/b:c", true)), "a%2Fb%3Ac");
  EXPECT_EQ(S(cacheEscapePath("50%~", false)), "50%25%7E");
  EXPECT_EQ(S(cacheEscapePath("caf\xC3\xA9", false)), "caf\xC3\xA9");
  CStr out;
  EXPECT_TRUE(cacheMakePath("a%2Fb", out));
  EXPECT_EQ(S(out), "a/b");
  EXPECT_FALSE(cacheMakePath("a%2fb", out)) << "lower-case digits are refused";
  EXPECT_FALSE(cacheMakePath("a%", out)) << "a lone percent sign is refused";
}

// Regression: remote names ending in one of the cache's own suffixes were
// left as they were, so the remote files "x.bin" and "x.bin.table" shared
// the file "x.bin.table" (the table of one, the data of the other).
TEST(CacheDefs, RemoteNamesNeverEndInTheCachesOwnSuffixes) {
  struct {
    const char* label;
    const char* path;
    const char* escaped;
  } rows[] = {
      {"a plain name", "/d/x.bin", "/d/x.bin"},
      {"a table's suffix", "/d/x.bin.table", "/d/x.bin%2Etable"},
      {"only the suffix", "/.table", "/%2Etable"},
      {"a temporary file's suffix", "/d/x.tmp", "/d/x%2Etmp"},
      {"a table's spare", "/d/x.table.tmp", "/d/x.table%2Etmp"},
      {"a conflict copy", "/d/x.conflict-1766150000", "/d/x%2Econflict-1766150000"},
      {"a conflict copy of the same second", "/d/x.conflict-1766150000-2",
       "/d/x%2Econflict-1766150000-2"},
      {"a conflict copy's table", "/d/x.conflict-5.table", "/d/x.conflict-5%2Etable"},
      {"a cache kept aside", "/d/x.unreadable-7", "/d/x%2Eunreadable-7"},
      {"a folder moved aside", "/d/x0.todel", "/d/x0%2Etodel"},
      {"a folder of such a name", "/d.table/x", "/d%2Etable/x"},
      {"a suffix inside the name", "/d/x.table.bin", "/d/x.table.bin"},
      {"a conflict word without digits", "/d/x.conflict-", "/d/x.conflict-"},
      {"a conflict word then letters", "/d/x.conflict-12a", "/d/x.conflict-12a"},
      {"todel without a digit", "/d/backup.todel", "/d/backup.todel"},
      {"another letter case", "/d/x.TABLE", "/d/x.TABLE"},
      {"a percent sign before the suffix", "/d/50%.tmp", "/d/50%25%2Etmp"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(S(cacheEscapePath(r.path, false)), r.escaped);
    CStr back;
    ASSERT_TRUE(cacheMakePath(cacheEscapePath(r.path, false), back));
    EXPECT_EQ(S(back), r.path);
  }
  // A computer's folder name keeps its form: its caches were found by it.
  EXPECT_EQ(S(cacheEscapePath("mac.tmp", true)), "mac.tmp");
}

TEST(CacheDefs, TheCachesOwnNamesAreNoRemoteNames) {
  struct {
    const char* name;
    ECacheOwnName kind;
    int start;
  } rows[] = {{"x.bin", ECacheOwnName::kNone, -1},
              {"x.bin.table", ECacheOwnName::kTable, 5},
              {"x.bin.tmp", ECacheOwnName::kTemp, 5},
              {"x.bin.table.tmp", ECacheOwnName::kTemp, 11},
              {"x.bin.conflict-9", ECacheOwnName::kKeptCopy, 5},
              {"x.bin.conflict-9-3", ECacheOwnName::kKeptCopy, 5},
              {"x.conflict-1.conflict-2", ECacheOwnName::kKeptCopy, 12},
              {"x.bin.unreadable-9", ECacheOwnName::kKeptCopy, 5},
              {"x.bin12.todel", ECacheOwnName::kMovedAside, 7},
              {"x.bin%2Etable", ECacheOwnName::kNone, -1}};
  for (const auto& r : rows) {
    int nStart = -1;
    EXPECT_EQ(cacheOwnNameKind(r.name, &nStart), r.kind) << r.name;
    EXPECT_EQ(nStart, r.start) << r.name;
    CStr out;
    EXPECT_EQ(cacheMakePath(CStr("/d/") + r.name, out), r.kind == ECacheOwnName::kNone)
        << r.name << ": only the name of a remote item turns back into one";
  }
}

// Kept copies take a name of their own: never an existing file, nor one a
// link planted there points to.
TEST(CacheDefs, UniqueFilesNeverReuseAName) {
  zemo::test::CTempDir dir;
  const std::string sBase = dir.File("x.conflict-5");
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), (sBase + "-1").c_str()), 0);
  std::vector<std::string> made;
  for (int i = 0; i < 3; i++) {
    CStr sPath;
    CTavHandle h;
    TavTermErr err;
    CStr text;
    ASSERT_TRUE(cacheCreateUniqueFile(CStr(sBase.c_str()), sPath, h, err, text)) << S(text);
    made.push_back(S(sPath));
  }
  EXPECT_EQ(made, (std::vector<std::string>{sBase, sBase + "-2", sBase + "-3"}));
  struct stat st;
  EXPECT_NE(lstat(dir.File("elsewhere").c_str(), &st), 0) << "written through the link";
  CStr sPath;
  CTavHandle h;
  TavTermErr err;
  CStr text;
  EXPECT_FALSE(cacheCreateUniqueFile(CStr(dir.File("missing/x").c_str()), sPath, h, err, text));
  EXPECT_NE(S(text).find("cannot create file"), std::string::npos) << S(text);
}

// Remote names become paths in the cache folder: none may climb out of it
// or name the folder itself.
TEST(CacheDefs, RemotePathsThatWouldLeaveTheCacheFolderAreRefused) {
  struct {
    std::string path;
    bool ok;
  } rows[] = {{"/a/b.txt", true},
              {"", true},
              {"/..", false},
              {"/a/../../etc", false},
              {"/a/./b", false},
              {"/a//b", false},
              {std::string("/a\0b", 4), false}};
  for (const auto& r : rows) {
    TavTermErr err;
    CStr text;
    EXPECT_EQ(cacheCheckRemotePath(CStr(r.path.data(), static_cast<int>(r.path.size())), err, text),
              r.ok)
        << r.path;
  }
  EXPECT_FALSE(cacheIsAcceptableName("a/b"));
  EXPECT_FALSE(cacheIsAcceptableName(""));
  EXPECT_TRUE(cacheIsAcceptableName("a b.txt"));
}

TEST(CacheDefs, NameKeysFollowTheRemotesCaseRule) {
  const CStr sComposed = "Caf\xC3\xA9", sDecomposed = "cafe\xCC\x81";
  EXPECT_EQ(S(cacheNameKey(sComposed, false)), S(cacheNameKey(sDecomposed, false)));
  EXPECT_EQ(S(cacheNameKey("ABC", false)), S(cacheNameKey("abc", false)));
  EXPECT_NE(S(cacheNameKey("A", true)), S(cacheNameKey("a", true)));
  EXPECT_TRUE(cacheNameEqualI(sComposed, sDecomposed));
  EXPECT_EQ(cacheNameHashI(sComposed), cacheNameHashI(sDecomposed));
  EXPECT_EQ(cacheNameHashI(""), 0u);
}

TEST(CacheDefs, DescriptorsPingSizesAndLockedNames) {
  CFileDescrsMap descrs;
  EXPECT_EQ(descrs.GetNewDescr(), 0u);
  EXPECT_EQ(descrs.GetNewDescr(), 1u);
  EXPECT_EQ(descrs.GetNewDescr(), 2u);
  descrs.ReleaseDescr(1);
  EXPECT_EQ(descrs.GetNewDescr(), 3u);

  CCachePing ping;
  ping.calculatePing(1000, 1120, 0);
  ping.calculatePing(2000, 2020, 0);
  EXPECT_EQ(ping.Average(0), 110u);
  EXPECT_EQ(ping.Max(0), 120u);
  EXPECT_EQ(ping.Min(0), 20u);
  EXPECT_EQ(ping.Average(1), CCachePing::kNone);

  EXPECT_EQ(S(printSize(1024)), "1024");
  EXPECT_EQ(S(printSize(1025)), "1 KB");
  EXPECT_EQ(S(printSize(1048577)), "1 MB");
  EXPECT_TRUE(isKnownLockedFile("/c/PAGEFILE.SYS"));
  EXPECT_FALSE(isKnownLockedFile("pagefile.sys"));
  EXPECT_TRUE(isKnownLockedPath("/Volumes/x/.Trashes/501/f"));
  EXPECT_FALSE(isKnownLockedPath("/Volumes/x/Trashes"));
}

// A wait for an answer that never comes ends at its limit instead of
// hanging.
TEST(CacheDefs, AWaitThatIsNeverAnsweredEndsAtItsLimit) {
  CZemoSharedPtr<TavEvent> event = cacheNewEvent();
  TavTermErr err;
  CStr text;
  EXPECT_FALSE(waitEventWithProgress(event, "waiting", 10, nullptr, 1, err, text));
  EXPECT_EQ(err, TavTErr_Timeout) << S(text);
  TavTermErr e2;
  CStr s2;
  ASSERT_TRUE(event->SetEvent(e2, s2));
  EXPECT_TRUE(waitEventWithProgress(event, "waiting", 10, nullptr, 1, err, text));
}

TEST(CacheBlocks, ArithmeticAndGroups) {
  EXPECT_EQ(blockCountWithSize(0), 0);
  EXPECT_EQ(finalBlockIndexWithSize(0), -1);
  EXPECT_EQ(finalBlockSize(32768), 32768);
  EXPECT_EQ(finalBlockSize(32769), 1);
  CTavBlob blob;
  resizeBlob(blob, 16);
  uint64_t n = 0;
  for (uint64_t b = 64; b < 128; b++) setBlockBit(blob, n, b);
  EXPECT_EQ(n, 64u);
  EXPECT_TRUE(areBlocksMarked(blob, 64, 64));
  EXPECT_FALSE(isAtLeastOneBlockMarked(blob, 0, 64));
  EXPECT_FALSE(isBlockMarked(blob, 5000)) << "beyond the bitmap";
  EXPECT_FALSE(areBlocksMarked(blob, 128, 8)) << "a group beyond the bitmap";
  EXPECT_EQ(indexOfLastMarkedBlock(blob), 127);
}

// The ".table" record keeps the unsent (dirty) blocks and the size the
// server last confirmed, and reads back what it wrote.
TEST(CacheFileData, TableKeepsUnsentBlocks) {
  CCacheFileData file(nullptr, nullptr);
  file.m_fileSize = 5 * 32768 + 10;
  file.m_remoteSize = 3 * 32768;
  file.m_modTime = 1234;
  file.m_accessTime = 99;
  file.markBlockValid(0);
  file.markBlockValid(4);
  file.markBlockDirty(4);
  file.markBlocksZero(2, 2);
  CStr sTable;
  TavStrStream out(sTable);
  TavTermErr err;
  CStr text;
  ASSERT_TRUE(out.Open(false, err, text));
  ASSERT_TRUE(file.PutTic(out, err, text)) << S(text);
  CCacheFileData back(nullptr, nullptr);
  TavStrStream in(sTable);
  ASSERT_TRUE(in.Open(true, err, text));
  ASSERT_TRUE(back.GetTic(in, err, text)) << S(text);
  EXPECT_EQ(back.m_fileSize, file.m_fileSize);
  EXPECT_EQ(back.m_remoteSize, 3 * 32768);
  EXPECT_EQ(back.m_modTime, 1234u);
  EXPECT_TRUE(back.isBlockValidWithData(4));
  EXPECT_TRUE(back.isBlockZero(3));
  EXPECT_EQ(back.countDirtyBlocks(), 1u);
  EXPECT_TRUE(back.isBlockDirty(4));
  EXPECT_EQ(back.m_validBlocks.GetLength(), 1u) << "fitted to the last block";
}

// Regression (found by fuzzing the table reader): dirty marks on blocks
// that are not valid are dropped, but the bitmaps were sized to them, so a
// record written again read back to another record. Each row is read,
// written, read and written again: both writes are the same.
TEST(CacheFileData, ATableWrittenAgainReadsBackToTheSameRecord) {
  const char* const kTables[] = {
      "[h!3<\\9D09>i=32768|]",  // the fuzzer's input: dirty marks only
      "[a=1|b=1|c!1<\\01>h!4<\\01\\00\\00\\80>i=1|]",
      "[a=1|b=1|c!2<\\00\\01>g!1<\\00>h!3<\\FF\\FF\\FF>]",
      "[a=40000|b=1766150000|c!1<\\03>g!1<\\00>d=1766150100|e{=0|}h!1<\\02>i=32768|]",
  };
  for (const char* pszTable : kTables) {
    SCOPED_TRACE(pszTable);
    CStr sWritten[2];
    CStr sIn(pszTable);
    for (CStr& sOut : sWritten) {
      CCacheFileData file(nullptr, nullptr);
      TavStrStream in(sIn);
      TavTermErr err;
      CStr text;
      ASSERT_TRUE(in.Open(true, err, text));
      ASSERT_TRUE(file.GetTic(in, err, text)) << S(text);
      TavStrStream out(sOut);
      ASSERT_TRUE(out.Open(false, err, text));
      ASSERT_TRUE(file.PutTic(out, err, text)) << S(text);
      sIn = sOut;
    }
    EXPECT_EQ(S(sWritten[0]), S(sWritten[1]));
  }
}

// Every remote name the server takes (up to 255 bytes) has a name in the
// cache folder that fits the local disk with the cache's longest suffix
// after it: the escaped name where it fits (so every cache folder of names
// that fitted keeps its form), its key where it does not. A folder's name
// needs no room for suffixes inside a path, nor as a folder's own path.
// The key is read back by the remote path its table keeps, matched from
// the end (a folder above it may have been renamed since); a path of
// another name is refused.
TEST(CacheDefs, NamesTooLongForTheLocalDiskStandAsTheirKeys) {
  const std::string s255(255, 'n');
  struct {
    const char* label;
    std::string folder;  // a component above the file, or ""
    std::string name;    // the file's own name
    bool folderKeyed, nameKeyed;
  } rows[] = {
      {"1 byte", "", "a", false, false},
      {"245 bytes", "", std::string(245, 'b'), false, false},
      {"246 bytes", "", std::string(246, 'c'), false, true},
      {"255 bytes", "", s255, false, true},
      {"81 escaped bytes (243 stored)", "", std::string(81, ':'), false, false},
      {"82 escaped bytes (246 stored)", "", std::string(82, ':'), false, true},
      {"a suffix escaped to 246 bytes", "", std::string(239, 'd') + ".table", false, true},
      {"a 255-byte folder", s255, "f", false, false},
      {"a folder escaped to 255 bytes", std::string(85, '<'), "f", false, false},
      {"a folder escaped to 258 bytes", std::string(86, '<'), "f", true, false},
      {"both long", std::string(86, '>'), s255, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const std::string sFolder = r.folder.empty() ? "/d" : "/d/" + r.folder;
    const std::string sPath = sFolder + "/" + r.name;
    const CStr sStored = cacheEscapePath(C(sPath), false);
    const CStr sFolderStored = cacheEscapeFolderPath(C(sFolder));
    EXPECT_EQ(S(sStored).rfind(S(sFolderStored) + "/", 0), 0u) << "the file lies in its folder";
    std::vector<std::string> parts;
    for (size_t at = 0; at <= S(sStored).size();) {
      const size_t end = std::min(S(sStored).find('/', at), S(sStored).size());
      parts.push_back(S(sStored).substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(parts.size(), r.folder.empty() ? 3u : 4u);
    EXPECT_LE(parts.back().size() + std::string(".table.tmp").size(), 255u);
    const std::string sAside = S(cacheAsideBase("/c/" + C(parts.back()), kKeptCopyRoom));
    EXPECT_LE((sAside.substr(3) + ".unreadable-1766150000-9999.table").size(), 255u)
        << "a copy kept beside it";
    EXPECT_EQ(cacheIsKeyName(C(parts.back())), r.nameKeyed);
    if (!r.folder.empty()) {
      EXPECT_LE(parts[2].size(), 255u);
      EXPECT_EQ(cacheIsKeyName(C(parts[2])), r.folderKeyed);
    }
    CStr back;
    EXPECT_EQ(cacheMakePath(sStored, back), !r.nameKeyed && !r.folderKeyed);
    ASSERT_TRUE(cacheMakePathWithRecord(sStored, C(sPath), back));
    EXPECT_EQ(S(back), sPath);
    if (!r.nameKeyed) continue;
    // Its folder renamed above it: the table still keeps the old path.
    const std::string sMoved = "/e/g" + sPath;
    ASSERT_TRUE(cacheMakePathWithRecord(cacheEscapePath(C(sMoved), false), C(sPath), back));
    EXPECT_EQ(S(back), sMoved);
    EXPECT_FALSE(cacheMakePathWithRecord(sStored, C(sFolder + "/" + r.name + "x"), back))
        << "a table of another name";
    EXPECT_FALSE(cacheMakePathWithRecord(sStored, CStr(), back)) << "a table that keeps none";
  }
  // Kept copies and folders moved aside beside a long name go under its key.
  EXPECT_EQ(S(cacheAsideBase(C("/c/" + std::string(246, 'k')), 10)),
            "/c/" + S(cacheKeyOfName(C(std::string(246, 'k')))));
  EXPECT_EQ(S(cacheAsideBase(C("/c/" + std::string(245, 'k')), 10)), "/c/" + std::string(245, 'k'));
  EXPECT_EQ(S(cacheAsideBase(C("/c/short"), kKeptCopyRoom)), "/c/short");
}

// The table keeps the remote path exactly where the file's name in the
// cache folder holds a key; a table of a name that fits stays as it was.
TEST(CacheFileData, TheTableOfAKeyKeepsTheRemotePath) {
  for (const std::string& sPath : {std::string("/d/x.bin"), "/d/" + std::string(250, 'x')}) {
    SCOPED_TRACE(sPath.size());
    CCacheFileData file(nullptr, nullptr);
    file.m_fileName = C(sPath);
    file.m_fileSize = 10;
    file.m_modTime = 1234;
    file.markBlockValid(0);
    CStr sTable;
    TavStrStream out(sTable);
    TavTermErr err;
    CStr text;
    ASSERT_TRUE(out.Open(false, err, text));
    ASSERT_TRUE(file.PutTic(out, err, text)) << S(text);
    const bool bKeyed = sPath.size() > 200;
    const std::string sTag = "k:" + std::to_string(sPath.size()) + ":" + sPath + "|";
    EXPECT_EQ(S(sTable).find(sTag) != std::string::npos, bKeyed);
    EXPECT_EQ(S(sTable).find("k:") != std::string::npos, bKeyed);
    CCacheFileData back(nullptr, nullptr);
    TavStrStream in(sTable);
    ASSERT_TRUE(in.Open(true, err, text));
    ASSERT_TRUE(back.GetTic(in, err, text)) << S(text);
    EXPECT_EQ(S(back.m_recordedPath), bKeyed ? sPath : "");
  }
}

TEST(CacheFileData, ATableWithTooManySlicesIsRefused) {
  const std::string s = "[a=1|b=1|c!1<\\01>e{=65536|}]";
  CStr sTable(s.c_str());
  TavStrStream in(sTable);
  CCacheFileData file(nullptr, nullptr);
  TavTermErr err;
  CStr text;
  ASSERT_TRUE(in.Open(true, err, text));
  EXPECT_FALSE(file.GetTic(in, err, text));
  EXPECT_EQ(S(text), "too many generations: 65536");
}

TEST(CacheFileData, SlicesGrowByExtensionUpTo800Blocks) {
  CCacheFileData file(nullptr, nullptr);
  CCacheFileData::SSliceFile first;
  first.m_startBlock = 0;
  first.m_blockCount = 795;
  file.m_slices.Add(first);
  bool created = false, inside = false;
  EXPECT_EQ(file.fileSliceWithBlock(797, created, inside)->m_startBlock, 0u);
  EXPECT_FALSE(created);
  file.m_slices[0].m_blockCount = 798;
  EXPECT_EQ(file.fileSliceWithBlock(800, created, inside)->m_startBlock, 800u);
  EXPECT_TRUE(created);
  created = false;
  EXPECT_EQ(file.fileSliceWithBlock(811, created, inside)->m_startBlock, 811u);
  EXPECT_TRUE(created);
}

// A listing from the remote side may carry names no file can have; they
// never reach the tree (and so never become paths of the cache folder).
TEST(CacheFolder, ListingDropsUnusableNamesAndAddsDots) {
  CCacheFolder folder(true);
  TAV::CTavList<CFileInfo> listing;
  for (const char* psz : {"ok.txt", "../../escape", "A", "a"}) {
    CFileInfo fi;
    fi.Empty();
    fi.sNameA = psz;
    fi.SetFile();
    fi.size = 1;
    listing.AddTail(fi);
  }
  TAV::CTavList<CStr> wanted;
  folder.fillWithDir("/x", listing, false, true, wanted, nullptr, nullptr);
  EXPECT_NE(folder.item("ok.txt"), nullptr);
  EXPECT_EQ(folder.item("../../escape"), nullptr);
  EXPECT_NE(folder.item("."), nullptr);
  EXPECT_NE(folder.item(".."), nullptr);
  EXPECT_EQ(folder.m_itemMap.GetCount(), 5u) << "A and a are two items on a case-sensitive remote";
  CCacheFolder folderI(false);
  TAV::CTavList<CFileInfo> listing2;
  CFileInfo fi;
  fi.Empty();
  fi.sNameA = "MiXed";
  fi.SetFile();
  listing2.AddTail(fi);
  folderI.fillWithDir("/y", listing2, false, true, wanted, nullptr, nullptr);
  EXPECT_NE(folderI.item("mixed"), nullptr) << "found ignoring case on a case-insensitive remote";
}

}  // namespace
