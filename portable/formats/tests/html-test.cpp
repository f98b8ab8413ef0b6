// Tests of the markup scanning primitives: a caller's loop over the Part's
// constructs, recorded as a trace of events.

#include <gtest/gtest.h>

#include <string>

#include "portable/formats/tav-html.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;

std::string S(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

struct CScan {
  bool bOk;
  std::string sTrace;  // the events, each followed by ";"
  std::string sRest;   // what the stream still holds
  TavErrType eErr;
};

// The usual loop: tags with their attributes, end tags, text, CDATA,
// comments, until the end of the data.
CScan Scan(const std::string& sText, bool bEofIsEnd = true) {
  CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
  TavStrStream s(sData);
  TavTermErr err;
  CStringT<char> sErr;
  s.Open(true, err, sErr);
  CScan r{true, "", "", TavTErr_None};
  EnTavHtmlParserContext ctx = enHtmlNone;
  CStringT<char> sName, sValue;
  bool bEnd, bHas, bQuoted, bSelf;
  for (int nGuard = 0; nGuard < 100 && r.bOk; nGuard++) {
    r.bOk = GetHtmlEntity(s, false, bEofIsEnd, ctx, sName, bEnd, err, sErr);
    if (!r.bOk || ctx == enHtmlEOF) break;
    if (ctx == enHtmlTag && !bEnd) {
      r.sTrace += "<" + S(sName) + ";";
      do {
        r.bOk = GetHtmlAttrName(s, false, ctx, sName, bHas, bQuoted, bSelf, err, sErr);
        if (r.bOk && ctx == enHtmlAttr) {
          r.bOk = GetHtmlAttrValue(s, false, bHas, bQuoted, sValue, err, sErr);
          r.sTrace += "@" + S(sName) + (bHas ? "=" : "") + (bQuoted ? "q" : "") + S(sValue) + ";";
        }
      } while (r.bOk && ctx != enHtmlNone);
      if (r.bOk) r.sTrace += bSelf ? "/>;" : ">;";
    } else if (ctx == enHtmlTag) {
      r.sTrace += "</" + S(sName) + ";";
      r.bOk = SkipHtmlEndTag(s, ctx, err, sErr);
    } else if (ctx == enHtmlText) {
      r.sTrace += std::string(bEnd ? "T/" : "T") + "[";
      r.bOk = GetHtmlText(s, false, sValue, err, sErr);
      r.sTrace += S(sValue) + "];";
    } else if (ctx == enHtmlCDATA) {
      r.bOk = GetHtmlCDATA(s, false, sValue, err, sErr);
      r.sTrace += "C[" + S(sValue) + "];";
    } else if (ctx == enHtmlComment) {
      r.bOk = SkipHtmlComment(s, err, sErr);
      r.sTrace += "!;";
    }
  }
  r.eErr = err.m_eErr;
  unsigned char ch;
  while (s.GetChar(ch, err, sErr)) r.sRest += static_cast<char>(ch);
  return r;
}

TEST(HtmlScan, ConstructsInTheCallersLoop) {
  struct {
    const char* pszLabel;
    std::string sText;
    const char* pszTrace;
    bool bOk;
  } cases[] = {
      {"self-closing", "<br/>", "<br;/>;", true},
      {"attributes", "<img src=\"a b\" alt=x/>", "<img;@src=qa b;@alt=x;/>;", true},
      {"bare attribute", "<input disabled>", "<input;@disabled;>;", true},
      {"blanks around =", "<a href = 'u' >", "<a;@href=qu;>;", true},
      {"slash ends unquoted", "<a href=x/y>", "<a;@href=x;@y;>;", true},
      {"lone less-than", "x < y<b>", "T[x ];T[ y];<b;>;", true},
      {"end tag", "<p>t</p>", "<p;>;T[t];</p;", true},
      {"end tag with blank", "</ p>", "T/[ p>];", false},
      {"comment with double dash", "<!-- a -- b -->z<i>", "!;T[z];<i;>;", true},
      {"three dashes", "<!-- a --->z<i>", "!;T[z];<i;>;", true},
      {"cdata", "<![CDATA[x]y]]><i>", "C[x]y];<i;>;", true},
      {"cdata before <", "<![CDATA[x]]<i>", "C[x];<i;>;", true},
      {"lower-case cdata", "<![cdata[x]]>", "<![cdata[x]];>;", true},
      {"declaration", "<?xml version=\"1.0\"?><r/>", "<?xml;@version=q1.0;@?;>;<r;/>;", true},
      {"utf-8 passes", "<t a='\xC3\xA9'>\xE2\x82\xAC</t>", "<t;@a=q\xC3\xA9;>;T[\xE2\x82\xAC];</t;",
       true},
      {"empty", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CScan r = Scan(c.sText);
    EXPECT_EQ(r.bOk, c.bOk);
    EXPECT_EQ(r.sTrace, c.pszTrace);
  }
  CScan r = Scan("<![CDATA[x]]]>");
  EXPECT_EQ(r.sTrace, "C[x];T[]>];");
  EXPECT_FALSE(r.bOk);  // the text "]>" runs to the end of the data
}

TEST(HtmlScan, EndsOfData) {
  CScan r = Scan("", false);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.eErr, TavTErr_EndOfData);
  r = Scan("<");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.eErr, TavTErr_EndOfData);
  r = Scan("text");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sTrace, "T[text];");  // what was read stays in the text
  for (const char* psz : {"<a href='x", "<!-- x -", "<![CDATA[x]]", "<a", "</a"}) {
    SCOPED_TRACE(psz);
    EXPECT_FALSE(Scan(psz).bOk);
  }
}

TEST(HtmlScan, SkippingAndQuotedErrors) {
  CStringT<char> sData("<a x='1' y=2>text<![CDATA[c]]><!-- c --><b>");
  TavStrStream s(sData);
  TavTermErr err;
  CStringT<char> sErr, sName;
  s.Open(true, err, sErr);
  EnTavHtmlParserContext ctx = enHtmlNone;
  bool bEnd;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(GetHtmlEntity(s, true, true, ctx, sName, bEnd, err, sErr));
    ASSERT_TRUE(SkipHtmlEntity(s, ctx, err, sErr));
    EXPECT_EQ(ctx, enHtmlNone);
  }
  ASSERT_TRUE(GetHtmlEntity(s, false, true, ctx, sName, bEnd, err, sErr));
  EXPECT_EQ(S(sName), "b");

  zemo::test::CAssertCapture capture;
  CStringT<char> sText("x'");
  TavStrStream q(sText);
  q.Open(true, err, sErr);
  CStringT<char> sValue;
  EXPECT_FALSE(GetHtmlQuotedStr(q, false, sValue, err, sErr));
  EXPECT_EQ(S(sErr), "HTML: unexpected char 'x'(78) at pos 1");
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

TEST(HtmlScan, EncodeAndRanges) {
  EXPECT_EQ(S(TavHTMLEncode("<&\"'>x\x01\xC3\xA9")), "&lt;&amp;&quot;&apos;&gt;x\x01\xC3\xA9");
  EXPECT_EQ(S(TavHTMLEncode("")), "");
  TavHtmlTextRange range{10, 5};
  EXPECT_EQ(range.EndOffset(), 15);
  range.ShiftBeginning(2);
  EXPECT_EQ(range.m_nStart, 12);
  EXPECT_EQ(range.m_nLength, 3);
  EXPECT_EQ(range.EndOffset(), 15);
  range.ShiftEnd(-1);
  EXPECT_EQ(range.m_nLength, 2);
}

}  // namespace
