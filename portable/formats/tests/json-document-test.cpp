// Tests of the JSON document model: reading, writing, editing, cloning and
// value paths, with jq as the judge of what the texts mean.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <string>

#include "portable/formats/tav-json2.h"
#include "portable/formats/tests/json-oracle.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;
using CValue = JSON2Document::CValue;
using zemo::test::JqCanonical;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

std::string Write(const JSON2Document& doc, unsigned int nFlags = 0) {
  CStringT<char> sOut;
  TavTermErr err;
  CStringT<char> sErr;
  EXPECT_TRUE(doc.PutJson(sOut, nFlags, err, sErr)) << Std(sErr);
  return Std(sOut);
}

std::string Write(const CValue* p, unsigned int nFlags = 0) {
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sErr;
  stream.Open(false, err, sErr);
  EXPECT_TRUE(p->WriteValueToStream(stream, nFlags, 0, err, sErr)) << Std(sErr);
  return Std(sOut);
}

struct CRead {
  bool bOk;
  std::string sMsg;
};

CRead Read(JSON2Document& doc, const std::string& sText) {
  TavTermErr err;
  CStringT<char> sErr;
  bool bOk = doc.GetJson(CStringT<char>(sText.data(), static_cast<int>(sText.size())), err, sErr);
  return {bOk, bOk ? "" : Std(sErr)};
}

