// Tests of the string class's life cycle, copy-on-write, buffer access and
// printf-style formatting.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "portable/core/tav-string.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringData;
using TAV::CStringT;
using StrA = CStringT<char>;
using StrW = CStringT<char16_t>;
using Exprs = std::vector<std::string>;

using AssertCapture = zemo::test::CAssertCapture;

// Copies by stored length rather than up to the first NUL, so contents with embedded NULs compare
// in full.
std::string Text(const StrA& s) { return std::string(s.GetRawString(), s.GetLength()); }
// The nil block stands for the empty string, so this tells a string that gave its storage back
// from one that has length 0 but still holds a block of its own.
bool OnNil(const StrA& s) { return s.GetData()->IsNil(); }

static_assert(TAV::TavIsRelocatable_v<StrA> && TAV::TavIsRelocatable_v<StrW>);
// An object as small as one pointer has no room for a length, capacity or count of its own; those
// are read through GetData() from the block the characters live in.
static_assert(sizeof(StrA) == sizeof(void*));

// ---------------------------------------------------------------------------
// Construction and copying

TEST(StringTest, ConstructorsGiveTheirContents) {
  struct Case {
    const char* pszLabel;
    StrA str;
    std::string sExpected;
  };
  // Each row pairs a constructor call with the text it must hold. The row with NULs needs
  // std::string's count form as well, because a plain literal would stop at the first NUL and
  // expect just "a".
  const Case aCases[] = {
      {"default", StrA(), ""},
      {"text", StrA("abc"), "abc"},
      {"null text", StrA(static_cast<const char*>(nullptr)), ""},
      {"empty text", StrA(""), ""},
      {"count with NULs", StrA("a\0b\0c", 5), std::string("a\0b\0c", 5)},
      {"count 0", StrA("abc", 0), ""},
      {"character", StrA('z', 3), "zzz"},
      {"character 0 times", StrA('z', 0), ""},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(Text(c.str), c.sExpected);
    EXPECT_EQ(c.str.GetLength(), static_cast<int>(c.sExpected.size()));
    // The slot just past the length must hold a terminator, for the nil block too, so that
    // GetRawString() works as a C string.
    EXPECT_EQ(c.str.GetRawString()[c.str.GetLength()], 0);
    // Empty contents must end on the nil block however they were given: default, null text, "",
    // count 0 or a character repeated 0 times.
    EXPECT_EQ(OnNil(c.str), c.sExpected.empty());
  }
  EXPECT_TRUE(OnNil(strEmptyA));
  EXPECT_TRUE(strEmpty.GetData()->IsNil());
}

TEST(StringTest, BadConstructorArgumentsAreFatalAndGiveEmptyStrings) {
  // The capture records failed assertions and lets the test run on, so it has to exist before the
  // first bad call. Exprs() then lists the expressions in call order, one for each constructor
  // below.
  AssertCapture capture;
  // A null pointer is accepted as text, as the test above shows, but not together with a nonzero
  // count.
  StrA sNull(static_cast<const char*>(nullptr), 3);
  StrA sNegative("abc", -1);
  StrA sChars('x', -2);
  EXPECT_TRUE(OnNil(sNull));
  EXPECT_TRUE(OnNil(sNegative));
  EXPECT_TRUE(OnNil(sChars));
  EXPECT_EQ(capture.Exprs(), (Exprs{"pch!=NULL", "nChars >= 0", "nLength >= 0"}));
}

TEST(StringTest, CopiesShareUntilOneWrites) {
  StrA s1("abc");
  StrA s2(s1);
  EXPECT_EQ(s1.GetRawString(), s2.GetRawString());
  EXPECT_EQ(s1.GetData()->m_nRefs, 2);
  // The write has to fork first: s2 moves to a block of its own and gives up its reference, which
  // is why both counts read 1 afterwards and s1 still reads "abc".
  s2.AppendChar('d');
  EXPECT_NE(s1.GetRawString(), s2.GetRawString());
  EXPECT_EQ(Text(s1), "abc");
  EXPECT_EQ(Text(s2), "abcd");
  EXPECT_EQ(s1.GetData()->m_nRefs, 1);
  EXPECT_EQ(s2.GetData()->m_nRefs, 1);
  // Unsharing allocates exactly the room needed.
  EXPECT_EQ(s2.GetAllocLength(), 11);
}

