// Tests of the C-level text primitives: length, copy, comparison, prefix
// matching, search, narrowing and widening, and the checked block copies.
//
// Most tables are written in ASCII and run for both 8-bit and 16-bit units,
// so each row checks the template instance of both widths. Buffers whose
// bounds matter are exact-size heap blocks, so that AddressSanitizer turns
// any read or write past them into a failure.
#include "portable/core/tav-cstr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The ASCII text `psz` widened unit by unit.
std::u16string W(const char* psz) { return std::u16string(psz, psz + std::strlen(psz)); }

// An exact-size heap copy of `n` units (no terminator unless `n` covers one).
template <typename T>
std::unique_ptr<T[]> ExactCopy(const T* p, size_t n) {
  // With n equal to 0 this is a valid pointer to a block with no readable unit, so a function that
  // looks at even one unit of it is reported by AddressSanitizer.
  std::unique_ptr<T[]> a(new T[n]);
  std::copy(p, p + n, a.get());
  return a;
}

// ---------------------------------------------------------------------------
// Length

TEST(CStrLength, CountsUnitsOfEveryWidth) {
  EXPECT_EQ(tav_strlen("abc"), 3u);
  // A zero unit alone ends the count, so 0xFFFF, the largest 16-bit value, counts like any other
  // unit.
  EXPECT_EQ(tav_strlen(u"\x00E9\xFFFF"), 2u);
  // A 32-bit unit holds 0x1F600 whole, so this text is two units long: 0x1F600 and x, then the
  // zero that ends it.
  const int a32[] = {0x1F600, 'x', 0};
  EXPECT_EQ(tav_strlen(a32), 2u);
  EXPECT_EQ(tav_strlen(L"wide"), 4u);
  const unsigned char aBytes[] = {0xFF, 0x80, 0};
  EXPECT_EQ(tav_strlen(aBytes), 2u);
  EXPECT_EQ(tav_strlen(""), 0u);
}

// A null pointer counts as an empty text in both functions. The maximum of 5 given to tav_strnlen
// must not lead to a read through the null pointer.
TEST(CStrLength, NullPointerHasLengthZero) {
  EXPECT_EQ(tav_strlen(static_cast<const char*>(nullptr)), 0u);
  EXPECT_EQ(tav_strlen(static_cast<const char16_t*>(nullptr)), 0u);
  EXPECT_EQ(tav_strnlen(static_cast<const char*>(nullptr), 5), 0u);
  EXPECT_EQ(tav_strnlen(static_cast<const char16_t*>(nullptr), 5), 0u);
}