// Texts in the dialect read and written compactly; jq must find the same
// meaning in our output as in the standard form of the input.
TEST(JsonDocument, RoundTripsMeanWhatJqReads) {
  struct {
    const char* pszLabel;
    const char* pszText;
    const char* pszCompact;  // our compact output
  } cases[] = {
      {"nested", "{\"a\":1,\"b\":[1,2],\"c\":{}}\n", "{\"a\":1,\"b\":[1,2],\"c\":{}}"},
      {"duplicate name keeps place and last value", "{\"x\":1,\"y\":2,\"x\":3}\n",
       "{\"x\":3,\"y\":2}"},
      {"escaped backslash vanishes from names", "{\"a\\\\b\":1}\n", "{\"ab\":1}"},
      {"literals", "[null,true,false]\n", "[null,true,false]"},
      {"apostrophes become quotes", "['it']\n", "[\"it\"]"},
      {"floats and integers", "[1.0,1e2,10,-0,0.5]\n", "[1.0,100.0,10,0,0.5]"},
      {"lenient dialect", "{ // note\n a: [1,], 'b': \"\\u41\" }\n", "{\"a\":[1],\"b\":\"A\"}"},
      {"escapes", "[\"\\u00e9\\/<\\n\"]\n", "[\"\\u00e9\\/\\u003c\\n\"]"},
      {"surrogate pair", "[\"\\ud83d\\ude00\"]\n", "[\"\\ud83d\\ude00\"]"},
      {"empty slots vanish", "[,,1]\n", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    JSON2Document doc;
    CRead r = Read(doc, c.pszText);
    ASSERT_TRUE(r.bOk) << r.sMsg;
    std::string sOut = Write(doc);
    EXPECT_EQ(sOut, c.pszCompact);
    EXPECT_EQ(JqCanonical(sOut), JqCanonical(c.pszCompact));
    // The pretty form means the same to jq.
    EXPECT_EQ(JqCanonical(Write(doc, enJsonPutPretty)), JqCanonical(sOut));
  }
}

TEST(JsonDocument, PrettyLayout) {
  JSON2Document doc;
  ASSERT_TRUE(Read(doc, "{\"a\":1,\"b\":[1,2],\"c\":{}}\n").bOk);
  EXPECT_EQ(
      Write(doc, enJsonPutPretty),
      "{\n    \"a\": 1,\n    \"b\": [\n        1,\n        2\n    ],\n    \"c\": {\n    }\n}");
  EXPECT_EQ(Write(doc, enJsonPutBareNames), "{a:1,b:[1,2],c:{}}");
  JSON2Document empty;
  ASSERT_TRUE(Read(empty, "[]\n").bOk);
  EXPECT_EQ(Write(empty, enJsonPutPretty), "[\n]");
}

TEST(JsonDocument, ReadingFailuresLeaveItEmpty) {
  struct {
    const char* pszLabel;
    std::string sText;
    const char* pszMsg;
  } cases[] = {
      {"double comma", "[1,,2]",
       "JSON syntax error: unexpected char '2'(32) at position 4, line 0"},
      {"number ends the data", "42", "GetChar: end of string"},
      {"word ends the data", "true", "GetChar: end of string"},
      {"nesting beyond the bound", std::string(300, '[') + std::string(300, ']') + "\n",
       "JSON read error: nesting too deep, at position 256, line 0"},
      {"nested objects beyond the bound",
       [] {
         std::string s;
         for (int i = 0; i < 300; i++) s += "{\"a\":";
         return s;
       }(),
       "JSON read error: nesting too deep, at position 1280, line 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    JSON2Document doc;
    ASSERT_TRUE(Read(doc, "{\"old\":1}\n").bOk);
    CRead r = Read(doc, c.sText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.sMsg, c.pszMsg);
    EXPECT_EQ(static_cast<CValue*>(doc.m_pRoot), nullptr);
  }
  // Followed by a line feed, a number is a whole document; bytes after the
  // value stay unread.
  JSON2Document doc;
  EXPECT_TRUE(Read(doc, "42\n").bOk);
  EXPECT_TRUE(Read(doc, "{\"a\":1} trailing").bOk);
}

TEST(JsonDocument, CheckOnlyGivesEmptyValues) {
  CStringT<char> sText("{\"a\":[1,{\"b\":2}],\"c\":\"x\"}");
  TavStrStream stream(sText);
  TavTermErr err;
  CStringT<char> sErr;
  stream.Open(true, err, sErr);
  JSON2Document doc;
  ASSERT_TRUE(doc.GetJson(stream, 0, true, err, sErr)) << Std(sErr);
  EXPECT_EQ(Write(doc), "{}");
}

TEST(JsonDocument, LiteralsAndNulls) {
  JSON2Document doc;
  ASSERT_TRUE(Read(doc, "[null,true,false,undefined,NaN]\n").bOk);
  CValue* pArr = doc.m_pRoot;
  EXPECT_TRUE(pArr->GetAt(0)->IsNull());
  EXPECT_TRUE(pArr->GetAt(1)->IsTrue());
  EXPECT_TRUE(pArr->GetAt(2)->IsFalse());
  EXPECT_EQ(Write(doc), "[null,true,false,undefined,NaN]");
  JSON2Document::CNull made;
  EXPECT_FALSE(made.IsNull());
  EXPECT_TRUE(made.IsUndefined());
  EXPECT_EQ(Write(&made), "null");
}

TEST(JsonDocument, EditingRemovingAndCloning) {
  JSON2Document::CArr arr;
  arr.SetAt(3, new JSON2Document::CNum(7));
  EXPECT_EQ(arr.GetCount(), 4);
  EXPECT_EQ(arr.GetAt(0), nullptr);
  EXPECT_EQ(Write(&arr), "[null,null,null,7]");

  JSON2Document doc;
  ASSERT_TRUE(Read(doc, "{\"a\":[1,2,3],\"o\":{\"k\":\"v\"}}\n").bOk);
  doc.m_pRoot->FindValueByPath("a[1]")->Remove();
  EXPECT_EQ(Write(doc), "{\"a\":[1,3],\"o\":{\"k\":\"v\"}}");
  doc.m_pRoot->RemoveValue("o.k");
  EXPECT_EQ(Write(doc), "{\"a\":[1,3],\"o\":{}}");

  CValue* pCopy = doc.m_pRoot->Clone();
  EXPECT_EQ(Write(pCopy), Write(doc));
  EXPECT_EQ(pCopy->GetParent(), nullptr);
  EXPECT_EQ(pCopy->FindValueByPath("a")->GetParent(), pCopy);
  EXPECT_EQ(pCopy->FindValueByPath("a[0]")->GetParent(), pCopy->FindValueByPath("a"));
  delete pCopy;

  JSON2Document other;
  other = doc;
  EXPECT_EQ(static_cast<CValue*>(doc.m_pRoot), nullptr);
  EXPECT_EQ(Write(other), "{\"a\":[1,3],\"o\":{}}");
}

TEST(JsonDocument, MisuseIsReportedAndChangesNothing) {
  zemo::test::CAssertCapture capture;
  JSON2Document::CNum num(5);
  num.SetAt(0, new JSON2Document::CNum(1));
  EXPECT_EQ(num.GetCount(), 0);
  JSON2Document::CObj obj;
  JSON2Document::CNum stranger(1);
  obj.RemoveChildNode(&stranger);
  EXPECT_EQ(capture.Levels(), (std::vector<int>{0, 0, 0}));
}

// The paths on {"a":{"b":[10,{"c":"x"}]}}.
TEST(JsonPaths, Lookups) {
  JSON2Document doc;
  ASSERT_TRUE(
      Read(doc, "{\"a\":{\"b\":[10,{\"c\":\"x\"}]},\"a.b\":\"dotted\",\"\":{\"x\":1}}\n").bOk);
  struct {
    const char* pszPath;
    const char* pszFound;  // written form; null: nothing
  } cases[] = {
      {"a.b[1].c", "\"x\""},       {"a.b[0]", "10"},        {"a.b[2]", nullptr},
      {"a.b[-1]", nullptr},        {"a.b.c", nullptr},      {"a[\"b\"]", "[10,{\"c\":\"x\"}]"},
      {"a['b'][1]['c']", "\"x\""}, {"a\\.b", "\"dotted\""}, {".x", "1"},
      {"a.b[1", nullptr},          {"zz", nullptr},         {"a/b", nullptr},
  };
  zemo::test::CAssertCapture capture;  // malformed steps are reported
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    const CValue* p = doc.m_pRoot->FindValueByPath(c.pszPath);
    if (c.pszFound == nullptr) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(Write(p), c.pszFound);
    }
  }
  EXPECT_EQ(doc.m_pRoot->FindValueByPath(""), static_cast<CValue*>(doc.m_pRoot));
}

