// string-util-split-test.cpp: splitting texts into parts, arrays and lists,
// and joining them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

// The stored length is used instead of the first NUL, so characters after an embedded NUL would
// show up in a compare.
std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
std::u16string Std(const W& s) { return std::u16string(s.GetRawString(), size_t(s.GetLength())); }

std::vector<std::string> Std(const TAV::CTavArray<S>& arr) {
  std::vector<std::string> v;
  for (size_t i = 0; i < arr.GetCount(); ++i) v.push_back(Std(arr[i]));
  return v;
}
std::vector<std::string> Std(const TAV::CTavList<S>& list) {
  std::vector<std::string> v;
  // The loop header has no step because GetNext returns the item and moves the position on.
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
    v.push_back(Std(list.GetNext(pos)));
  return v;
}

TEST(StringUtilSplit, ByTwoAndThreeDelimiters) {
  // The old values show which outputs a call writes and which it leaves alone.
  S s1("old"), s2("old"), s3("old"), s4("old");
  EXPECT_TRUE(StrSplitByStr2(S("key=value;rest"), s1, s2, s3, "=", ";"));
  EXPECT_EQ(std::vector<std::string>({Std(s1), Std(s2), Std(s3)}),
            std::vector<std::string>({"key", "value", "rest"}));
  s2 = s3 = "old";
  EXPECT_FALSE(StrSplitByStr2(S("key=value"), s1, s2, s3, "=", ";"));
  EXPECT_EQ(Std(s1), "key=value");
  EXPECT_EQ(Std(s2), "old") << "only the first part is written on false";
  // The = is at index 3 and the search for the semicolon goes on after it, so the one at index 1
  // does not count.
  EXPECT_FALSE(StrSplitByStr2(S("a;b=c"), s1, s2, s3, "=", ";"))
      << "the second comes after the first";
  // On failure the first part receives the whole text, not just the piece before the delimiter
  // that was found.
  EXPECT_EQ(Std(s1), "a;b=c");

  EXPECT_TRUE(StrSplitByStr3(S("u:p@h/x"), s1, s2, s3, s4, ":", "@", "/"));
  EXPECT_EQ(std::vector<std::string>({Std(s1), Std(s2), Std(s3), Std(s4)}),
            std::vector<std::string>({"u", "p", "h", "x"}));
  // Two of three delimiters are not enough, and the pieces already found are not handed out.
  EXPECT_FALSE(StrSplitByStr3(S("u:p@h"), s1, s2, s3, s4, ":", "@", "/"));
  EXPECT_EQ(Std(s1), "u:p@h");
}