// The maximum has to be tested before the unit is read. In the row "abcd" with nUnits 4 and nMax 4
// the block has no terminator, so looking at a fifth unit to find the end would already be out of
// bounds.
TEST(CStrLength, StrnlenStopsAtMaximumWithoutReadingBeyond) {
  struct Case {
    const char* label;
    const char* text;
    size_t nUnits;  // units of the block given to tav_strnlen (maybe unterminated)
    unsigned long nMax;
    unsigned long nExpected;
  } cases[] = {
      {"shorter than max", "ab", 3, 5, 2},
      {"unterminated block of max units", "abcd", 4, 4, 4},
      {"max cuts the text", "abcdef", 3, 3, 3},
      {"max 0", "abc", 0, 0, 0},
      {"empty", "", 1, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // nUnits decides whether the terminator is part of the block: 3 units of "ab" include it, 4
    // units of "abcd" do not. The row with 0 units allows no read at all.
    auto a8 = ExactCopy(c.text, c.nUnits);
    EXPECT_EQ(tav_strnlen(a8.get(), c.nMax), c.nExpected);
    const std::u16string w = W(c.text);
    auto a16 = ExactCopy(w.c_str(), c.nUnits);
    EXPECT_EQ(tav_strnlen(a16.get(), c.nMax), c.nExpected);
  }
}

// ---------------------------------------------------------------------------
// Copy and fill

TEST(CStrCopy, StrcpyCopiesTerminatorOfBothWidths) {
  char a8[6];
  // The filler shows which units the copy wrote. "abc" takes four units with its terminator, so
  // the last two of the six must still be x.
  std::memset(a8, 'x', sizeof a8);
  EXPECT_EQ(tav_strcpy(a8, "abc"), a8);
  // The explicit length of 6 makes the comparison go past the embedded zero. Without it the
  // expected string would end after "abc" and the untouched tail would go unchecked.
  EXPECT_EQ(std::string(a8, 6), std::string("abc\0xx", 6));
  char16_t a16[4] = {u'x', u'x', u'x', u'x'};
  tav_strcpyt(a16, u"\x0141z");
  EXPECT_EQ(std::u16string(a16, 4), std::u16string(u"\x0141z\0x", 4));
}

// Each row: source, count; the destination starts as 6 units of '#'.
TEST(CStrCopy, StrncpyNeitherPadsNorTerminatesWhenCountComesFirst) {
  // The copy ends at whichever comes first, the source's terminator or nCount units. "ab" with
  // count 5 writes a, b and zero, and unlike the C library's strncpy it leaves the last two
  // counted units alone. "abc" with count 3 ends on the count, so no terminator is written.
  struct Case {
    const char* label;
    const char* src;
    unsigned long nCount;
    const char* expected;  // the 6 destination units after the copy, '@' = 0
  } cases[] = {
      {"source shorter: terminator copied, rest untouched", "ab", 5, "ab@###"},
      {"source longer: exactly count units, unterminated", "abcdef", 3, "abc###"},
      {"count equals length: no terminator", "abc", 3, "abc###"},
      {"count 0 writes nothing", "abc", 0, "######"},
      {"empty source copies only the terminator", "", 4, "@#####"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected = c.expected;
    // The expected text is a plain C string in the table and would end at a real zero, so the rows
    // write '@' and it is turned into zero here, once the std::string has its full length of 6.
    for (char& ch : expected) ch = ch == '@' ? '\0' : ch;
    char a8[6];
    std::memset(a8, '#', sizeof a8);
    EXPECT_EQ(tav_strncpy(a8, c.src, c.nCount), a8);
    EXPECT_EQ(std::string(a8, 6), expected);
    char16_t a16[6];
    std::fill(a16, a16 + 6, u'#');
    // The widened temporary lives until the end of the full expression, which is long enough for
    // the copy to read it.
    tav_strncpy(a16, W(c.src).c_str(), c.nCount);
    // Widening unit by unit through the iterators gives the right 16-bit text because the rows
    // hold ASCII and zeros only.
    EXPECT_EQ(std::u16string(a16, 6), std::u16string(expected.begin(), expected.end()));
  }
}

// Each row: destination size, source, count. The destination is an
// exact-size block of `nSize` units, so any write past it fails under ASan.
TEST(CStrCopy, StrncpySAlwaysTerminatesWithinSize) {
  // At most nSize - 1 units are copied, and one unit stays reserved for the terminator. "abcdef"
  // with size 4 and count 10 is cut to three units and gives "abc" plus zero, while count 2 with
  // size 6 is the smaller limit and gives "ab" plus zero.
  struct Case {
    const char* label;
    unsigned long nSize;
    const char* src;
    unsigned long nCount;
    const char* expected;  // the nSize units after the copy, '@' = 0
  } cases[] = {
      {"fits: terminator copied, rest untouched", 6, "ab", 10, "ab@###"},
      {"source longer than size - 1: cut and terminated", 4, "abcdef", 10, "abc@"},
      {"count smaller than source: cut at count", 6, "abcdef", 2, "ab@###"},
      {"count 0 leaves an empty string", 4, "abc", 0, "@###"},
      {"size 1 holds only the terminator", 1, "abc", 3, "@"},
      {"source exactly size - 1", 4, "abc", 3, "abc@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected(c.expected);
    for (char& ch : expected) ch = ch == '@' ? '\0' : ch;
    std::unique_ptr<char[]> a8(new char[c.nSize]);
    std::memset(a8.get(), '#', c.nSize);
    EXPECT_EQ(tav_strncpy_s(a8.get(), c.nSize, c.src, c.nCount), a8.get());
    EXPECT_EQ(std::string(a8.get(), c.nSize), expected);
    std::unique_ptr<char16_t[]> a16(new char16_t[c.nSize]);
    std::fill(a16.get(), a16.get() + c.nSize, u'#');
    EXPECT_EQ(tav_wcsncpy_s(a16.get(), c.nSize, W(c.src).c_str(), c.nCount), a16.get());
    EXPECT_EQ(std::u16string(a16.get(), c.nSize), std::u16string(expected.begin(), expected.end()));
  }
}

// Size 0 leaves no room even for the terminator, so this is the one case where the result is not
// terminated. The destination pointer is still returned.
TEST(CStrCopy, StrncpySWithSizeZeroWritesNothing) {
  char ch = '#';
  EXPECT_EQ(tav_strncpy_s(&ch, 0, "abc", 3), &ch);
  EXPECT_EQ(ch, '#');
}

// The count is the number of units to fill, whatever the buffer holds. Three units of z leave "de"
// in place, with no zero written at index 3.
TEST(CStrCopy, StrsetFillsWithoutTerminator) {
  char a8[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(tav_strset(a8, 'z', 3), a8);
  EXPECT_EQ(std::string(a8, 5), "zzzde");
  char16_t a16[3] = {u'a', u'b', u'c'};
  tav_strset(a16, u'\x00E9', 2);
  // The expected literal is split because a hex escape takes in every hex digit that follows it,
  // and c is a hex digit. Joined up, \x00E9c would be read as a single escape.
  EXPECT_EQ(std::u16string(a16, 3),
            u"\x00E9\x00E9"
            u"c");
}

// ---------------------------------------------------------------------------
// Ordinal comparison

TEST(CStrCompare, CmpchrIsTheUnsignedDifference) {
  // The bytes are taken as 0 to 255, so the result is 195 - 122 = 73. Where char is signed, a
  // plain subtraction would give -183 and reverse the order.
  EXPECT_EQ(tav_cmpchr('\xC3', 'z'), 0xC3 - 'z');
  EXPECT_EQ(tav_cmpchr('a', '\xFF'), 'a' - 0xFF);
  EXPECT_EQ(tav_cmpchr(u'\xFFFF', u'\x0001'), 0xFFFE);
  // Units of 32 bits are compared as signed numbers, unlike the 8-bit and 16-bit ones above.
  EXPECT_EQ(tav_cmpchr(-5, 3), -8);
  EXPECT_EQ(tav_cmpchr(0x10FFFF, 0), 0x10FFFF);
}

// The difference of two 32-bit values may not fit in an int. The result is then held at the
// nearest limit, which keeps its sign right for callers that only test the sign.
TEST(CStrCompare, CmpchrOf32BitUnitsSaturatesInsteadOfOverflowing) {
  EXPECT_EQ(tav_cmpchr(INT_MIN, 1), INT_MIN);
  EXPECT_EQ(tav_cmpchr(INT_MAX, -1), INT_MAX);
  // 0 - INT_MIN would be one more than INT_MAX, so the result is INT_MAX. The row relies on
  // wchar_t being a signed 32-bit type, as it is on Linux.
  EXPECT_EQ(tav_cmpchr(L'\0', static_cast<wchar_t>(INT_MIN)), INT_MAX);
}

// Reduces a comparison result to -1, 0 or 1, so that a table row can fix the order without fixing
// the size of the difference. Subtracting the two tests cannot overflow, even for INT_MIN.
int Sign(int n) { return (n > 0) - (n < 0); }

TEST(CStrCompare, StrcmpOrdersByUnsignedUnits) {
  struct Case {
    const char* label;
    const char* a;
    const char* b;
    int nSign;
  } cases[] = {
      {"equal", "abc", "abc", 0},
      {"both empty", "", "", 0},
      {"leading part compares lower", "a", "ab", -1},
      {"longer compares higher", "ab", "a", 1},
      {"first difference decides", "abd", "abcz", 1},
      {"byte 0xC3 above z", "\xC3", "z", 1},
      {"case is significant", "B", "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Sign(tav_strcmpt(c.a, c.b)), c.nSign);
    EXPECT_EQ(Sign(tav_wcscmp(W(c.a).c_str(), W(c.b).c_str())), c.nSign);
    // The coll and wordcmp forms must give the same order as tav_wcscmp, by unit value and not by
    // language rules. That is why "B" has to come before "a" here too.
    EXPECT_EQ(Sign(tav_wcscoll(W(c.a).c_str(), W(c.b).c_str())), c.nSign);
    EXPECT_EQ(Sign(tav_wcswordcmp(W(c.a).c_str(), W(c.b).c_str())), c.nSign);
  }
  EXPECT_EQ(tav_strcmpt("\xC3", "z"), 0xC3 - 'z');
  // Read as a signed 16-bit number 0xFFFF would be -1 and sort below a, so this fails if the units
  // lose their unsigned type.
  EXPECT_GT(tav_wcscmp(u"\xFFFF", u"a"), 0);
}

// Two things end the walk: the count and a terminator found in both texts. In the row with "ab",
// zero, then x or y, the fourth unit is within the count of 4 but must not be compared. The texts
// are std::string so that they can hold that zero.
TEST(CStrCompare, StrncmpLooksAtCountUnitsAndStopsAtTerminators) {
  struct Case {
    const char* label;
    std::string a;
    std::string b;
    unsigned long nCount;
    int nSign;
  } cases[] = {
      {"difference beyond count", "abc", "abd", 2, 0},
      {"difference within count", "abc", "abd", 3, -1},
      {"count 0", "x", "y", 0, 0},
      {"equal terminators end the walk", std::string("ab\0x", 4), std::string("ab\0y", 4), 4, 0},
      {"shorter first", "ab", "abc", 5, -1},
      {"unsigned bytes", "\x80", "\x7F", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Sign(tav_strncmp(c.a.c_str(), c.b.c_str(), c.nCount)), c.nSign);
    // Where char is signed, the byte 0x80 widens to 0xFF80 here. It is still above 0x7F, so the
    // expected sign holds for the 16-bit call as well.
    const std::u16string wa(c.a.begin(), c.a.end());
    const std::u16string wb(c.b.begin(), c.b.end());
    EXPECT_EQ(Sign(tav_wcsncmp(wa.c_str(), wb.c_str(), c.nCount)), c.nSign);
  }
}

// ---------------------------------------------------------------------------
// Prefix matching

TEST(CStrPrefix, LeftCmpStopsAtFirstDifferentPrefixUnit) {
  // Both functions return a pointer into the prefix, at the first unit that was not matched. The
  // whole prefix has matched when that pointer stands on the prefix's terminator: "ab" against
  // "abc" gives offset 2, the end. "abd" against "abc" also gives 2, but there the pointer stands
  // on d.
  struct Case {
    const char* label;
    const char* psz;
    const char* prefix;
    unsigned long nCount;  // for tav_str_left_cmpn
    long nOffset;          // where tav_str_left_cmp stops, from the prefix's start
    long nOffsetN;         // where tav_str_left_cmpn stops
  } cases[] = {
      {"prefix differs at third unit", "abc", "abd", 9, 2, 2},
      {"whole prefix matches", "abc", "ab", 9, 2, 2},
      {"string ends inside the prefix", "ab", "abc", 9, 2, 2},
      {"empty prefix", "abc", "", 9, 0, 0},
      {"both empty", "", "", 9, 0, 0},
      {"first unit differs", "abc", "x", 9, 0, 0},
      {"count runs out first", "abc", "abd", 2, 2, 2},
      {"count shorter than the common part", "abcd", "abcd", 1, 4, 1},
      {"count 0", "abc", "abc", 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tav_str_left_cmp(c.psz, c.prefix) - c.prefix, c.nOffset);
    // The count is a second limit on the walk. "abcd" against itself stops at offset 4 without a
    // count and at offset 1 with a count of 1, so a counted result may stand before the terminator
    // though nothing differed.
    EXPECT_EQ(tav_str_left_cmpn(c.psz, c.prefix, c.nCount) - c.prefix, c.nOffsetN);
  }
}

// ---------------------------------------------------------------------------
// Search

constexpr long kNone = -1;

// Turns a search result into an index, so that one table row serves both unit widths. Null is
// tested first because subtracting it from a pointer into a text is undefined, and it becomes
// kNone, which no match can produce.
template <typename T>
long Offset(const T* p, const T* base) {
  return p == nullptr ? kNone : static_cast<long>(p - base);
}

TEST(CStrSearch, ChrAndRchrOfBothWidths) {
  struct Case {
    const char* label;
    const char* text;
    char ch;
    long nChr;
    long nRchr;
  } cases[] = {
      {"first and last of several", "abcb", 'b', 1, 3},
      {"at the start", "abc", 'a', 0, 0},
      {"absent", "abc", 'x', kNone, kNone},
      {"terminator: chr finds it, rchr does not", "abc", '\0', 3, kNone},
      {"empty text", "", 'a', kNone, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Offset(tav_strchr(c.text, c.ch), c.text), c.nChr);
    // For a zero unit the two searches differ. tav_strchr returns the terminator, offset 3 in
    // "abc", while tav_strrchr returns null, unlike the C library's strrchr, which finds the
    // terminator.
    EXPECT_EQ(Offset(tav_strrchr(c.text, c.ch), c.text), c.nRchr);
    // The widened text needs a name because the result is a pointer into it. The call and the base
    // of the offset must use the same buffer.
    const std::u16string w = W(c.text);
    EXPECT_EQ(Offset(tav_wcschr(w.c_str(), c.ch), w.c_str()), c.nChr);
    EXPECT_EQ(Offset(tav_wcsrchr(w.c_str(), c.ch), w.c_str()), c.nRchr);
  }
}

// After a partial match the search has to go on one unit after the last start, not after the units
// already matched. In "aaab" the needle "aab" fails at offset 0 on its third unit and is found at
// offset 1, which a longer jump would miss.
TEST(CStrSearch, StrstrFindsFirstOccurrence) {
  struct Case {
    const char* label;
    const char* text;
    const char* needle;
    long nExpected;
  } cases[] = {
      {"middle", "hello world", "o w", 4},
      {"empty needle gives the text", "abc", "", 0},
      {"empty needle in empty text", "", "", 0},
      {"partial match then real one", "aaab", "aab", 1},
      {"at the end", "abc", "c", 2},
      {"needle longer than text", "abc", "abcd", kNone},
      {"across a repeated start", "abcabc", "cab", 2},
      {"no match", "abcabc", "acb", kNone},
      {"whole text", "abc", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Offset(tav_strstr(c.text, c.needle), c.text), c.nExpected);
    const std::u16string wt = W(c.text);
    EXPECT_EQ(Offset(tav_wcsstr(wt.c_str(), W(c.needle).c_str()), wt.c_str()), c.nExpected);
  }
}

// The three results of a row are linked. Where a member exists, nPbrk equals nCspn, as 3 and 3 for
// "abc,d". Where none exists, the cspn result is the length of the text and the pbrk result is
// null.
TEST(CStrSearch, SetSearchesOfBothWidths) {
  struct Case {
    const char* label;
    const char* text;
    const char* set;
    long nPbrk;
    unsigned long nSpn;
    unsigned long nCspn;
  } cases[] = {
      {"leading run in set", "  \tab c", " \t", 0, 3, 0},
      {"member later", "abc,d", ",;", 3, 0, 3},
      {"no member", "abc", "xyz", kNone, 0, 3},
      {"all members", "aaa", "a", 0, 3, 0},
      {"empty set", "abc", "", kNone, 0, 3},
      {"empty text", "", "abc", kNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tav_strspn(c.text, c.set), c.nSpn);
    EXPECT_EQ(tav_strcspn(c.text, c.set), c.nCspn);
    EXPECT_EQ(Offset(tav_strpbrk(c.text, c.set), c.text), c.nPbrk);
    const std::u16string wt = W(c.text);
    const std::u16string ws = W(c.set);
    EXPECT_EQ(tav_wcsspn(wt.c_str(), ws.c_str()), c.nSpn);
    EXPECT_EQ(tav_wcscspn(wt.c_str(), ws.c_str()), c.nCspn);
    EXPECT_EQ(Offset(tav_wcspbrk(wt.c_str(), ws.c_str()), wt.c_str()), c.nPbrk);
  }
}

TEST(CStrSearch, MutableFormsKeepTheCallersPointer) {
  // The array holds a writable copy of the literal. The test writes through the returned pointer,
  // which a pointer to the literal itself would not allow.
  char16_t aText[] = u"key=value";
  char16_t* p = tav_wcschr(aText, u'=');
  // ASSERT ends the test here on a wrong result, since the next statement writes through p.
  ASSERT_EQ(p, aText + 3);
  *p = 0;
  EXPECT_EQ(std::u16string(aText), u"key");
  char a8[] = "a/b";
  *tav_strchr(a8, '/') = '.';
  EXPECT_STREQ(a8, "a.b");
}

// Both lengths are given and no zero ends the walk. In "abcd" the pattern "de" matches its d on
// the last byte, and the search must stop there instead of reading on for the e.
TEST(CStrSearch, MemstrTreatsZeroBytesAsOrdinary) {
  struct Case {
    const char* label;
    std::string block;
    std::string pattern;
    long nExpected;
  } cases[] = {
      {"pattern after a zero byte", std::string("ab\0cd", 5), "cd", 3},
      {"pattern holding a zero byte", std::string("xab\0c", 5), std::string("b\0c", 3), 2},
      {"pattern at the very end", "abcde", "de", 3},
      {"partial match at the end", "abcd", "de", kNone},
      {"block shorter than pattern", "ab", "abc", kNone},
      {"empty pattern", "abc", "", 0},
      {"empty block and pattern", "", "", 0},
      {"equal block and pattern", "abc", "abc", 0},
      {"one byte pattern", "abcb", "b", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Exact-size blocks: a read past either end fails under ASan.
    auto aBlock = ExactCopy(c.block.data(), c.block.size());
    // The copies are made from data() and size(), so neither block holds the terminator that
    // std::string keeps behind its text.
    auto aPat = ExactCopy(c.pattern.data(), c.pattern.size());
    const char* pFound = tav_memstr(aBlock.get(), c.block.size(), aPat.get(), c.pattern.size());
    EXPECT_EQ(Offset(pFound, static_cast<const char*>(aBlock.get())), c.nExpected);
  }
  // An empty pattern is found at the start of the block. With a null block that start is null, so
  // the result equals that of a failed search, and Offset could not tell the two apart in a row.
  EXPECT_EQ(tav_memstr(nullptr, 0, "", 0), nullptr);
}

// ---------------------------------------------------------------------------
// Narrowing and widening

TEST(CStrNarrowWiden, WCharToCharKeepsLowByte) {
  // The high byte is dropped: 0x0141 becomes 0x41 and 0xFF00 becomes 0x00. The last unit of the
  // text therefore turns into a zero byte although it was not the terminator.
  const char16_t aSrc[] = {0x0141, 0x00E9, u'a', 0xFF00, 0};
  char aDst[6];
  std::memset(aDst, '#', sizeof aDst);
  // Length -1 means up to the source's terminator, which is neither counted nor stored. The zero
  // in the fourth place comes from 0xFF00, and the fifth place still holds the filler.
  EXPECT_EQ(TavWCharToChar(aSrc, -1, aDst, 6), 4);
  EXPECT_EQ(std::string(aDst, 6), std::string("\x41\xE9"
                                              "a\0##",
                                              6));
  std::memset(aDst, '#', sizeof aDst);
  // The room is the smaller limit here: of the four source units two are stored, and the third
  // byte keeps its filler. A caller that needs a terminated text has to add the zero itself.
  EXPECT_EQ(TavWCharToChar(aSrc, 4, aDst, 2), 2);
  EXPECT_EQ(std::string(aDst, 3), "\x41\xE9#");
}

// Each byte becomes the unit of the same value, 0 to 255. A sign-extended 0xE9 would come out as
// 0xFFE9. As in the other direction, no terminator is stored, so the fourth unit stays '#'.
TEST(CStrNarrowWiden, CharToWCharTakesBytesUnsigned) {
  const char aSrc[] = "\xE9z\xFF";
  char16_t aDst[5];
  std::fill(aDst, aDst + 5, u'#');
  EXPECT_EQ(TavCharToWChar(aSrc, -1, aDst, 5), 3);
  EXPECT_EQ(std::u16string(aDst, 4), std::u16string(u"\x00E9z\x00FF#"));
  std::fill(aDst, aDst + 5, u'#');
  EXPECT_EQ(TavCharToWChar(aSrc, 3, aDst, 1), 1);
  EXPECT_EQ(std::u16string(aDst, 2), u"\x00E9#");
}

// The room is a signed number, and a negative one counts as none. Taken as unsigned, -4 would be a
// huge size and the single unit behind the pointer would be overrun.
TEST(CStrNarrowWiden, ZeroOrNegativeRoomStoresNothing) {
  char16_t w = u'#';
  char c = '#';
  EXPECT_EQ(TavCharToWChar("abc", 3, &w, 0), 0);
  EXPECT_EQ(TavCharToWChar("abc", 3, &w, -4), 0);
  EXPECT_EQ(TavWCharToChar(u"abc", -1, &c, -1), 0);
  // There is room for one unit here, so the result 0 comes from the null source alone. With length
  // -1 a scan for the terminator would read through that null pointer.
  EXPECT_EQ(TavWCharToChar(nullptr, -1, &c, 1), 0);
  EXPECT_EQ(w, u'#');
  EXPECT_EQ(c, '#');
}

// ---------------------------------------------------------------------------
// Checked block copies

enum class After { kUntouched, kZeroed, kCopied };

// On a failure with a usable destination memcpy_s clears it, while memmove_s leaves it as it was.
// Both return EINVAL for a null pointer and ERANGE for a count above the size. A count of 0
// succeeds before the pointers matter, even when both are null.
TEST(CStrMemory, CheckedCopiesReportAndProtect) {
  struct Case {
    const char* label;
    bool bNullDst;
    bool bNullSrc;
    size_t nSize;
    size_t nCount;
    int nCpyResult;
    After cpyAfter;
    int nMoveResult;
    After moveAfter;
  } cases[] = {
      {"plain copy", false, false, 8, 5, 0, After::kCopied, 0, After::kCopied},
      {"count equals size", false, false, 8, 8, 0, After::kCopied, 0, After::kCopied},
      {"count 0", false, false, 8, 0, 0, After::kUntouched, 0, After::kUntouched},
      {"count 0 with nulls", true, true, 8, 0, 0, After::kUntouched, 0, After::kUntouched},
      {"null source", false, true, 8, 5, EINVAL, After::kZeroed, EINVAL, After::kUntouched},
      {"null destination", true, false, 8, 5, EINVAL, After::kUntouched, EINVAL, After::kUntouched},
      {"destination too small", false, false, 8, 10, ERANGE, After::kZeroed, ERANGE,
       After::kUntouched},
  };
  // Ten bytes are enough for the largest count in the table, so the row with count 10 is refused
  // because of the destination's size of 8 and not for want of source bytes.
  const std::string src = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool bMove : {false, true}) {
      // Each call gets a freshly filled destination, so that what memcpy_s left behind cannot hide
      // what memmove_s does.
      std::vector<char> dst(8, '#');
      void* pDst = c.bNullDst ? nullptr : dst.data();
      const void* pSrc = c.bNullSrc ? nullptr : src.data();
      const int nResult = bMove ? memmove_s(pDst, c.nSize, pSrc, c.nCount)
                                : memcpy_s(pDst, c.nSize, pSrc, c.nCount);
      EXPECT_EQ(nResult, bMove ? c.nMoveResult : c.nCpyResult)
          << (bMove ? "memmove_s" : "memcpy_s");
      std::string expected(8, '#');
      switch (bMove ? c.moveAfter : c.cpyAfter) {
        case After::kUntouched:
          break;
        case After::kZeroed:
          // The clearing covers the whole destination size of 8 bytes and not just the count,
          // which is 5 in the null source row.
          expected.assign(8, '\0');
          break;
        case After::kCopied:
          // Only the counted bytes change: a count of 5 gives "01234###".
          expected.replace(0, c.nCount, src, 0, c.nCount);
          break;
      }
      EXPECT_EQ(std::string(dst.begin(), dst.end()), expected)
          << (bMove ? "memmove_s" : "memcpy_s");
    }
  }
}

TEST(CStrMemory, MemmoveSHandlesOverlapBothWays) {
  char aUp[] = "abcdefgh";
  // The destination lies above the source, so the copy must behave as if it ran from the end.
  // Going upwards byte by byte it would read bytes it had just written and give "abababah". The
  // size 6 is the room left behind offset 2.
  EXPECT_EQ(memmove_s(aUp + 2, 6, aUp, 5), 0);
  EXPECT_STREQ(aUp, "ababcdeh");
  char aDown[] = "abcdefgh";
  // Here the destination lies below the source and the copy must behave as if it ran upwards. The
  // first five bytes become "defgh", and the last three keep their old "fgh".
  EXPECT_EQ(memmove_s(aDown, 8, aDown + 3, 5), 0);
  EXPECT_STREQ(aDown, "defghfgh");
}

// Byte i of the output depends on byte i of the inputs alone, which is why the output may be the
// same block as an input. The first column shows the three operations on 0x0F and 0xFF: xor gives
// 0xF0, and gives 0x0F, or gives 0xFF.
TEST(CStrMemory, ByteLogicMayWriteIntoAnInput) {
  const unsigned char a[] = {0x0F, 0xF0, 0xAA, 0x00};
  const unsigned char b[] = {0xFF, 0x0F, 0x55, 0x80};
  unsigned char out[4];
  tav_memxor(out, a, b, 4);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4),
            (std::vector<unsigned char>{0xF0, 0xFF, 0xFF, 0x80}));
  tav_memand(out, a, b, 4);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4),
            (std::vector<unsigned char>{0x0F, 0x00, 0x00, 0x00}));
  tav_memor(out, a, b, 4);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4),
            (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0x80}));

  unsigned char inPlace[] = {0x0F, 0xF0, 0xAA, 0x00};
  tav_memxor(inPlace, inPlace, b, 4);
  EXPECT_EQ(std::vector<unsigned char>(inPlace, inPlace + 4),
            (std::vector<unsigned char>{0xF0, 0xFF, 0xFF, 0x80}));
  // This form combines one fixed byte with each of the first three: 0xF0 becomes 0x0F and both
  // 0xFF become 0x00. The fourth byte, 0x80, lies beyond the count and stays.
  tav_memxor(inPlace, inPlace, static_cast<unsigned char>(0xFF), 3);
  EXPECT_EQ(std::vector<unsigned char>(inPlace, inPlace + 4),
            (std::vector<unsigned char>{0x0F, 0x00, 0x00, 0x80}));
}

}  // namespace
