// Tests of the JSON utilities: files, reformatting, merging, pruning,
// comparing and filtering, with jq as the judge of written texts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "portable/formats/tav-json2-util.h"
#include "portable/formats/tests/json-oracle.h"
#include "testsupport/temp-dir.h"

namespace {

using TAV::CStringT;
using TAV::CTavAutoPtr;
using CValue = JSON2Document::CValue;
using zemo::test::JqCanonical;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

CTavAutoPtr<CValue> Parse(const std::string& sText) {
  CTavAutoPtr<CValue> p;
  TavTermErr err;
  CStringT<char> sErr;
  EXPECT_TRUE(JSONParseUtf8(CStringT<char>((sText + "\n").c_str()), p, err, sErr)) << Std(sErr);
  return p;
}

std::string Text(const CValue* p) {
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sErr;
  stream.Open(false, err, sErr);
  EXPECT_TRUE(p->WriteValueToStream(stream, 0, 0, err, sErr));
  return Std(sOut);
}

TEST(JsonUtil, FilesRoundTripAndJqReadsThem) {
  zemo::test::CTempDir dir;
  JSON2Document doc;
  TavTermErr err;
  CStringT<char> sErr;
  ASSERT_TRUE(doc.GetJson("{\"name\":\"caf\xC3\xA9\",\"n\":[1,2.5,true,null]}\n", err, sErr));
  CStringT<char> sPath(dir.File("doc.json").c_str());
  ASSERT_TRUE(JSONWriteToFile(doc, sPath, true, err, sErr)) << Std(sErr);
  std::string sFile = dir.Read("doc.json");
  EXPECT_EQ(sFile.substr(sFile.size() - 2), "\r\n");
  EXPECT_EQ(JqCanonical(sFile), "{\"n\":[1,2.5,true,null],\"name\":\"caf\xC3\xA9\"}");
  JSON2Document back;
  ASSERT_TRUE(JSONReadFromFile(sPath, back, err, sErr)) << Std(sErr);
  EXPECT_TRUE(TavEqualJsonDeepUnorderedProps(doc.m_pRoot, back.m_pRoot));

  // The atomic form leaves only the file and keeps an existing mode.
  ASSERT_EQ(::chmod(sPath, 0640), 0);
  back.m_pRoot->SetInt("added", 1);
  ASSERT_TRUE(JSONWriteToFileAtomic(back, sPath, true, err, sErr)) << Std(sErr);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"doc.json"});
  struct stat st;
  ASSERT_EQ(::stat(sPath, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(JqCanonical(dir.Read("doc.json"), ".added"), "1");

  JSON2Document missing;
  EXPECT_FALSE(JSONReadFromFile(dir.File("none.json").c_str(), missing, err, sErr));
  EXPECT_EQ(err.m_eErr, TavTerr_NotFound);
  EXPECT_FALSE(
      JSONWriteToFileAtomic(back, dir.File("no/such/folder.json").c_str(), true, err, sErr));
}

TEST(JsonUtil, FormatJson) {
  EXPECT_EQ(Std(TavFormatJson("{a:[1]}")), "{\n    \"a\": [\n        1\n    ]\n}");
  EXPECT_EQ(Std(TavFormatJson("{a:")), "Cannot parse json: GetChar: end of string");
}

TEST(JsonUtil, MergeCopyAppend) {
  struct {
    const char* pszLabel;
    bool bAddMissing, bReplaceAll, bReplaceScalars;
    const char* pszResult;
  } cases[] = {
      {"merge", true, false, false, "{\"a\":0,\"o\":{\"y\":2,\"x\":1},\"l\":[0,1],\"n\":5}"},
      {"replace scalars", true, false, true,
       "{\"a\":1,\"o\":{\"y\":2,\"x\":1},\"l\":[0,1],\"n\":5}"},
      {"replace all", true, true, false, "{\"a\":1,\"o\":{\"x\":1},\"l\":[1],\"n\":5}"},
      {"no missing", false, false, false, "{\"a\":0,\"o\":{\"y\":2},\"l\":[0,1]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTavAutoPtr<CValue> pDst = Parse("{a: 0, o: {y: 2}, l: [0]}");
    CTavAutoPtr<CValue> pSrc = Parse("{a: 1, o: {x: 1}, l: [1], n: 5}");
    TavMergeJsonObjects(pDst, pSrc, c.bAddMissing, c.bReplaceAll, c.bReplaceScalars);
    EXPECT_EQ(Text(pDst), c.pszResult);
  }
  CTavAutoPtr<CValue> pHeld = Parse("[1]");
  CTavAutoPtr<CValue> pSrc = Parse("{a: 1}");
  TavMergeJsonTree(pHeld, pSrc, true, false, false);
  EXPECT_EQ(Text(pHeld), "{\"a\":1}");
  CTavAutoPtr<CValue> pDst = Parse("{}");
  CopyJsonValue(pSrc, pDst, "a", "x.y[1]");
  EXPECT_EQ(Text(pDst), "{\"x\":{\"y\":[null,1]}}");
  CTavAutoPtr<CValue> pArr = Parse("[1,2]");
  TavAppendJsonArray(pArr, pArr);
  EXPECT_EQ(Text(pArr), "[1,2,1,2]");
}

TEST(JsonUtil, TrimAndCompare) {
  CTavAutoPtr<CValue> p = Parse("{a: {}, b: [[], {}], c: 1}");
  bool bEmptied = true;
  TrimEmptyObjectsAndArrays(p, bEmptied);
  EXPECT_FALSE(bEmptied);
  EXPECT_EQ(Text(p), "{\"c\":1}");
  p = Parse("{a: {}}");
  TrimEmptyObjectsAndArrays(p, bEmptied);
  EXPECT_TRUE(bEmptied);
  EXPECT_EQ(Text(p), "{}");

  struct {
    const char* pszLeft;
    const char* pszRight;
    bool bEqual;
  } cases[] = {
      {"{a: 1, b: [1, 2]}", "{b: [1, 2], a: 1}", true},
      {"[1, 2]", "[2, 1]", false},
      {"1", "1.0", false},
      {"[2]", "['2']", false},
      {"[true]", "['true']", true},
      {"{a: 1}", "{a: 1, b: 2}", false},
      {"{a: 1, b: 2}", "{a: 1, c: 2}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszLeft) + " vs " + c.pszRight);
    EXPECT_EQ(TavEqualJsonDeepUnorderedProps(Parse(c.pszLeft), Parse(c.pszRight)), c.bEqual);
  }
}

TEST(JsonUtil, FilterByQueries) {
  struct {
    const char* pszLabel;
    const char* pszValue;
    std::vector<const char*> queries;
    bool bOk;
    const char* pszResult;  // or the message
  } cases[] = {
      {"root keeps all", "{a: {b: 1}, c: 2}", {"$"}, true, "{\"a\":{\"b\":1},\"c\":2}"},
      {"one name", "{a: {b: 1}, c: 2}", {"$['a']"}, true, "{\"a\":{\"b\":1}}"},
      {"path stays", "{a: {b: 1}, c: 2}", {"$['a']['zz']"}, true, "{\"a\":{}}"},
      {"missing index", "{list: [1, 2], x: 1}", {"$['list'][3]"}, true, "{}"},
      {"index", "{list: [1, {q: 2}], x: 1}", {"$['list'][1]"}, true, "{\"list\":[{\"q\":2}]}"},
      {"wildcard",
       "[{id: 1, n: 2}, {id: 3, m: 4}]",
       {"$[*]['id']"},
       true,
       "[{\"id\":1},{\"id\":3}]"},
      {"union", "{a: 1, b: 2, c: 3}", {"$['a']", "$['c']"}, true, "{\"a\":1,\"c\":3}"},
      {"white space and both quotes",
       "{a: 1, b: 2, c: 3}",
       {" $ [ 'a' , \"b\" ] "},
       true,
       "{\"a\":1,\"b\":2}"},
      {"second query broken",
       "{a: 1}",
       {"$['a']", "$['a'"},
       false,
       "bad query 1: expected name-selector/index-selector, got EOF"},
      {"missing bracket", "{a: 1}", {"$['a'x"}, false, "bad query 0: missing closing ]"},
      {"walk stops first", "{a: 1}", {"$['none']['a'"}, true, "{}"},
      {"no root", "{a: 1}", {"['a']"}, false, "bad query 0: expected root-identifier ($)"},
      {"unmatched", "{a: 1}", {"$['a]"}, false, "bad query 0: unmatched '"},
      {"comma at end", "{a: 1}", {"$['a',"}, false, "bad query 0: expected EOF after ,"},
      {"bad selector",
       "{a: 1}",
       {"$[-1]"},
       false,
       "bad query 0: unsupported selector type starting with '-'"},
      {"no bracket", "{a: 1}", {"$.a"}, false, "bad query 0: expected [, got '.'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTavAutoPtr<CValue> p = Parse(c.pszValue);
    std::string sBefore = Text(p);
    TAV::CTavList<CStringT<char>> queries;
    for (const char* q : c.queries) queries.AddTail(CStringT<char>(q));
    CStringT<char> sErr;
    EXPECT_EQ(TavFilterJson(p, queries, sErr), c.bOk);
    if (c.bOk) {
      EXPECT_EQ(Text(p), c.pszResult);
    } else {
      EXPECT_EQ(Std(sErr), c.pszResult);
      EXPECT_EQ(Text(p), sBefore);
    }
  }
}

}  // namespace
