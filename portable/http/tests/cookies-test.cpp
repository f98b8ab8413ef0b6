// Tests of cookie parsing, merging, sending, header forwarding and the
// Tic form of the jar.
#include <gtest/gtest.h>

#include "portable/http/tav-cookies.h"
#include "portable/http/tav-http-txn.h"
#include "portable/streams/tav-stream.h"

using Str = TAV::CStringT<char>;

namespace {

// "name=value/path/domain;" for each cookie, sorted by name.
Str Dump(const CTavHttpCookies& jar) {
  // The jar's own order is not fixed, so the texts pass through a tree keyed by name; without it
  // the literal strings in the tests could not be compared.
  TAV::CRBTree<Str, Str> sorted;
  // GetNext returns the current entry and moves pos on, so the loop has no step of its own.
  for (__POSITION* pos = jar.m_map.GetStartPosition(); pos != nullptr;) {
    const CTavHttpCookie& c = jar.m_map.GetNext(pos)->m_value;
    sorted.RBInsert(c.m_sNameA,
                    c.m_sNameA + "=" + c.m_sValueA + "/" + c.m_sPathA + "/" + c.m_sDomainA + ";");
  }
  Str s;
  for (__POSITION* pos = sorted.GetHeadPosition(); pos != nullptr;)
    s += sorted.GetNext(pos)->m_value;
  return s;
}

// Builds a jar the way a response does: one Set-Cookie entry per value, parsed with the request
// flag false. The domain found by the parser goes out through pDomain only when the caller passes
// one.
CTavHttpCookies ParseResponse(std::initializer_list<const char*> values, Str* pDomain = nullptr) {
  CTavHttpHeaders headers;
  for (const char* v : values) headers.InsertEntry("set-cookie", CTavHttpHeader("Set-Cookie", v));
  CTavHttpCookies jar;
  Str sDomain;
  TavParseCookies(headers, false, jar, sDomain);
  if (pDomain != nullptr) *pDomain = sDomain;
  return jar;
}

// Walks each text with one position and one end flag carried from call to call. In "a=b; c" the
// blank after the semicolon is dropped, while "x y ;z" keeps the blank before its semicolon as
// part of the token "x y ".
TEST(CookieTokenTest, Tokens) {
  struct Case {
    const char* text;
    bool stopAtEquals;
    std::vector<const char*> tokens;
  } cases[] = {
      {"a=b; c", true, {"a", "=", "b", ";", "c"}},
      {"a=b; c", false, {"a=b", ";", "c"}},
      {"  \t", true, {}},
      {"x y ;z", true, {"x y ", ";", "z"}},
  };
  for (const Case& c : cases) {
    int nPos = 0;
    bool bEnd = false;
    for (const char* expected : c.tokens) {
      EXPECT_EQ(QzGetCookieTokenA(c.text, c.stopAtEquals, nPos, bEnd), expected) << c.text;
      // The flag stays false even for the last token; reaching the end of the text is reported by
      // the next call.
      EXPECT_FALSE(bEnd);
    }
    EXPECT_EQ(QzGetCookieTokenA(c.text, c.stopAtEquals, nPos, bEnd), "") << c.text;
    EXPECT_TRUE(bEnd) << c.text;
  }
}

// An attribute without an equals sign stops the parse of that value, so "id=7; Secure; Path=/x"
// yields id with no path. "id=" at the end of the text gives no cookie, but "id=;" gives one with
// an empty value.
TEST(CookieParseTest, ResponseSide) {
  struct Case {
    const char* label;
    std::vector<const char*> values;
    const char* jar;
    const char* domain;
  } cases[] = {
      {"two cookies", {"a=1; b=2"}, "a=1//;b=2//;", ""},
      {"path and domain",
       {"id=7; Path=/x; Domain=.Example.COM."},
       "id=7//x/example.com;",
       "example.com"},
      {"attribute without = ends", {"id=7; Secure; Path=/x"}, "id=7//;", ""},
      {"nothing after =", {"id="}, "", ""},
      {"empty value before ;", {"id=; b=2"}, "b=2//;id=//;", ""},
      {"ignored attributes", {"s=1; Max-Age=5; HttpOnly=1; expires=Wed"}, "s=1//;", ""},
      {"later header wins, case matters", {"k=1", "k=2; K=3"}, "K=3//;k=2//;", ""},
      {"domain before a cookie", {"domain=a.b; x=1"}, "x=1//;", "a.b"},
  };
  for (const Case& c : cases) {
    CTavHttpHeaders headers;
    // This setter keeps repeated names as separate entries, which the case with two Set-Cookie
    // headers depends on.
    for (const char* v : c.values) headers.SetOutHeaderNU("Set-Cookie", v);
    CTavHttpCookies jar;
    Str sDomain;
    TavParseCookies(headers, false, jar, sDomain);
    EXPECT_EQ(Dump(jar), c.jar) << c.label;
    EXPECT_EQ(sDomain, c.domain) << c.label;
  }
}

// On the request side there are no attributes: "path=/p" becomes a cookie named path, and the
// Set-Cookie header is ignored.
TEST(CookieParseTest, RequestSideReadsOnlyCookieHeaders) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("Cookie", "a=1; path=/p");
  headers.SetOutHeader("Set-Cookie", "z=9");
  CTavHttpCookies jar;
  Str sDomain;
  TavParseCookies(headers, true, jar, sDomain);
  EXPECT_EQ(Dump(jar), "a=1//;path=/p//;");
}

