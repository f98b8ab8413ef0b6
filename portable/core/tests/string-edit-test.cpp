// Tests of the string class's editing members: appending, inserting,
// deleting, replacing, removing and single characters, and that every edit
// leaves the other copies of a shared block alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "portable/core/tav-string.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;
using StrA = CStringT<char>;
using StrW = CStringT<char16_t>;
using Exprs = std::vector<std::string>;

using AssertCapture = zemo::test::CAssertCapture;

// Takes the length from the string and not from a NUL, so embedded and trailing NULs count in the
// comparison.
std::string Text(const StrA& s) { return std::string(s.GetRawString(), s.GetLength()); }
// Passes the size along, so table texts with a NUL inside reach the string whole.
StrA Bytes(const std::string& s) { return StrA(s.data(), static_cast<int>(s.size())); }

// ---------------------------------------------------------------------------
// Appending

TEST(StringEditTest, AppendingItsOwnCharactersSurvivesAMovingBlock) {
  StrA s("abc");  // capacity 3: every append below reallocates
  // Six characters do not fit the capacity of 3, so the block must be replaced while the source
  // lies inside it. Append has to find the source again in the new block, or it would read
  // released memory.
  s.Append(s);
  EXPECT_EQ(Text(s), "abcabc");
  // Offset 4 of "abcabc" is "bc": a source in the middle of the string's own buffer, given as a
  // plain pointer.
  s.Append(s.GetRawString() + 4, 2);
  EXPECT_EQ(Text(s), "abcabcbc");
  s.Append(s.GetRawString());
  EXPECT_EQ(Text(s), "abcabcbcabcabcbc");

  StrA sShared("xy");
  StrA sCopy(sShared);
  // Here the block is also shared, so the append must give the string its own block and still read
  // the old characters.
  sShared += sShared;
  EXPECT_EQ(Text(sShared), "xyxy");
  EXPECT_EQ(Text(sCopy), "xy");
}

TEST(StringEditTest, AppendForms) {
  StrA s;
  s += "ab";
  s += 'c';
  s += StrA("de");
  s.Append("fgh", 2);
  // A null text without a length counts as empty and raises no assertion, unlike a null pointer
  // with a count. The cast gives the null the type of a text.
  s.Append(static_cast<const char*>(nullptr));
  s.Append(StrA());
  s.AppendChar('\0');
  // Two, one, two and two characters make "abcdefg"; the appended NUL is the eighth and counts in
  // the length. The terminator follows at index 8.
  EXPECT_EQ(Text(s), std::string("abcdefg\0", 8));
  EXPECT_EQ(s.GetRawString()[8], 0);
}

TEST(StringEditTest, AppendRefusesBadArguments) {
  AssertCapture capture;
  StrA s("abc");
  // A null source is refused because a count of 2 claims that characters are there.
  s.Append(nullptr, 2);
  s.Append("xyz", -1);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(capture.Exprs(), (Exprs{"pszSrc!=NULL", "nLength >= 0"}));
}

// ---------------------------------------------------------------------------
// Inserting and deleting

TEST(StringEditTest, InsertClampsThePosition) {
  struct Case {
    const char* pszLabel;
    int iIndex;
    const char* pszText;
    std::string sExpected;
  };
  const Case aCases[] = {
      {"before the start", -5, "XY", "XYabc"},
      {"at the start", 0, "X", "Xabc"},
      {"inside", 1, "XY", "aXYbc"},
      {"at the end", 3, "X", "abcX"},
      {"beyond the end", 10, "X", "abcX"},
      {"empty text", 1, "", "abc"},
      {"null text", 1, nullptr, "abc"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    StrA s("abc");
    // The second holder makes the block shared before the edit, so an insert that writes in place
    // would show up in sCopy.
    StrA sCopy(s);
    EXPECT_EQ(s.Insert(c.iIndex, c.pszText), static_cast<int>(c.sExpected.size()));
    EXPECT_EQ(Text(s), c.sExpected);
    EXPECT_EQ(Text(sCopy), "abc");
    // Nothing to insert leaves the block shared.
    EXPECT_EQ(s.GetRawString() == sCopy.GetRawString(), c.sExpected == "abc");
  }
}

TEST(StringEditTest, InsertOneCharacter) {
  struct Case {
    int iIndex;
    std::string sExpected;
  };
  // -1 is clamped to 0 and 9 to the length 2. The result is 3 in each row, since one character is
  // added wherever it lands.
  for (const Case& c : {Case{-1, "Xab"}, Case{1, "aXb"}, Case{2, "abX"}, Case{9, "abX"}}) {
    SCOPED_TRACE(c.iIndex);
    StrA s("ab");
    EXPECT_EQ(s.Insert(c.iIndex, 'X'), 3);
    EXPECT_EQ(Text(s), c.sExpected);
  }
  StrW w(u"ab");
  EXPECT_EQ(w.Insert(1, u'\u00E9'), 3);
  EXPECT_EQ(std::u16string(w.GetRawString()), u"a\u00E9b");
}

// A negative start is moved to 0 with the count unchanged, so (-3, 2) removes "ab" and leaves
// "cdef". A count that runs past the end is cut, so (2, 100) removes four characters. A negative
// count or a start behind the end removes nothing.
TEST(StringEditTest, DeleteCutsTheRangeToTheString) {
  struct Case {
    int iIndex;
    int nCount;
    std::string sExpected;
  };
  const Case aCases[] = {
      {2, 100, "ab"},  {0, 3, "def"},     {10, 1, "abcdef"}, {0, 6, ""},       {2, 2, "abef"},
      {-3, 2, "cdef"}, {3, -1, "abcdef"}, {5, 1, "abcde"},   {6, 0, "abcdef"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.iIndex) + ", " + std::to_string(c.nCount));
    StrA s("abcdef");
    StrA sCopy(s);
    EXPECT_EQ(s.Delete(c.iIndex, c.nCount), static_cast<int>(c.sExpected.size()));
    EXPECT_EQ(Text(s), c.sExpected);
    EXPECT_EQ(Text(sCopy), "abcdef");
    // A string that becomes empty goes back to the static nil block and does not keep an allocated
    // one of length 0.
    if (c.sExpected.empty()) {
      EXPECT_TRUE(s.GetData()->IsNil());
    }
  }
}

