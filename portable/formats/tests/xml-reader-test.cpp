// Tests of the event-driven XML reader: events in document order, the
// element stack, entities; xmllint judges the text content of documents.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/formats/tav-html.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using TAV::CStringT;

std::string S(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

// Records every event; remembers where the handlers stood.
class CRecorder : public CExpatLikeXMLParser {
 public:
  void onStart(const CStringT<char>& sName, const TavXmlAttrMap& attrs) override {
    m_sTrace += "<" + S(sName);
    std::map<std::string, std::string> sorted;  // the map's own order is its hash order
    for (__POSITION* pos = attrs.GetStartPosition(); pos != nullptr;) {
      CStringT<char> k, v;
      attrs.GetNextAssoc(pos, k, v);
      sorted[S(k)] = S(v);
    }
    for (const auto& [k, v] : sorted) m_sTrace += " " + k + "=" + v;
    m_sTrace += ">";
    if (ElementIs("a/b")) m_sTrace += "{in a/b}";
  }
  void onEnd(const CStringT<char>& sName) override { m_sTrace += "</" + S(sName) + ">"; }
  void onCharData(const CStringT<char>& sText) override {
    m_sTrace += "[" + S(sText) + "]";
    m_sText += S(sText);
  }
  bool Run(const std::string& sDoc, TavTermErr& err, CStringT<char>& sErr,
           ICopyCallbacks* pCallbacks = nullptr) {
    CStringT<char> sData(sDoc.data(), static_cast<int>(sDoc.size()));
    TavStrStream s(sData);
    s.Open(true, err, sErr);
    return Parse(s, pCallbacks, err, sErr);
  }
  int OpenCount() const { return static_cast<int>(m_elements.GetCount()); }

  std::string m_sTrace;
  std::string m_sText;
};

TEST(XmlReader, EventsInDocumentOrder) {
  struct {
    const char* pszLabel;
    const char* pszDoc;
    const char* pszTrace;
  } cases[] = {
      {"declaration", "<?xml version=\"1.0\"?><a>x</a>", "<?xml ?= version=1.0><a>[x]</a>"},
      {"self-closing", "<a><b/></a>", "<a><b>{in a/b}</b></a>"},
      {"white space and trailing text", "<a> <b>t</b>\n</a> tail",
       "<a>[ ]<b>{in a/b}[t]</b>[\n]</a>"},
      {"entities", "<a>&amp;lt; &#65; &nbsp; &quot;&apos;&gt;</a>",
       "<a>[&lt; &#65; &nbsp; \"'>]</a>"},
      {"raw attribute", "<a v='a&amp;b' w=1 w=2 bare/>", "<a bare= v=a&amp;b w=2></a>"},
      {"cdata and comment", "<a><![CDATA[c]]><!-- n --></a>", "<a></a>"},
      {"stray less-than", "<a>x < y</a>", "<a>[x ][ y]</a>"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRecorder r;
    TavTermErr err;
    CStringT<char> sErr;
    EXPECT_TRUE(r.Run(c.pszDoc, err, sErr)) << S(sErr);
    EXPECT_EQ(r.m_sTrace, c.pszTrace);
    EXPECT_EQ(r.OpenCount(), 0);
  }
}

// An end tag that closes no open element was once passed to `onEnd`
// before it was refused, so a handler saw an element end that never
// started (or ended the wrong one). It is refused before any handler hears
// of it, and the elements stay open.
TEST(XmlReader, MismatchedEndTagsReachNoHandler) {
  struct {
    const char* pszLabel;
    const char* pszDoc;
    const char* pszTrace;
    const char* pszErr;
    int nOpen;
  } cases[] = {
      {"mismatched", "<a><b></a>", "<a><b>{in a/b}",
       "XML: end tag 'a' does not match the open element", 2},
      {"stray", "</x>", "", "XML: end tag 'x' does not match the open element", 0},
      {"stray after the root", "<a></a></a>", "<a></a>",
       "XML: end tag 'a' does not match the open element", 0},
      {"after text", "<a>t</b>", "<a>[t]", "XML: end tag 'b' does not match the open element", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRecorder r;
    TavTermErr err;
    CStringT<char> sErr;
    EXPECT_FALSE(r.Run(c.pszDoc, err, sErr));
    EXPECT_EQ(r.m_sTrace, c.pszTrace);
    EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    EXPECT_EQ(S(sErr), c.pszErr);
    EXPECT_EQ(r.OpenCount(), c.nOpen);
  }
  // Case is ignored in the match.
  CRecorder r;
  TavTermErr err;
  CStringT<char> sErr;
  EXPECT_TRUE(r.Run("<A></a>", err, sErr)) << S(sErr);
  EXPECT_EQ(r.m_sTrace, "<A></a>");
}

TEST(XmlReader, OpenElementsAndStops) {
  TavTermErr err;
  CStringT<char> sErr;
  CRecorder open;
  EXPECT_TRUE(open.Run("<a><b>", err, sErr));
  EXPECT_EQ(open.OpenCount(), 2);
  EXPECT_TRUE(open.ElementIs("b"));
  EXPECT_TRUE(open.ElementIs("A/B"));
  EXPECT_TRUE(open.ElementIs("/a//b/"));
  EXPECT_FALSE(open.ElementIs("c/b"));
  EXPECT_FALSE(open.ElementIs("x/a/b"));
  EXPECT_FALSE(open.ElementIs(""));
  EXPECT_TRUE(CRecorder().ElementIs(""));

  ICopyCallbacks callbacks;
  callbacks.InitCallbacks();
  callbacks.cbSetStop(false, "enough");
  CRecorder stopped;
  EXPECT_FALSE(stopped.Run("<a/>", err, sErr, &callbacks));
  EXPECT_EQ(err.m_eErr, TavTErr_UserStop);
  EXPECT_EQ(stopped.m_sTrace, "");
}

// The text content of each document, as xmllint reads it.
TEST(XmlReader, TextContentAgreesWithXmllint) {
  const char* docs[] = {
      "<?xml version=\"1.0\"?><r a=\"1\">x &amp;lt; y<b>t&quot;</b> z</r>",
      "<root>\n  <item id='1'>one &amp; two</item>\n  <item id='2'>&lt;three&gt;</item>\n</root>",
      "<a><b><c>deep</c></b>text &apos;q&apos;<d/>end</a>",
  };
  zemo::test::CTempDir dir;
  for (const char* pszDoc : docs) {
    SCOPED_TRACE(pszDoc);
    dir.Write("doc.xml", pszDoc);
    ASSERT_TRUE(zemo::test::RunToEnd({"xmllint", "--xpath", "string(/*)", dir.File("doc.xml")},
                                     dir.File("out.txt")));
    std::string sOracle = dir.Read("out.txt");
    if (!sOracle.empty() && sOracle.back() == '\n') sOracle.pop_back();
    CRecorder r;
    TavTermErr err;
    CStringT<char> sErr;
    ASSERT_TRUE(r.Run(pszDoc, err, sErr)) << S(sErr);
    EXPECT_EQ(r.m_sText, sOracle);
  }
}

}  // namespace