TEST(CookieMergeTest, ChangedOnlyWhenAValueDiffers) {
  struct Case {
    const char* label;
    const char* newValue;
    bool changed;
  } cases[] = {{"same value", "1", false}, {"new value", "2", true}};
  for (const Case& c : cases) {
    CTavHttpCookies jar = ParseResponse({"a=1"});
    // The temporary string lives until the end of the full expression, so the raw pointer stays
    // valid while ParseResponse runs.
    CTavHttpCookies other = ParseResponse({(Str("a=") + c.newValue + "; path=/q").GetRawString()});
    // The jar has no "b", so the merge adds one. In the "same value" case the change flag must
    // still be false: a new cookie alone does not count as a change.
    other.m_map["b"].m_sValueA = "new cookie";
    // Starts as the opposite of the expected result, so a merge that never writes the flag fails
    // the test.
    bool bChanged = !c.changed;
    TavAddCookies(jar, other, bChanged);
    EXPECT_EQ(bChanged, c.changed) << c.label;
    // The path is taken over even when the value is equal and no change is reported.
    EXPECT_EQ(jar.m_map["a"].m_sPathA, "/q") << c.label;
    EXPECT_EQ(jar.m_map.GetCount(), 2u);
  }
}

TEST(CookieSendTest, OnlyCookiesOfTheHostAreSent) {
  CTavHttpCookies jar;
  bool bChanged = false;
  CTavHttpCookies first = ParseResponse({"a=1; b=2"});
  // A cookie without a domain gets the host it came from, in lower case: "Api.Example.com" is
  // stored as api.example.com.
  TavAdoptResponseCookies(jar, first, "Api.Example.com", bChanged);
  // A domain that does not cover the answering host keeps the cookie out of the jar, whereas the
  // parent domain example.com below is accepted.
  CTavHttpCookies planted = ParseResponse({"evil=1; domain=bank.com"});
  TavAdoptResponseCookies(jar, planted, "api.example.com", bChanged);
  CTavHttpCookies parent = ParseResponse({"p=3; domain=example.com"});
  TavAdoptResponseCookies(jar, parent, "api.example.com", bChanged);
  EXPECT_EQ(Dump(jar), "a=1//api.example.com;b=2//api.example.com;p=3//example.com;");

  // The host xapi.example.com ends with the text "api.example.com" yet receives only p=3, so a
  // plain suffix comparison would not do. The cookie of example.com reaches its subdomains.
  struct Case {
    const char* host;
    std::vector<const char*> sent;
  } cases[] = {
      {"api.example.com", {"a=1", "b=2", "p=3"}},
      {"www.example.com", {"p=3"}},
      {"other.org", {}},
      {"bank.com", {}},
      {"xapi.example.com", {"p=3"}},
  };
  for (const Case& c : cases) {
    CTavHttpHeaders headers;
    headers.SetOutHeader("Cookie", "pre=0");
    TavAddCookiesToRequestHeader(jar, headers, c.host);
    Str sSent;
    int nEntries = 0;
    for (__POSITION* pos = headers.GetHeadPosition(); pos != nullptr; nEntries++) {
      const CTavHttpHeaders::CPair* pPair = headers.GetNext(pos);
      // The new Cookie entry is expected at the head, with "pre=0" kept behind it. When nothing
      // matches, no entry is added and the count stays 1.
      if (nEntries == 0 && !c.sent.empty()) sSent = pPair->m_value.m_sValueA;
    }
    EXPECT_EQ(nEntries, c.sent.empty() ? 1 : 2) << c.host;
    for (const char* pair : c.sent) EXPECT_GE(sSent.Find(pair), 0) << c.host << " " << pair;
    if (c.sent.size() == 3) {
      // Three pairs of 3 characters and two separators of 2 make 9 + 4 = 13, which shows that
      // nothing else is in the value.
      EXPECT_EQ(sSent.GetLength(), 13) << "pairs joined by \"; \"";
    }
  }
}