// ---------------------------------------------------------------------------
// Replacing and removing

TEST(StringEditTest, ReplaceTextReplacesEveryOccurrenceInOnePass) {
  struct Case {
    std::string sText;
    const char* pszOld;
    const char* pszNew;
    int nCount;
    std::string sExpected;
  };
  const Case aCases[] = {
      {"aaaa", "aa", "b", 2, "bb"},
      {"aaa", "a", "aa", 3, "aaaaaa"},
      {"abcb", "b", "", 2, "ac"},
      {"abcb", "b", nullptr, 2, "ac"},
      {"abc", "", "x", 0, "abc"},
      {"abc", nullptr, "x", 0, "abc"},
      {"abc", "x", "y", 0, "abc"},
      {"aa", "a", "", 2, ""},
      {"one two one", "one", "three", 2, "three two three"},
      {std::string("ab\0ab", 5), "ab", "x", 2, std::string("x\0x", 3)},
      {std::string("a\0b", 3), "ab", "x", 0, std::string("a\0b", 3)},
  };
  for (const Case& c : aCases) {
    // The null check is needed because a null pointer cannot be turned into a std::string.
    SCOPED_TRACE(c.sText + " / " + (c.pszOld ? c.pszOld : "(null)"));
    StrA s = Bytes(c.sText);
    StrA sCopy(s);
    EXPECT_EQ(s.Replace(c.pszOld, c.pszNew), c.nCount);
    EXPECT_EQ(Text(s), c.sExpected);
    EXPECT_EQ(Text(sCopy), c.sText);
    // The length changes with most replacements, so the terminator must be written at the new end.
    EXPECT_EQ(s.GetRawString()[s.GetLength()], 0);
    if (c.nCount == 0) {  // still shared
      EXPECT_EQ(s.GetRawString(), sCopy.GetRawString());
    }
  }
}

TEST(StringEditTest, ReplaceCharacter) {
  StrA s("abca");
  StrA sCopy(s);
  EXPECT_EQ(s.Replace('a', 'x'), 2);
  EXPECT_EQ(Text(s), "xbcx");
  EXPECT_EQ(Text(sCopy), "abca");
  // Replacing a character by itself counts as 0, although the string holds two of them.
  EXPECT_EQ(sCopy.Replace('a', 'a'), 0);
  StrA sShared(sCopy);
  EXPECT_EQ(sShared.Replace('q', 'x'), 0);
  EXPECT_EQ(sShared.GetRawString(), sCopy.GetRawString());
  StrA sNul = Bytes(std::string("a\0a", 3));
  // The search runs over the stored length, so the NUL in the middle is replaced, while the
  // terminator behind the last character is neither counted nor changed.
  EXPECT_EQ(sNul.Replace('\0', '-'), 1);
  EXPECT_EQ(Text(sNul), "a-a");
}

// A negative start becomes 0 and a negative count becomes 0, which turns the call into an insert:
// (1, -4, "X") gives "aXbc". A count past the end is cut, so (1, 100, "X") replaces "bc". A start
// equal to the length appends.
TEST(StringEditTest, ReplaceRange) {
  struct Case {
    int nStart;
    int nCount;
    const char* pszText;
    std::string sExpected;
  };
  const Case aCases[] = {
      {1, 100, "X", "aX"}, {3, 0, "d", "abcd"}, {0, 1, nullptr, "bc"}, {1, 1, "XYZ", "aXYZc"},
      {0, 3, "", ""},      {-2, 1, "X", "Xbc"}, {1, -4, "X", "aXbc"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.nStart) + ", " + std::to_string(c.nCount));
    StrA s("abc");
    StrA sCopy(s);
    s.Replace(c.nStart, c.nCount, c.pszText);
    EXPECT_EQ(Text(s), c.sExpected);
    EXPECT_EQ(Text(sCopy), "abc");
  }
  AssertCapture capture;
  StrA s("abc");
  // A start behind the end is not clamped as Insert does it: 4 is greater than the length 3, so
  // the call asserts and changes nothing.
  s.Replace(4, 0, "x");
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(capture.Exprs(), Exprs{"nStart<=nOldLength"});
}