TEST(StringTest, AssignmentSharesAndReleases) {
  StrA s1("abc");
  StrA s2("xyz");
  const char* pszOld = s1.GetRawString();
  // Releasing the old block before taking the new one would free the characters being assigned, as
  // the count here is 1. Pointer and count must both come out unchanged.
  s1 = s1;
  EXPECT_EQ(s1.GetRawString(), pszOld);
  EXPECT_EQ(s1.GetData()->m_nRefs, 1);
  s2 = s1;
  EXPECT_EQ(s2.GetRawString(), pszOld);
  EXPECT_EQ(s1.GetData()->m_nRefs, 2);
  s2 = s1;  // the same block: nothing happens
  EXPECT_EQ(s1.GetData()->m_nRefs, 2);
  // Assigning empty text drops the reference to the shared block and moves to the nil block, so s1
  // is the sole owner again.
  s2 = "";
  EXPECT_TRUE(OnNil(s2));
  EXPECT_EQ(s1.GetData()->m_nRefs, 1);
}

// Eight threads each run 2000 rounds that take and drop two references, 32000 in all. An update
// lost between threads would leave the final count different from 1, or free the block while it is
// in use.
TEST(StringTest, CopiesOnOtherThreadsKeepTheCountRight) {
  const StrA sShared("shared by many threads");
  std::vector<std::thread> aThreads;
  for (int t = 0; t < 8; ++t) {
    aThreads.emplace_back([&sShared] {
      for (int i = 0; i < 2000; ++i) {
        StrA sCopy(sShared);
        StrA sOther;
        sOther = sCopy;
      }
    });
  }
  // All threads must be joined before the count is read, and before sShared, which they hold by
  // reference, goes out of scope.
  for (std::thread& t : aThreads) t.join();
  EXPECT_EQ(sShared.GetData()->m_nRefs, 1);
}

// ---------------------------------------------------------------------------
// SetString

TEST(StringTest, SetStringFromItsOwnCharacters) {
  StrA sUnique("abcdef");
  // Source and destination lie in the same unshared block: "def" starts at offset 3 and has to
  // arrive at offset 0 without the block being released first.
  EXPECT_TRUE(sUnique.SetString(sUnique.GetRawString() + 3, 3));
  EXPECT_EQ(Text(sUnique), "def");

  StrA sShared("abcdef");
  StrA sOther(sShared);
  // Here the write forks, so the source pointer still refers to the old block. sOther keeps that
  // block alive and must not see the change.
  EXPECT_TRUE(sShared.SetString(sShared.GetRawString() + 2, 3));
  EXPECT_EQ(Text(sShared), "cde");
  EXPECT_EQ(Text(sOther), "abcdef");

  StrA sText("ab");
  EXPECT_TRUE(sText.SetString("a longer text than the block holds"));
  EXPECT_EQ(Text(sText), "a longer text than the block holds");
  // A null pointer is allowed when the length is 0, and empties the string.
  EXPECT_TRUE(sText.SetString(nullptr, 0));
  EXPECT_TRUE(OnNil(sText));
}

// Both calls break the same precondition, so the same expression is captured twice, and a refused
// call must leave the old text in place.
TEST(StringTest, SetStringRefusesBadArguments) {
  AssertCapture capture;
  StrA s("abc");
  EXPECT_FALSE(s.SetString(nullptr, 2));
  EXPECT_FALSE(s.SetString("xyz", -1));
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(capture.Exprs(), (Exprs{"nLength==0 || (pch!=NULL && nLength>=0)",
                                    "nLength==0 || (pch!=NULL && nLength>=0)"}));
}

// ---------------------------------------------------------------------------
// Buffers and growth

