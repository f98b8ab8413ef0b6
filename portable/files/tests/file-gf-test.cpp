// Covers the file-object layer: CTavFile opening modes, end-of-file and
// direction switches; the memory stream's seek and verify modes; the
// folder search.
#include "portable/files/tav-file-gf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "portable/core/tav-string-util.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

// CTavFile takes its paths as UTF-16, while the temporary folder gives them as UTF-8.
CWStr W(const std::string& s) { return GfUtf8ToUnicode(CStr(s.c_str())); }

TEST(TavFile, OpenModesKeepAppendOrEmpty) {
  zemo::test::CTempDir dir;
  dir.Write("f", "abc");
  CStr sMsg;
  {
    // The inner blocks destroy each CTavFile before dir.Read looks at the contents, so the written
    // bytes must have reached the file by then.
    CTavFile f;
    ASSERT_TRUE(f.CreateOrOpenForAppend(W(dir.File("f")), sMsg)) << sMsg.GetRawString();
    ASSERT_TRUE(f.Write("de", 2, sMsg));
  }
  EXPECT_EQ("abcde", dir.Read("f"));
  {
    CTavFile f;
    ASSERT_TRUE(f.CreateOrRewrite(W(dir.File("f")), sMsg));
    ASSERT_TRUE(f.Write("x", 1, sMsg));
  }
  EXPECT_EQ("x", dir.Read("f"));
  CTavFile f;
  // OpenForWrite does not create a missing file. The raw code stays the plain errno value beside
  // the readable message.
  EXPECT_FALSE(f.OpenForWrite(W(dir.File("missing")), sMsg));
  EXPECT_EQ(0, sMsg.Find("Can not open file '")) << sMsg.GetRawString();
  EXPECT_GE(sMsg.Find("\nReason: "), 0);
  EXPECT_EQ(ENOENT, f.GetRawErrorCode());
}

TEST(TavFile, ShortReadSetsEndOfFileAndLaterCallsFail) {
  zemo::test::CTempDir dir;
  dir.Write("f", "0123456789");
  CTavFile f;
  CStr sMsg;
  ASSERT_TRUE(f.OpenForRead(W(dir.File("f")), sMsg));
  EXPECT_EQ(10, f.GetLength());
  char buf[4];
  size_t n = 0;
  // Ten bytes in reads of four give 4, 4 and 2. The short read still succeeds, so callers must
  // look at n.
  for (size_t nWant : {4u, 4u, 2u}) {
    ASSERT_TRUE(f.Read(buf, 4, n, sMsg));
    EXPECT_EQ(nWant, n);
  }
  EXPECT_TRUE(f.EndOfFile());
  EXPECT_FALSE(f.Read(buf, 4, n, sMsg));
  EXPECT_EQ(CStr("Premature end of file"), sMsg);
  // Emptied so that the next comparison cannot pass on the text left by the failed Read. Once the
  // end is flagged, even a Seek back to 0 is refused.
  sMsg.Empty();
  EXPECT_FALSE(f.Seek(0, TavSeekBegin, sMsg));
  EXPECT_EQ(CStr("Premature end of file"), sMsg);
}

TEST(TavFile, ReadWriteSwitchesDirection) {
  zemo::test::CTempDir dir;
  CTavFile f;
  CStr sMsg;
  ASSERT_TRUE(f.CreateOrOpenForReadWrite(W(dir.File("rw")), sMsg));
  ASSERT_TRUE(f.Write("hello", 5, sMsg));
  // Reading two bytes from offset 1 leaves the position at 3, so the following write replaces "lo"
  // and gives "helLL".
  ASSERT_TRUE(f.Seek(1, TavSeekBegin, sMsg));
  char buf[3] = {};
  size_t n = 0;
  ASSERT_TRUE(f.Read(buf, 2, n, sMsg));
  EXPECT_EQ(std::string("el"), std::string(buf, n));
  ASSERT_TRUE(f.Write("LL", 2, sMsg));  // after a read: the stream is repositioned first
  ASSERT_TRUE(f.Close(sMsg));
  EXPECT_EQ("helLL", dir.Read("rw"));
}

TEST(TavMemoryStream, SeekClampsAndVerifyCompares) {
  const char* p = "abcde";
  CTavMemoryStream ms(p, 5);
  CStr sMsg;
  // An offset from the end counts backwards: 2 from the end of five bytes is position 3.
  EXPECT_TRUE(ms.Seek(2, TavSeekEnd, sMsg));
  EXPECT_EQ(3, ms.GetPosition());  // on the fourth byte
  // Seeking past the end fails but still moves the position, to the end and not back to where it
  // was.
  EXPECT_FALSE(ms.Seek(7, TavSeekBegin, sMsg));
  EXPECT_EQ(5, ms.GetPosition());
  char c;
  size_t n = 0;
  ASSERT_TRUE(ms.Read(&c, 1, n, sMsg));  // nothing left: a short read sets the flag
  EXPECT_EQ(0u, n);
  EXPECT_FALSE(ms.Read(&c, 1, n, sMsg));
  EXPECT_EQ(CStr("Premature end of file"), sMsg);

  TAV::CTavArray<unsigned char> arr;
  CTavMemoryStream out(arr, true, false);
  ASSERT_TRUE(out.Write("abc", 3, sMsg));
  EXPECT_EQ(3u, arr.GetCount());
  // From here on Write compares with the stored bytes instead of adding to them: "ab" matches the
  // start of "abc", then "x" meets "c" and fails.
  out.OpenVerify(nullptr, 0);
  EXPECT_TRUE(out.Write("ab", 2, sMsg));
  // Cleared first because a mismatch returns false without a message, and older text would hide
  // that.
  sMsg.Empty();
  EXPECT_FALSE(out.Write("x", 1, sMsg));
  EXPECT_TRUE(sMsg.IsEmpty());
}

TEST(TavFileFind, WalksEntriesWithDotsAndFollowsLinks) {
  zemo::test::CTempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("empty").c_str(), 0755));
  CTavFileFind find;
  ASSERT_TRUE(find.AllInFolder(dir.File("empty/").c_str()));
  int nDots = 0;
  bool bMore = true;
  while (bMore) {
    // The result tells whether further entries follow, not whether this one is valid. The last
    // entry arrives together with false, so the body must handle the entry before the loop tests
    // bMore.
    bMore = find.FindNextFile();
    EXPECT_TRUE(find.IsDots()) << find.GetFileName().GetRawString();
    ++nDots;
  }
  EXPECT_EQ(2, nDots);
  ASSERT_EQ(0, symlink(dir.File("empty").c_str(), dir.File("link").c_str()));
  dir.Write("file", "12345");
  ASSERT_TRUE(find.AllInFolder(dir.Path().c_str()));
  int nSeen = 0;
  for (bMore = true; bMore;) {
    bMore = find.FindNextFile();
    CStr sName = find.GetFileName();
    // A link to a folder reports both kinds, so code that walks down a tree has to ask IsLink as
    // well.
    if (sName == "link") {
      EXPECT_TRUE(find.IsDirectory());
      EXPECT_TRUE(find.IsLink());
      ++nSeen;
    } else if (sName == "file") {
      EXPECT_EQ(5, find.GetLength());
      EXPECT_EQ(CStr((dir.Path() + "/file").c_str()), find.GetFilePath());
      ++nSeen;
    }
  }
  EXPECT_EQ(2, nSeen);
  // A search without a match already fails at the start, so there is no first entry to fetch.
  EXPECT_FALSE(find.FindByMask(dir.Path().c_str(), "*.txt"));
}

}  // namespace