// The whole stored length is examined, so both NULs of the four characters "a\0b\0" are removed
// and "ab" is left.
TEST(StringEditTest, RemoveCharacter) {
  struct Case {
    std::string sText;
    char ch;
    int nRemoved;
    std::string sExpected;
  };
  const Case aCases[] = {
      {"abcabc", 'b', 2, "acac"},
      {"bbb", 'b', 3, ""},
      {"abc", 'q', 0, "abc"},
      {std::string("a\0b\0", 4), '\0', 2, "ab"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.sText);
    StrA s = Bytes(c.sText);
    StrA sCopy(s);
    EXPECT_EQ(s.Remove(c.ch), c.nRemoved);
    EXPECT_EQ(Text(s), c.sExpected);
    EXPECT_EQ(Text(sCopy), c.sText);
    if (c.nRemoved == 0) {
      // Without a match there is nothing to write, so the block must still be the shared one.
      EXPECT_EQ(s.GetRawString(), sCopy.GetRawString());
    }
    if (c.sExpected.empty()) {
      EXPECT_TRUE(s.GetData()->IsNil());
    }
  }
}

// ---------------------------------------------------------------------------
// Single characters

TEST(StringEditTest, SingleCharacters) {
  StrA s("abc");
  StrA sCopy(s);
  EXPECT_EQ(s[0], 'a');
  EXPECT_EQ(s.GetAt(2), 'c');
  // Reading at the length is allowed and yields the terminator.
  EXPECT_EQ(s[3], '\0');
  s.SetAt(1, 'X');
  EXPECT_EQ(Text(s), "aXc");
  EXPECT_EQ(Text(sCopy), "abc");
}

TEST(StringEditTest, SingleCharacterIndexesOutOfRangeAreFatal) {
  AssertCapture capture;
  StrA s("abc");
  // Writing has the tighter range: index 3 of "abc" is the terminator, which may be read but not
  // overwritten. Reads outside their range assert and return a NUL character.
  s.SetAt(3, 'X');
  s.SetAt(-1, 'X');
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s.GetAt(4), '\0');
  EXPECT_EQ(s[-1], '\0');
  EXPECT_EQ(
      capture.Exprs(),
      (Exprs{"iChar >= 0 && iChar < GetLength()", "iChar >= 0 && iChar < GetLength()",
             "(iChar >= 0) && (iChar <= GetLength())", "(iChar >= 0) && (iChar <= GetLength())"}));
}

// ---------------------------------------------------------------------------
// Copy-on-write across every edit

TEST(StringEditTest, EveryEditLeavesOtherCopiesAlone) {
  // Each row holds one edit as a callable, so every kind of edit goes through the same check. A
  // new editing member needs a row here.
  struct Case {
    const char* pszLabel;
    std::function<void(StrW&)> edit;
  };
  const Case aCases[] = {
      {"Append", [](StrW& s) { s.Append(u"!"); }},
      {"AppendChar", [](StrW& s) { s.AppendChar(u'!'); }},
      {"Insert", [](StrW& s) { s.Insert(2, u"!"); }},
      {"Insert char", [](StrW& s) { s.Insert(2, u'!'); }},
      {"Delete inside", [](StrW& s) { s.Delete(1, 2); }},
      {"Delete front", [](StrW& s) { s.Delete(0, 2); }},
      {"Delete tail", [](StrW& s) { s.Delete(3, 9); }},
      {"Replace text", [](StrW& s) { s.Replace(u"ll", u"LL"); }},
      {"Replace char", [](StrW& s) { s.Replace(u'l', u'L'); }},
      {"Replace range", [](StrW& s) { s.Replace(1, 1, u"E"); }},
      {"Remove", [](StrW& s) { s.Remove(u'l'); }},
      {"SetAt", [](StrW& s) { s.SetAt(0, u'H'); }},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    StrW sOriginal(u"hello");
    StrW sEdited(sOriginal);
    c.edit(sEdited);
    EXPECT_EQ(std::u16string(sOriginal.GetRawString()), u"hello");
    // Shows that the edit took effect; one that did nothing would pass the check before it.
    EXPECT_NE(std::u16string(sEdited.GetRawString()), u"hello");
    // The count is 1 again because the edited string gave up its reference when it moved to its
    // own block.
    EXPECT_EQ(sOriginal.GetData()->m_nRefs, 1);
  }
}

}  // namespace