TEST(StringTest, GetBufferGivesAPrivateBlockWithoutChangingTheLength) {
  StrA s;
  // An empty string sits on the nil block, which must not be written to, so asking for a buffer
  // has to allocate. Room for 10 characters becomes a capacity of 11, while the length stays 0
  // until the caller sets it.
  char* pch = s.GetBuffer(10);
  ASSERT_NE(pch, nullptr);
  EXPECT_EQ(s.GetAllocLength(), 11);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetData()->m_nRefs, 1);
  EXPECT_FALSE(OnNil(s));
}

TEST(StringTest, AppendsGrowByTheGrowthRule) {
  StrA s;
  std::vector<int> aCaps;
  for (int i = 0; i < 12; ++i) {
    s.AppendChar('a');
    // Notes a capacity only when it differs from the last one, so the list shows each growth step
    // once.
    if (aCaps.empty() || aCaps.back() != s.GetAllocLength()) aCaps.push_back(s.GetAllocLength());
  }
  // The 4th append overflows 3: doubled that is 6, rounded up to 11. The 12th overflows 11:
  // doubled that is 22, rounded up to 27.
  EXPECT_EQ(aCaps, (std::vector<int>{3, 11, 27}));
  EXPECT_EQ(Text(s), std::string(12, 'a'));
}

TEST(StringTest, GrowthDoublesUpTo16384ThenAddsHalf) {
  struct Case {
    int nCapacity;
    int nGrown;
  };
  // 16379 is still below the limit: doubled it is 32758, rounded up to 32763. 20003 is above it:
  // with half added it is 30004, rounded up to 30011.
  for (const Case& c : {Case{16379, 32763}, Case{20003, 30011}}) {
    SCOPED_TRACE(c.nCapacity);
    StrA s;
    ASSERT_TRUE(s.Preallocate(c.nCapacity));
    ASSERT_EQ(s.GetAllocLength(), c.nCapacity);
    char* pch = s.GetBufferSetLength(c.nCapacity);
    ASSERT_NE(pch, nullptr);
    // Fills the block to its last character, so that the next append has to grow it. The pattern
    // lets the checks below see whether the old contents were carried over.
    for (int i = 0; i < c.nCapacity; ++i) pch[i] = static_cast<char>('a' + i % 26);
    s.AppendChar('!');
    EXPECT_EQ(s.GetAllocLength(), c.nGrown);
    EXPECT_EQ(s.GetLength(), c.nCapacity + 1);
    EXPECT_EQ(s.GetRawString()[c.nCapacity - 1], static_cast<char>('a' + (c.nCapacity - 1) % 26));
    EXPECT_EQ(s.GetRawString()[c.nCapacity], '!');
  }
}

TEST(StringTest, ReleaseBufferTrimsWhileSetLengthKeepsTheCapacity) {
  StrA sMeasured;
  char* pch = sMeasured.GetBuffer(100);
  ASSERT_NE(pch, nullptr);
  EXPECT_EQ(sMeasured.GetAllocLength(), 107);
  pch[0] = 'a';
  pch[1] = 'b';
  pch[2] = 'c';
  pch[3] = 0;
  // -1 asks for the length to be measured up to the NUL written above. The spare room is then
  // given back, from 107 down to 3.
  sMeasured.ReleaseBuffer(-1);
  EXPECT_EQ(Text(sMeasured), "abc");
  EXPECT_EQ(sMeasured.GetAllocLength(), 3);

  StrA sKept;
  pch = sKept.GetBuffer(100);
  ASSERT_NE(pch, nullptr);
  pch[0] = 'a';
  pch[1] = 'b';
  pch[2] = 'c';
  // No NUL was written this time: the length is passed in, and the capacity of 107 stays for later
  // writes.
  sKept.ReleaseBufferSetLength(3);
  EXPECT_EQ(Text(sKept), "abc");
  EXPECT_EQ(sKept.GetAllocLength(), 107);

  sKept.ReleaseBuffer(0);
  EXPECT_TRUE(OnNil(sKept));
}

TEST(StringTest, ReleaseBufferWithoutANulIsFatal) {
  AssertCapture capture;
  StrA s;
  char* pch = s.GetBuffer(3);
  ASSERT_NE(pch, nullptr);
  // With a capacity of 3 this writes indexes 0 to 3, leaving no NUL for ReleaseBuffer(-1) to find.
  // The length is then held at the capacity, hence "xxx".
  for (int i = 0; i <= s.GetAllocLength(); ++i) pch[i] = 'x';  // the NUL slot too
  s.ReleaseBuffer(-1);
  EXPECT_EQ(capture.Exprs(), Exprs{"m_pszData[nNewLength]=='\\0'"});
  EXPECT_EQ(Text(s), "xxx");
}

