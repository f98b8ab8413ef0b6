// Tests of the JSON record frame with a small record type: reading with
// skipping, check only, lists and nesting; writing compact and pretty, the
// pretty text judged by jq.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "portable/formats/tav-json-record.h"
#include "portable/formats/tests/json-oracle.h"

namespace {

using TAV::CStringT;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

// A record with a string, a number, a flag, a nested record and a list.
class CItem : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bCheckOnly, TavTermErr& err,
               CStringT<char>& sErr) override {
    m_sName.Empty();
    m_nCount = 0;
    m_bOn = false;
    m_pChild.reset();
    m_items.clear();
    return TavJsonReadObjectMembers(
        s, nLevel, bCheckOnly,
        [&](const CStringT<char>& sName, unsigned char ch, bool& bRead) {
          bRead = true;
          if (sName == "name" && TavJsonStartsString(ch)) {
            return GetJsonQuotedStringValue(s, false, m_sName, err, sErr);
          }
          if (sName == "count" && TavJsonStartsNumber(ch)) {
            return GetJsonInt32Value(s, false, m_nCount, err, sErr);
          }
          if (sName == "on" && TavJsonStartsBool(ch))
            return GetJsonBoolValue(s, false, m_bOn, err, sErr);
          if (sName == "child" && ch == '{') {
            m_pChild = std::make_unique<CItem>();
            return m_pChild->GetJson(s, nLevel + 1, false, err, sErr);
          }
          if (sName == "items" && ch == '[') {
            return TavJsonReadObjectList(
                s, nLevel,
                [&] {
                  m_items.emplace_back(std::make_unique<CItem>());
                  return m_items.back()->GetJson(s, nLevel + 2, false, err, sErr);
                },
                err, sErr);
          }
          bRead = false;
          return true;
        },
        err, sErr);
  }
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               CStringT<char>& sErr) const override {
    CTavJsonObjectWriter w(s, nLevel, nFlags, err, sErr);
    if (!w.Begin()) return false;
    if ((bDefaults || !m_sName.IsEmpty()) &&
        !(w.Member("name") &&
          PutJsonQuotedStringValue(s, m_sName, m_sName.GetLength(), '"', nFlags, err, sErr))) {
      return false;
    }
    if ((bDefaults || m_nCount != 0) &&
        !(w.Member("count") && PutJsonInt32Value(s, m_nCount, err, sErr))) {
      return false;
    }
    if ((bDefaults || m_bOn) && !(w.Member("on") && PutJsonBoolValue(s, m_bOn, err, sErr))) {
      return false;
    }
    if (m_pChild &&
        !(w.Member("child") && m_pChild->PutJson(s, nLevel + 1, bDefaults, nFlags, err, sErr))) {
      return false;
    }
    if (!m_items.empty() || bDefaults) {
      if (!w.Member("items") || !w.BeginList()) return false;
      for (size_t i = 0; i < m_items.size(); i++) {
        if (!w.ListElement(i == 0) ||
            !m_items[i]->PutJson(s, nLevel + 2, bDefaults, nFlags, err, sErr)) {
          return false;
        }
      }
      if (!w.EndList(m_items.empty())) return false;
    }
    return w.End();
  }

  CStringT<char> m_sName;
  int32_t m_nCount = 0;
  bool m_bOn = false;
  std::unique_ptr<CItem> m_pChild;
  std::vector<std::unique_ptr<CItem>> m_items;
};

struct CResult {
  bool bOk;
  std::string sMsg;
};

CResult Read(CItem& item, const std::string& sText, bool bCheckOnly = false) {
  CStringT<char> sData(sText.c_str());
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sErr;
  stream.Open(true, err, sErr);
  bool bOk = item.GetJson(stream, 0, bCheckOnly, err, sErr);
  return {bOk, Std(sErr)};
}

std::string Write(const IJsonSerializable& r, bool bDefaults, unsigned int nFlags) {
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sErr;
  stream.Open(false, err, sErr);
  EXPECT_TRUE(r.PutJson(stream, 0, bDefaults, nFlags, err, sErr));
  return Std(sOut);
}

TEST(JsonRecords, ReadingSkipsWhatItDoesNotTake) {
  struct {
    const char* pszLabel;
    const char* pszText;
    bool bCheckOnly;
    const char* pszWritten;  // compact, without defaults
  } cases[] = {
      {"empty", " // c\n {}", false, "{}"},
      {"unknown keys", "{x: 1, y: [1, {z: 2}]}", false, "{}"},
      {"wrong kinds skipped", "{name: 5, count: 'x', on: 1}", false, "{}"},
      {"fields", "{'name': 'a', count: 3, on: true, extra: null}", false,
       "{\"name\":\"a\",\"count\":3,\"on\":true}"},
      {"later wins", "{count: 1, count: 2}", false, "{\"count\":2}"},
      {"nested and list", "{child: {name: 'c'}, items: [{count: 1}, 7, 'x', {count: 2},]}", false,
       "{\"child\":{\"name\":\"c\"},\"items\":[{\"count\":1},{\"count\":2}]}"},
      {"check only", "{name: 'a', child: {count: 1}}", true, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CItem item;
    item.m_nCount = 99;  // reset by the read
    CResult r = Read(item, c.pszText, c.bCheckOnly);
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(Write(item, false, 0), c.pszWritten);
  }
  for (const char* pszBad : {"[1]", "'text'", "{count: 1,"}) {
    SCOPED_TRACE(pszBad);
    CItem item;
    EXPECT_FALSE(Read(item, pszBad).bOk);
  }
}

TEST(JsonRecords, WritingCompactAndPretty) {
  CItem empty;
  EXPECT_EQ(Write(empty, false, enJsonPutPretty), "{}");
  CItem item;
  ASSERT_TRUE(Read(item, "{name: 'a', child: {on: true}, items: [{count: 1}, {count: 2}]}").bOk);
  std::string sPretty = Write(item, false, enJsonPutPretty);
  EXPECT_EQ(sPretty,
            "{\n    \"name\": \"a\",\n    \"child\": {\n        \"on\": true\n    },\n"
            "    \"items\": [\n        {\n            \"count\": 1\n        },\n        {\n"
            "            \"count\": 2\n        }\n    ]\n}");
  EXPECT_EQ(zemo::test::JqCanonical(sPretty), zemo::test::JqCanonical(Write(item, false, 0)));
  EXPECT_EQ(Write(empty, true, 0), "{\"name\":\"\",\"count\":0,\"on\":false,\"items\":[]}");
  EXPECT_EQ(Write(item, false, enJsonPutBareNames),
            "{name:\"a\",child:{on:true},items:[{count:1},{count:2}]}");
}

}  // namespace
