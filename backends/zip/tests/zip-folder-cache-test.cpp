// zip-folder-cache-test.cpp: the Tic form of the folder records (the
// state file's content) and the CRC index of the folder cache.
#include <gtest/gtest.h>

#include <string>

#include "backends/zip/zip-folder-cache.h"
#include "portable/crypto/tav-digest.h"

namespace {

using CStr = TAV::CStringT<char>;

// The explicit length keeps any zero byte inside the text, which a plain C string conversion would
// cut off.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string Write(const ZipFolderCacheInfo& rec) {
  CStr s;
  TavStrStream stream(s);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(stream.Open(false, err, sErr));
  EXPECT_TRUE(rec.PutTic(stream, err, sErr)) << S(sErr);
  EXPECT_TRUE(stream.Close(err, sErr));
  return S(s);
}

// False means that either the open or the parse failed. sErr alone does not tell failure: a
// repeated name leaves a message there although the read succeeds.
bool Read(const std::string& sText, ZipFolderCacheInfo& rec, CStr& sErr) {
  CStr s(sText.c_str(), static_cast<int>(sText.size()));
  TavStrStream stream(s);
  TavTermErr err;
  if (!stream.Open(true, err, sErr)) return false;
  return rec.GetTic(stream, err, sErr);
}

TEST(ZipFolderCache, TicFormsWriteAndRead) {
  ZipFolderCacheInfo empty;
  EXPECT_EQ(Write(empty), "[m()]");
  ZipFolderCacheInfo rec;
  rec.PutItem("b.txt", 1700000000, 12345678901LL);
  rec.PutItem("a", 7, 0);
  const std::string sText = Write(rec);
  // The entries come out sorted by name, not in the order they were put in. The number before each
  // name is its length, 5 for b.txt.
  EXPECT_EQ(sText, "[m(\n:1:a|[t=7|s=0|]\n:5:b.txt|[t=1700000000|s=12345678901|])]");
  ZipFolderCacheInfo back;
  CStr sErr;
  ASSERT_TRUE(Read(sText, back, sErr)) << S(sErr);
  EXPECT_EQ(Write(back), sText);
  // Unknown tags are skipped; a repeated name (letter case aside) keeps
  // the later entry and says so.
  ZipFolderCacheInfo dup;
  ASSERT_TRUE(Read("[x=5|m(\n:1:a|[t=1|s=2|q=9|]\n:1:A|[t=3|s=4|])]", dup, sErr)) << S(sErr);
  ASSERT_EQ(dup.m_mapFiles.size(), 1u);
  EXPECT_EQ(dup.m_mapFiles.begin()->second.m_nModTime, 3u);
  EXPECT_EQ(S(sErr), "TIC_GET_OBJ_RBMAP_STRA: key already in map: A");
  // Damaged forms fail.
  for (const char* psz : {"", "m()", "[m(\n:1:a|[t=1|s=2|]", "[m(\n:9:a|[t=1|s=2|])]", "[m(5)]"}) {
    // A fresh record for each form keeps the leftovers of one failed read out of the next. In the
    // fourth form the length 9 does not fit the one-letter name.
    ZipFolderCacheInfo bad;
    EXPECT_FALSE(Read(psz, bad, sErr)) << psz;
  }
}

TEST(ZipFolderCache, CrcIndexFindsEveryNameOfACrc) {
  // Two names with one CRC-32.
  ASSERT_EQ(TavCrc32("plumless", 8), TavCrc32("buckeroo", 8));
  ZipFolderCacheInfo rec;
  rec.PutItem("plumless", 1, 1);
  rec.PutItem("buckeroo", 2, 2);
  rec.PutItem("other", 3, 3);
  const auto names = rec.NamesWithCrc(TavCrc32("plumless", 8));
  ASSERT_EQ(names.size(), 2u);
  // The names are expected in the order of the PutItem calls; sorting by name would put buckeroo
  // first.
  EXPECT_EQ(S(names[0]), "plumless");
  EXPECT_EQ(S(names[1]), "buckeroo");
}

TEST(ZipFolderCache, OperationsOnAnAttachedUrl) {
  ZipFileSysCache cache;
  const CStr sUrl = "file:///nowhere/zip-cache-test";
  ZipFileCacheInfo item;
  item.m_nModTime = 5;
  item.m_nSize = 9;
  // Nothing happens for a URL that is not attached.
  EXPECT_FALSE(cache.UpdateFileInfo(sUrl, "", "a", item));
  // AttachUrl returns the number of attachments, so the two calls here need two DetachUrl calls
  // below to get back to 0.
  EXPECT_EQ(cache.AttachUrl(sUrl), 1);
  EXPECT_EQ(cache.AttachUrl(sUrl), 2);
  EXPECT_TRUE(cache.UpdateFileInfo(sUrl, "/d", "a", item));
  ZipFileCacheInfo got;
  // Both the folder and the name are looked up without regard to letter case.
  EXPECT_TRUE(cache.GetFileInfo(sUrl, "/D", "A", got));
  EXPECT_EQ(got.m_nSize, 9);
  EXPECT_TRUE(cache.MoveFile(sUrl, "/d", "a", "/e", "b"));
  EXPECT_FALSE(cache.GetFileInfo(sUrl, "/d", "a", got));
  EXPECT_TRUE(cache.GetFileInfo(sUrl, "/e", "b", got));
  EXPECT_TRUE(cache.UpdateFileModTime(sUrl, "/e", "b", 77));
  // Moving a folder takes its files along with their data: b turns up under /f with the time 77
  // set under /e.
  EXPECT_TRUE(cache.MoveFolder(sUrl, "/e", "/f"));
  EXPECT_TRUE(cache.GetFileInfo(sUrl, "/f", "b", got));
  EXPECT_EQ(got.m_nModTime, 77u);
  EXPECT_TRUE(cache.MakeFolder(sUrl, "/f/sub"));
  // A folder is itself an item of its parent, so /f/sub is found as sub in /f.
  EXPECT_TRUE(cache.GetFileInfo(sUrl, "/f", "sub", got));
  EXPECT_TRUE(cache.DeleteFolder(sUrl, "/f"));
  EXPECT_FALSE(cache.GetFileInfo(sUrl, "/f", "b", got));
  EXPECT_EQ(cache.DetachUrl(sUrl), 1);
  EXPECT_EQ(cache.DetachUrl(sUrl), 0);
  // The record outlives the last detach: RemoveUrl still finds it at count 0. After that,
  // detaching gives 0 and not a negative count.
  EXPECT_TRUE(cache.RemoveUrl(sUrl));
  EXPECT_EQ(cache.DetachUrl(sUrl), 0);
}

}  // namespace