TEST(StringTest, SetLengthChecksItsBounds) {
  AssertCapture capture;
  StrA sEmpty;
  sEmpty.SetLength(0);  // the nil block refuses any length
  EXPECT_TRUE(OnNil(sEmpty));
  EXPECT_EQ(TAV::CTavStringMgr::GetNilData()->m_nDataLength, 0);
  StrA s("abc");
  // One more than the capacity of 3; the next call fails the lower bound instead. Neither may
  // touch the text.
  s.SetLength(4);
  s.SetLength(-1);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(capture.Exprs(), (Exprs{"m_nAllocLength >= 0 && nLength <= m_nAllocLength",
                                    "nLength <= GetAllocLength(pData)", "nLength >= 0"}));
}

TEST(StringTest, RequestsBeyondThirtyTwoBitsFailAndLeaveTheStringAlone) {
  StrA sUnique("abc");
  StrA sShared("xyz");
  StrA sCopy(sShared);
  const char* pszUnique = sUnique.GetRawString();
  // INT_MAX characters plus the block's overhead do not fit a 32-bit size. The request must fail
  // before the old block is released, so pointer, text and share count are checked afterwards.
  EXPECT_FALSE(sUnique.Preallocate(INT_MAX));
  EXPECT_EQ(sUnique.GetBuffer(INT_MAX), nullptr);
  EXPECT_EQ(sUnique.GetBufferSetLength(INT_MAX), nullptr);
  EXPECT_EQ(sUnique.GetRawString(), pszUnique);
  EXPECT_EQ(Text(sUnique), "abc");
  EXPECT_FALSE(sShared.Preallocate(INT_MAX));
  EXPECT_EQ(sShared.GetRawString(), sCopy.GetRawString());
  EXPECT_EQ(sShared.GetData()->m_nRefs, 2);
}

TEST(StringTest, AppendBeyondThirtyTwoBitsReportsTheMissingBuffer) {
  AssertCapture capture;
  StrA s("abc");
  // The source holds just 3 characters, so the call must give up on the size before it reads any
  // of them. Append returns no result here; the captured assertion is what shows the failure.
  s.Append(s.GetRawString(), INT_MAX - 1);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(capture.Exprs(), Exprs{"pszBuffer != NULL"});
}

TEST(StringTest, TruncateKeepsOtherCopiesWhole) {
  StrA s1("abcdef");
  StrA s2(s1);
  // Truncating a shared string forks it first, since a terminator written into the common block
  // would cut s1 as well.
  s2.Truncate(2);
  EXPECT_EQ(Text(s2), "ab");
  EXPECT_EQ(Text(s1), "abcdef");
  // A length beyond the current one is ignored: Truncate shortens but does not extend.
  s1.Truncate(10);
  EXPECT_EQ(Text(s1), "abcdef");
  const int nCap = s1.GetAllocLength();
  s1.Truncate(3);
  EXPECT_EQ(Text(s1), "abc");
  EXPECT_EQ(s1.GetAllocLength(), nCap);
  s1.Truncate(0);
  EXPECT_TRUE(OnNil(s1));
}

TEST(StringTest, TruncateOfAnEmptyStringToANegativeLengthIsFatal) {
  AssertCapture capture;
  StrA s;
  // 0 is longer than -1, so the call goes on to shorten the string and meets the check that guards
  // the nil block.
  s.Truncate(-1);
  EXPECT_TRUE(OnNil(s));
  EXPECT_EQ(capture.Exprs(), Exprs{"!pData->IsNil()"});
}