TEST(JsonPaths, SettersCreateWhatThePathPassesThrough) {
  struct {
    const char* pszLabel;
    std::vector<const char*> paths;
    const char* pszStart;
    const char* pszResult;
  } cases[] = {
      {"nested objects", {"x.y.z", "x.y.w"}, "{}", "{\"x\":{\"y\":{\"z\":1,\"w\":2}}}"},
      {"array slots", {"list[2]"}, "{}", "{\"list\":[null,null,1]}"},
      {"object in an element", {"list[0].a", "list[0].b"}, "{}", "{\"list\":[{\"a\":1,\"b\":2}]}"},
      {"scalar in the way", {"x.y"}, "{\"x\":5}", "{\"x\":{\"y\":1}}"},
      {"replaced in place", {"a"}, "{\"a\":0,\"b\":0}", "{\"a\":1,\"b\":0}"},
      {"escaped bracket and slash", {"x\\[1\\]\\/y"}, "{}", "{\"x[1]\\/y\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    JSON2Document doc;
    ASSERT_TRUE(Read(doc, std::string(c.pszStart) + "\n").bOk);
    int n = 1;
    for (const char* pszPath : c.paths) doc.m_pRoot->SetInt(pszPath, n++);
    EXPECT_EQ(Write(doc), c.pszResult);
  }
}

TEST(JsonPaths, TypedAndLenientGetters) {
  JSON2Document doc;
  ASSERT_TRUE(Read(doc,
                   "{\"s\":\"42\",\"f\":\"3.5\",\"t\":true,\"d\":2.9,\"n\":null,\"i\":7,"
                   "\"big\":12345678901,\"p\":\"0.1\"}\n")
                  .bOk);
  const CValue* p = doc.m_pRoot;
  int n = -1;
  EXPECT_TRUE(p->GetValue("s", n));
  EXPECT_EQ(n, 42);
  EXPECT_TRUE(p->GetValue("t", n));
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(p->GetValue("d", n));
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(p->GetValue("n", n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(p->GetValue("f", n));
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(p->GetValue("big", n));  // beyond an int: no conversion
  double d = 0;
  EXPECT_TRUE(p->GetValue("f", d));
  EXPECT_EQ(d, 3.5);
  // A string is read in double precision, not through a 32-bit float.
  EXPECT_TRUE(p->GetValue("p", d));
  EXPECT_EQ(d, 0.1);
  CStringT<char> s;
  EXPECT_FALSE(p->GetStr("i", s));
  EXPECT_TRUE(p->GetValue("i", s));
  EXPECT_EQ(Std(s), "7");
  long long ll = 0;
  EXPECT_TRUE(p->GetInt("big", ll));
  EXPECT_EQ(ll, 12345678901LL);
  CTime t;
  EXPECT_TRUE(p->GetValue("big", t));
  EXPECT_EQ(t.GetTime(), 12345678901LL);

  JSON2Document made;
  ASSERT_TRUE(Read(made, "{}\n").bOk);
  made.m_pRoot->SetBool("flag", true);
  made.m_pRoot->SetNull("none");
  bool b = false;
  EXPECT_TRUE(made.m_pRoot->GetBool("flag", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(made.m_pRoot->GetValue("none", n));  // a CNull converts to nothing
  EXPECT_EQ(Write(made), "{\"flag\":true,\"none\":null}");
}

TEST(JsonPaths, ContainersByPath) {
  JSON2Document doc;
  ASSERT_TRUE(Read(doc, "{\"o\":{\"a\":1,\"b\":2},\"l\":[1,2]}\n").bOk);
  CValue* pRoot = doc.m_pRoot;
  CValue* pObj = nullptr;
  ASSERT_TRUE(pRoot->GetObj("o", pObj, false));
  EXPECT_EQ(pRoot->GetNewObject("o"), pObj);
  EXPECT_EQ(Write(pObj), "{}");
  EXPECT_FALSE(pRoot->GetObj("x", pObj, false));
  ASSERT_TRUE(pRoot->GetObj("x.y", pObj, true));
  EXPECT_NE(pRoot->GetNewArray("l"), nullptr);
  JSON2Document::CValueList* pList = nullptr;
  ASSERT_TRUE(pRoot->GetArrayElementsList("m", pList, true));
  EXPECT_EQ(Write(doc), "{\"o\":{},\"l\":[],\"x\":{\"y\":{}},\"m\":[]}");
}

}  // namespace

namespace {

// Documents made on one thread and freed on another, by threads that end
// meanwhile: the nodes' memory moves between the threads' free lists and
// the shared one, and every document still reads back whole.
TEST(JsonDocumentNodes, MadeAndFreedOnDifferentThreads) {
  std::vector<std::unique_ptr<JSON2Document>> docs(8);
  std::vector<std::thread> makers;
  for (size_t i = 0; i < docs.size(); ++i) {
    makers.emplace_back([&docs, i] {
      TAV::CStringT<char> sText, sErr;
      sText.Format("{\"n\":%d,\"list\":[1,2,{\"deep\":\"x%d\"}],\"s\":\"text\"}",
                   static_cast<int>(i), static_cast<int>(i));
      docs[i] = std::make_unique<JSON2Document>();
      TavTermErr err;
      EXPECT_TRUE(docs[i]->GetJson(sText, err, sErr));
    });
  }
  for (auto& t : makers) t.join();
  std::thread freer([&docs] {
    for (size_t i = 0; i < docs.size(); i += 2) docs[i].reset();
  });
  freer.join();
  for (size_t i = 1; i < docs.size(); i += 2) {
    TAV::CStringT<char> sOut, sErr, sExpected;
    TavTermErr err;
    ASSERT_TRUE(docs[i]->PutJson(sOut, 0, err, sErr));
    sExpected.Format("{\"n\":%d,\"list\":[1,2,{\"deep\":\"x%d\"}],\"s\":\"text\"}",
                     static_cast<int>(i), static_cast<int>(i));
    EXPECT_STREQ(sOut, sExpected);
  }
  // A new document on this thread takes memory back from the ended ones.
  JSON2Document again;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_TRUE(again.GetJson("[{\"a\":1},{\"b\":2}]", err, sErr));
}

}  // namespace
