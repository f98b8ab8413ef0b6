// Tests of list and map fields in the Tix and Tic encodings.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "portable/formats/tav-tic-lists.h"

namespace {

using TAV::CStringT;

std::string S(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

std::string Written(const std::function<bool(TavStream&, TavTermErr&, CStringT<char>&)>& put) {
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sErr;
  stream.Open(false, err, sErr);
  EXPECT_TRUE(put(stream, err, sErr)) << S(sErr);
  return S(sOut);
}

struct CRead {
  bool bOk;
  std::string sMsg;
};

CRead Read(const std::string& sText,
           const std::function<bool(TavStream&, TavTermErr&, CStringT<char>&)>& get) {
  CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sErr;
  stream.Open(true, err, sErr);
  bool bOk = get(stream, err, sErr);
  return {bOk, S(sErr)};
}

TEST(TixLists, WrittenFormsReadBack) {
  TavIntList ints;
  ints.AddTail(1);
  ints.AddTail(-2);
  EXPECT_EQ(
      Written([&](auto& s, auto& e, auto& m) { return PutTixIntList(s, "n", 1, ints, e, m); }),
      "n = ( 1 -2  ) ");
  TavIntList none;
  EXPECT_EQ(
      Written([&](auto& s, auto& e, auto& m) { return PutTixIntList(s, "n", 1, none, e, m); }),
      "n = (  ) ");
  TavStringAList strs;
  strs.AddTail("a\"b");
  strs.AddTail("\xC3\xA9");
  EXPECT_EQ(
      Written([&](auto& s, auto& e, auto& m) { return PutTixStringAList(s, "l", 1, strs, e, m); }),
      "l = (\n  \"a\\\"b\"\n  \"\\195;\\169;\"\n) ");
  TavStringList wide;
  wide.AddTail(CStringT<char16_t>(u"\u00e9"));
  std::string sWide =
      Written([&](auto& s, auto& e, auto& m) { return PutTixStringList(s, "w", 0, wide, e, m); });
  EXPECT_EQ(sWide, "w = (\n\"\\195;\\169;\"\n) ");

  // Read back after the name, spread over lines with comments, into lists
  // that held elements before.
  TavIntList back;
  back.AddTail(99);
  CRead r = Read(" = (\n 1 # one\n -2\n ) ",
                 [&](auto& s, auto& e, auto& m) { return GetTixIntList(s, back, e, m); });
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_EQ(std::vector<int>({back.GetHead(), back.GetTail()}), std::vector<int>({1, -2}));
  EXPECT_EQ(back.GetCount(), 2u);
  TavStringAList backA;
  r = Read(" = (\n    \"a\\\"b\"\n    \"\\195;\\169;\"\n) ",
           [&](auto& s, auto& e, auto& m) { return GetTixStringAList(s, backA, e, m); });
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_EQ(S(backA.GetTail()), "\xC3\xA9");
  TavStringList backW;
  r = Read(sWide.substr(1),
           [&](auto& s, auto& e, auto& m) { return GetTixStringList(s, backW, e, m); });
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_TRUE(backW.GetHead() == u"\u00e9");
}

TEST(TixLists, MalformedListsNameTokenAndLine) {
  TavIntList ints;
  TavStringAList strs;
  struct {
    const char* pszLabel;
    std::string sText;
    bool bInts;
    const char* pszMsg;
  } cases[] = {
      {"no equals", " ( 1 ) ", true, "expecting '=', getting: (: line 0"},
      {"no paren", " = 1 ) ", true, "Bad start of int list, expecting '(': 1: line 0"},
      {"quoted int", " = (\n \"1\" ) ", true,
       "expecting not string in int-list, getting: 1: line 1"},
      {"overflow", " = ( 2147483648 ) ", true, "integer overflow 32-bit: 2147483648"},
      {"bare string", " = (\n\n x ) ", false, "expecting string in strlistA, getting: x: line 2"},
      {"string list paren", " = x ", false, "Bad start of stringA list, expecting '(': x: line 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRead r = Read(c.sText, [&](auto& s, auto& e, auto& m) {
      return c.bInts ? GetTixIntList(s, ints, e, m) : GetTixStringAList(s, strs, e, m);
    });
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

TEST(TicLists, ListAndMapRecords) {
  TavStringAList list;
  list.AddTail("ab");
  list.AddTail("");
  std::string sList =
      Written([&](auto& s, auto& e, auto& m) { return TavList_PutTic(list, s, e, m); });
  EXPECT_EQ(sList, "[l<:2:ab|:0:|>]");
  TavStringAList back;
  // An unknown field is skipped; a second "l" replaces the first.
  CRead r = Read("[x=5|l<:1:z|>l<:2:ab|:0:|>]",
                 [&](auto& s, auto& e, auto& m) { return TavList_GetTic(back, s, e, m); });
  ASSERT_TRUE(r.bOk) << r.sMsg;
  ASSERT_EQ(back.GetCount(), 2u);
  EXPECT_EQ(S(back.GetHead()), "ab");
  r = Read("[l<\n:2:ab|>]",
           [&](auto& s, auto& e, auto& m) { return TavList_GetTic(back, s, e, m); });
  EXPECT_FALSE(r.bOk);

  TavStringMap map;
  map.SetAt("k", "v");
  std::string sMap =
      Written([&](auto& s, auto& e, auto& m) { return TavMap_PutTic(map, s, e, m); });
  EXPECT_EQ(sMap, "[m(\n:1:k|:1:v|)]");
  TavStringMap mapBack;
  r = Read("[n=1|m(\n:1:k|:1:a|\n:1:k|:1:b|\n:1:j|:0:|)]",
           [&](auto& s, auto& e, auto& m) { return TavMap_GetTic(mapBack, s, e, m); });
  ASSERT_TRUE(r.bOk);
  EXPECT_EQ(r.sMsg, "TIC_GET_STRA_MAP: key already in map: k");
  CStringT<char> sValue;
  ASSERT_TRUE(mapBack.Lookup("k", sValue));
  EXPECT_EQ(S(sValue), "b");
  EXPECT_EQ(mapBack.GetCount(), 2u);
}

}  // namespace