TEST(StringTest, FreeExtraGivesBackSpareCapacity) {
  StrA s;
  ASSERT_TRUE(s.Preallocate(100));
  s.SetString("abcde");
  EXPECT_EQ(s.GetAllocLength(), 107);
  s.FreeExtra();
  // Five characters need more than 3, so the smallest fitting capacity is 11.
  EXPECT_EQ(s.GetAllocLength(), 11);
  EXPECT_EQ(Text(s), "abcde");

  StrA sBig;
  ASSERT_TRUE(sBig.Preallocate(100));
  sBig.SetString("abc");
  StrA sCopy(sBig);
  // The spare room belongs to a shared block, so the copy moves to a tight block of its own and
  // sBig keeps its 107.
  sCopy.FreeExtra();
  EXPECT_EQ(sCopy.GetAllocLength(), 3);
  EXPECT_EQ(Text(sCopy), "abc");
  EXPECT_EQ(sBig.GetAllocLength(), 107);
  EXPECT_EQ(sBig.GetData()->m_nRefs, 1);
}

// ---------------------------------------------------------------------------
// Locked blocks

TEST(StringTest, LockedBlocksAreNeverShared) {
  StrW s(u"abc");
  StrW sFirst(s);
  char16_t* pch = s.LockBuffer();
  ASSERT_NE(pch, nullptr);
  EXPECT_NE(pch, sFirst.GetRawString());  // the shared block was forked first
  EXPECT_TRUE(s.GetData()->IsLocked());
  // A negative count marks a locked block, so the count can't also record sharers. That is why
  // copies of a locked string get their own block.
  EXPECT_EQ(s.GetData()->m_nRefs, -1);

  StrW sCopy(s);
  EXPECT_NE(sCopy.GetRawString(), s.GetRawString());
  EXPECT_EQ(std::u16string(sCopy.GetRawString()), u"abc");
  EXPECT_EQ(sCopy.GetData()->m_nRefs, 1);

  const char16_t* pszLocked = s.GetRawString();
  StrW sShort(u"xy");
  // Assigning to a locked string copies the characters into its block instead of sharing the
  // source's, so a pointer from LockBuffer stays valid while the text fits.
  s = sShort;
  EXPECT_EQ(s.GetRawString(), pszLocked);
  EXPECT_EQ(std::u16string(s.GetRawString()), u"xy");
  EXPECT_EQ(sShort.GetData()->m_nRefs, 1);

  StrW sLong(u"assigned into the locked block, which grows");
  // The longer text forces a new block, so earlier pointers are stale from here on, but the lock
  // carries over.
  s = sLong;
  EXPECT_TRUE(s.GetData()->IsLocked());
  EXPECT_NE(s.GetRawString(), sLong.GetRawString());
  EXPECT_EQ(std::u16string(s.GetRawString()), u"assigned into the locked block, which grows");

  const char16_t* pszBlock = s.GetRawString();
  // Emptying keeps the locked block with length 0 instead of switching to the nil block. A copy of
  // it has nothing to hold and does go to nil.
  s.Empty();
  EXPECT_EQ(s.GetRawString(), pszBlock);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_TRUE(s.GetData()->IsLocked());
  StrW sCopyOfEmpty(s);
  EXPECT_TRUE(sCopyOfEmpty.GetData()->IsNil());

  // Releasing the buffer ends the lock, so the empty string can return to the nil block.
  s.ReleaseBuffer(0);
  EXPECT_TRUE(s.GetData()->IsNil());
}

TEST(StringTest, LockingTwiceDeepensTheLock) {
  StrA s("abc");
  ASSERT_NE(s.LockBuffer(), nullptr);
  ASSERT_NE(s.LockBuffer(), nullptr);
  // Each lock takes the count one further below zero, so -2 stands for two locks.
  EXPECT_EQ(s.GetData()->m_nRefs, -2);
  s.SetString("");
  s.Truncate(0);
  EXPECT_TRUE(s.GetData()->IsLocked());
}

TEST(StringTest, WipeOnFreeSparesSharedBlocks) {
  StrA s1("secret");
  StrA s2(s1);
  StrA sUnique("wiped before it is freed");
  // The flag is static and affects every string, so it is set just around the two calls and
  // cleared before the checks.
  TAV::CTavStringMgr::s_bWipeoutOnFree = true;
  // This drops one of two references. Wiping here would destroy the text s1 still uses; sUnique
  // below is the case where the block really is freed.
  s2.Empty();
  sUnique.Empty();
  TAV::CTavStringMgr::s_bWipeoutOnFree = false;
  EXPECT_EQ(Text(s1), "secret");
  EXPECT_EQ(s1.GetData()->m_nRefs, 1);
}