// Pairs go straight behind the text already in the string, in the map's order, hence the two
// accepted results. An empty jar leaves the string as it was.
TEST(CookieGlueTest, AppendsPairs) {
  CTavHttpCookies jar = ParseResponse({"a=1; b=2"});
  Str s("x ");
  TavGlueCookiesTogether(jar, s);
  EXPECT_TRUE(s == "x a=1; b=2" || s == "x b=2; a=1") << s.GetRawString();
  Str sEmpty("keep");
  TavGlueCookiesTogether(CTavHttpCookies(), sEmpty);
  EXPECT_EQ(sEmpty, "keep");
}

TEST(CookieForwardTest, DropsExpectKeepsRepeats) {
  CTavHttpHeaders source;
  source.SetOutHeaderNU("Via", "1");
  source.SetOutHeaderNU("Via", "2");
  source.SetOutHeaderNU("EXPECT", "100-continue");
  source.SetOutHeaderNU("Host", "h");
  CTavHttpHeaders target;
  target.SetOutHeader("Stale", "x");
  // The target is emptied before the copy, so "Stale" disappears. Of the four source entries
  // EXPECT is dropped whatever its case, and both Via entries remain: 3.
  TavCopyHeadersForwardFromMapToMap(source, target);
  EXPECT_EQ(target.GetCount(), 3u);
  EXPECT_EQ(target.GetInHeader("expect"), "");
  EXPECT_EQ(target.GetInHeader("stale"), "");
  EXPECT_EQ(target.GetInHeader("host"), "h");
}

class CookieTicTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because a function that returns a value cannot contain
  // googletest's ASSERT macros.
  Str Write(const CTavHttpCookies& jar) {
    Str s;
    TavStrStream stream(s);
    EXPECT_TRUE(stream.Open(false, err, sErr));
    EXPECT_TRUE(jar.PutTic(stream, err, sErr)) << sErr.GetRawString();
    return s;
  }
  bool Read(Str s, CTavHttpCookies& jar) {
    TavStrStream stream(s);
    EXPECT_TRUE(stream.Open(true, err, sErr));
    return jar.GetTic(stream, err, sErr);
  }
  TavTermErr err;
  Str sErr;
};

// A field is a tag, the length of the text and the text itself, closed by a bar: "n:1:a|". Empty
// fields are written too, as "p:0:|".
TEST_F(CookieTicTest, WritesTheExactForm) {
  EXPECT_EQ(Write(CTavHttpCookies()), "[m()]");
  CTavHttpCookies jar;
  jar.m_map["a"].m_sNameA = "a";
  jar.m_map["a"].m_sValueA = "b";
  EXPECT_EQ(Write(jar), "[m(\n[n:1:a|p:0:|m:1:b|d:0:|])]");
}

TEST_F(CookieTicTest, ReadsBack) {
  CTavHttpCookies jar = ParseResponse({"a=1; path=/p; domain=x.org", "b=2"});
  CTavHttpCookies back;
  // This entry must be gone afterwards: reading replaces the jar instead of merging into it.
  back.m_map["stale"].m_sValueA = "gone after the read";
  ASSERT_TRUE(Read(Write(jar), back)) << sErr.GetRawString();
  EXPECT_EQ(Dump(back), Dump(jar));
}

// The tags x and q are unknown, one beside the map and one inside a record; their lengths let the
// reader step over them. Of the two records named "a" the later one stands.
TEST_F(CookieTicTest, SkipsUnknownTagsAndKeepsLaterDuplicate) {
  CTavHttpCookies jar;
  ASSERT_TRUE(Read("[x:2:zz|m(\n[n:1:a|q:1:?|m:1:1|]\n[n:1:a|m:1:2|])]", jar))
      << sErr.GetRawString();
  EXPECT_EQ(Dump(jar), "a=2//;");
}

// Covers empty text, a missing opening bracket, and input cut off inside the list and inside a
// record.
TEST_F(CookieTicTest, MalformedFails) {
  for (const char* text : {"", "m()]", "[m(", "[m([n:1:a|"}) {
    CTavHttpCookies jar;
    EXPECT_FALSE(Read(text, jar)) << text;
  }
}

}  // namespace