TEST(StringUtilSplit, BySpaceIntoFive) {
  struct {
    const char* label;
    const char* text;
    bool bWant;
    std::vector<std::string> fields;
  } const cases[] = {
      {"five fields", "a  b\tc d e f", true, {"a", "b", "c", "d", "e f"}},
      {"trailing white space off the fifth", "1 2 3 4 5 \t", true, {"1", "2", "3", "4", "5"}},
      {"two fields", "a b", false, {"a", "b", "-", "-", "-"}},
      {"one field", "abc", false, {"abc", "-", "-", "-", "-"}},
      {"leading blank", " a b c d", true, {"", "a", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    // The dashes mark fields that were not written. With "a b" the first two are filled, the other
    // three keep their dash and the result is false.
    S f[5] = {"-", "-", "-", "-", "-"};
    // A run of blanks or tabs is one separator, but a leading one still ends an empty first field.
    // The fifth field takes the remaining text with its inner blanks, as in "e f".
    EXPECT_EQ(StrSplitBySpace5(S(c.text), f[0], f[1], f[2], f[3], f[4]), c.bWant) << c.label;
    EXPECT_EQ(std::vector<std::string>({Std(f[0]), Std(f[1]), Std(f[2]), Std(f[3]), Std(f[4])}),
              c.fields)
        << c.label;
  }
}

TEST(StringUtilSplit, ByCharIntoSizedArray) {
  struct {
    const char* label;
    const char* text;
    bool bWant;
    std::vector<std::string> slots;
    int nAsserts;
  } const cases[] = {
      {"empty part inside", "a,,b", true, {"a", "", "b", "", ""}, 0},
      {"no empty last part", "a,b,", true, {"a", "b", "", "", ""}, 0},
      {"empty text", "", false, {"", "", "", "", ""}, 0},
      {"separator only", ",", true, {"", "", "", "", ""}, 0},
      {"seven parts in five slots", "1,2,3,4,5,6,7", true, {"1", "2", "3", "4", "5"}, 1},
      {"six parts, the last without separator", "1,2,3,4,5,6", true, {"1", "2", "3", "4", "5"}, 1},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the reports of one row out of the count of the next. It
    // must exist before the split, which may raise the assertion.
    zemo::test::CAssertCapture capture;
    // The array gets its five slots beforehand, and the split fills them without growing it.
    // Unused slots stay empty.
    TAV::CTavArray<S> arr(5, 0);
    // Too many parts still give true: the surplus is dropped and reported by one assertion however
    // many there are. False comes for the empty text, while a lone separator gives one empty part
    // and true.
    EXPECT_EQ(StrSplitByCharIntoArray(S(c.text), arr, 5, ','), c.bWant) << c.label;
    EXPECT_EQ(Std(arr), c.slots) << c.label;
    EXPECT_EQ(int(capture.Reports().size()), c.nAsserts) << c.label;
    if (c.nAsserts > 0) {
      EXPECT_EQ(capture.Exprs()[0], "false") << c.label;
      EXPECT_EQ(capture.Levels()[0], 0) << c.label;
    }
  }
}

TEST(StringUtilSplit, SplitStringIntoArraysAndLists) {
  struct {
    const char* label;
    const char* text;
    int nStart;
    bool bTrim;
    std::vector<std::string> parts;
  } const cases[] = {
      {"trimmed with an empty last part", "a, b ,", 0, true, {"a", "b", ""}},
      {"untrimmed", "a, b ,", 0, false, {"a", " b ", ""}},
      {"empty text is one empty part", "", 0, true, {""}},
      {"from a start index", "a,b,c", 2, false, {"b", "c"}},
      {"start beyond the length", "a,b", 4, false, {}},
      {"start at the length", "a,", 2, false, {""}},
  };
  for (const auto& c : cases) {
    TAV::CTavArray<S> arr;
    // An element that is already there shows that the split adds to the array, and that the
    // returned count covers just the new parts.
    arr.Add("kept");
    TAV::CTavList<S> list;
    std::vector<std::string> want = {"kept"};
    want.insert(want.end(), c.parts.begin(), c.parts.end());
    // A start equal to the length still gives one empty part, as after the comma in "a,". A start
    // beyond it gives none, and the empty text gives one.
    EXPECT_EQ(GfSplitStringA(S(c.text), c.nStart, arr, ',', c.bTrim), int(c.parts.size()))
        << c.label;
    EXPECT_EQ(Std(arr), want) << c.label << ": appended, not cleared";
    EXPECT_EQ(GfSplitStringA(S(c.text), c.nStart, list, ',', c.bTrim), int(c.parts.size()))
        << c.label;
    EXPECT_EQ(Std(list), c.parts) << c.label;
  }
  TAV::CTavArray<W> warr;
  TAV::CTavList<W> wlist;
  // Trimming takes the blanks on both sides of the separator, so the first part is the accented
  // letter alone.
  EXPECT_EQ(GfSplitString(W(u"\u00e9 ; b"), 0, warr, u';', true), 2);
  EXPECT_EQ(Std(warr[0]), u"\u00e9");
  EXPECT_EQ(GfSplitString(W(u"x;y;z"), 0, wlist, u';', false), 3);
  EXPECT_EQ(Std(wlist.GetTail()), u"z");
}

TEST(StringUtilSplit, Joining) {
  TAV::CTavArray<S> arr;
  TAV::CTavList<S> list;
  // The first empty item adds nothing, so no separator precedes a. The later empty item adds one,
  // and b then adds its own, which gives "a,,b".
  for (const char* psz : {"", "a", "", "b"}) {
    arr.Add(psz);
    list.AddTail(psz);
  }
  EXPECT_EQ(Std(GfCombineIntoStringA(arr, ',')), "a,,b");
  EXPECT_EQ(Std(GfCombineIntoStringA(list, ',')), "a,,b");
  EXPECT_EQ(Std(StringListConcat(list, ", ")), "a, , b");
  TAV::CTavList<S> ab;
  ab.AddTail("a");
  ab.AddTail("b");
  EXPECT_EQ(Std(StringListConcat(ab, ", ")), "a, b");
  EXPECT_TRUE(GfCombineIntoStringA(TAV::CTavArray<S>(), ',').IsEmpty());

  TAV::CTavArray<W> warr;
  TAV::CTavList<W> wlist;
  for (const char16_t* psz : {u"\u00e9", u"", u"z"}) {
    warr.Add(psz);
    wlist.AddTail(psz);
  }
  EXPECT_EQ(Std(GfCombineIntoString(warr, u'|')), u"\u00e9||z");
  EXPECT_EQ(Std(GfCombineIntoString(wlist, u'|')), u"\u00e9||z");

  // Joining undoes a split, but for leading empty parts, which add no
  // separator; an empty part after text adds one.
  TAV::CTavArray<S> parts;
  // The five parts x, empty, y, z and empty carry the four commas back.
  GfSplitStringA(S("x,,y,z,"), 0, parts, ',', false);
  EXPECT_EQ(Std(GfCombineIntoStringA(parts, ',')), "x,,y,z,");
  TAV::CTavArray<S> leading;
  GfSplitStringA(S(",,x"), 0, leading, ',', false);
  // Both leading empty parts leave the result empty, so x goes in without a separator and the two
  // commas are lost.
  EXPECT_EQ(Std(GfCombineIntoStringA(leading, ',')), "x");
}

TEST(StringUtilSplit, AppendWithDelimiter) {
  S s;
  StrAppendWithDelimiter(s, "; ", "x");
  EXPECT_EQ(Std(s), "x");
  StrAppendWithDelimiter(s, "; ", "y");
  EXPECT_EQ(Std(s), "x; y");
  // An empty or null text adds no separator either, so optional parts can be appended without a
  // check.
  StrAppendWithDelimiter(s, "; ", "");
  StrAppendWithDelimiter(s, "; ", nullptr);
  EXPECT_EQ(Std(s), "x; y");
  // A null delimiter counts as an empty one, and z follows y directly.
  StrAppendWithDelimiter(s, nullptr, "z");
  EXPECT_EQ(Std(s), "x; yz");
  W w(u"a");
  StrAppendWithDelimiter(w, u"/", u"b");
  EXPECT_EQ(Std(w), u"a/b");
}

}  // namespace