// ---------------------------------------------------------------------------
// Other widths

TEST(StringTest, CodePointStringsHoldWideValues) {
  CStringT<int> s;
  s.AppendChar(0x1F600);
  s.AppendChar('b');
  // Insert returns the new length, not a position.
  EXPECT_EQ(s.Insert(0, 0x10FFFF), 3);
  EXPECT_EQ(s.GetLength(), 3);
  const int* p = s;
  EXPECT_EQ(p[0], 0x10FFFF);
  EXPECT_EQ(p[1], 0x1F600);
  EXPECT_EQ(p[2], 'b');
  EXPECT_EQ(p[3], 0);
  int* pBuf = s.GetBufferSetLength(5);
  ASSERT_NE(pBuf, nullptr);
  pBuf[3] = 4;
  pBuf[4] = 5;
  // Cuts off the 5 at index 4 and puts the terminator in its place.
  s.SetLength(4);
  EXPECT_EQ(s.GetLength(), 4);
  EXPECT_EQ(s.GetRawString()[4], 0);
}

// ---------------------------------------------------------------------------
// Formatting

int FormatInto(char* pszBuffer, int nSize, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const int n = StrA::FormatStringV(pszBuffer, nSize, pszFormat, args);
  va_end(args);
  return n;
}

TEST(StringTest, FormatReplacesTheContents) {
  StrA s("abc");
  StrA& r = s.Format("%d", 5);
  EXPECT_EQ(&r, &s);
  EXPECT_EQ(Text(s), "5");
  s.Format("%s-%03d-%c", "x", 7, 'q');
  EXPECT_EQ(Text(s), "x-007-q");
  // An empty result ends on the nil block, like any other empty contents.
  s.Format("%s", "");
  EXPECT_TRUE(OnNil(s));

  StrW w(u"old");
  w.Format(u"%d:%s", 42, u"w");
  EXPECT_EQ(std::u16string(w.GetRawString()), u"42:w");
}

TEST(StringTest, AppendFormatAppends) {
  StrA s("x");
  StrA& r = s.AppendFormat("%d", 7);
  EXPECT_EQ(&r, &s);
  EXPECT_EQ(Text(s), "x7");
  StrA sShared(s);
  // Appending nothing must not fork, so s still shares its block with sShared.
  s.AppendFormat("%s", "");
  EXPECT_EQ(Text(s), "x7");
  EXPECT_EQ(s.GetRawString(), sShared.GetRawString());  // untouched
  StrA sEmpty;
  sEmpty.AppendFormat("%s", "abc");
  EXPECT_EQ(Text(sEmpty), "abc");
}

TEST(StringTest, FormatStringVNeedsRoomForTheNul) {
  char sz[8];
  // Four characters and the NUL need five slots: a size of 4 fails with -1, a size of 5 returns 4,
  // the length without the NUL.
  EXPECT_EQ(FormatInto(sz, 4, "%s", "abcd"), -1);
  EXPECT_EQ(FormatInto(sz, 5, "%s", "abcd"), 4);
  EXPECT_STREQ(sz, "abcd");
  EXPECT_EQ(FormatInto(sz, 8, "%y"), -1);
}

TEST(StringTest, FormatterTroubleIsReported) {
  AssertCapture capture;
  StrA s("keep");
  s.Format(nullptr);
  // The formatter rejects the unknown conversion with a negative length, and the old text must
  // survive. Format reports this at level 0, the other three failures at level 1.
  s.Format("%y");
  s.AppendFormat(nullptr);
  s.AppendFormat("%y");
  EXPECT_EQ(Text(s), "keep");
  EXPECT_EQ(capture.Exprs(),
            (Exprs{"pszFormat!=NULL", "nLength>=0", "pszFormat!=NULL", "nAppendLength>=0"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 0, 1, 1}));
}

}  // namespace
