// Markup parser: the accepted syntax and every failure, as one table of
// inputs and the dump or message they give; fragments; entity decoding.
#include <gtest/gtest.h>

#include "dom-test-base.h"

namespace {

// Feeds short pieces of markup to the parser and checks the tree they build or the message they
// fail with. The table folds both outcomes into one string, so a row needs no separate flag for
// success. The later tests call ParseHTML and ParseFragment directly, because they check what one
// dump of a fresh parse cannot show: the error kind, where a fragment's nodes land, and what a
// failed insert leaves behind. Entity decoding is also tested alone on plain strings, where its
// results differ from those of the full parser.
struct ParseCase {
  const char* pszLabel;
  const char* pszInput;
  const char* pszExpected;  // the dump, or "error: " and the message
};

// Matches are exact, so indentation, attribute order and the line number all count. The dump
// writes an end tag even for elements that close themselves, and escapes attribute values but not
// text: "&#65;" kept in an attribute prints as "&amp;#65;", while a decoded ">" in text prints
// bare. Blanks at the edges of a text run are dropped, which is why "one " and " two" around a
// comment give "onetwo". An expected string is split after "\xA0" when a letter such as b or c
// follows, since C++ would read that letter as another hex digit.
const ParseCase kParseCases[] = {
    {"empty input keeps tag 0", "", "<>\n</>\n"},
    {"doctype then html", "<!doctype html>\n<html><body></body></html>",
     "<html>\n  <body>\n  </body>\n</html>\n"},
    {"br closes itself", "<div><br></div>", "<div>\n  <br>\n  </br>\n</div>\n"},
    {"br with slash", "<div><br/></div>", "<div>\n  <br>\n  </br>\n</div>\n"},
    {"end tag of br", "<div><br></br></div>", "error: expected </div>, got </br> (line 1)"},
    {"div ended by slash", "<div><div/></div>", "<div>\n  <div>\n  </div>\n</div>\n"},
    {"input is self-closing", "<div>\n<input type=\"text\">\n</div>",
     "<div>\n  <input type=\"text\">\n  </input>\n</div>\n"},
    {"duplicate id names its line", "<div>\n<p id=\"a\"></p>\n<p id=\"a\"></p></div>",
     "error: duplicate element ID in document 'a' (line 3)"},
    {"text around a comment joins", "<p>one <!-- c --> two</p>", "<p>\n  onetwo\n</p>\n"},
    {"blank text under table", "<table> \n </table>", "<table>\n</table>\n"},
    {"text under table", "<table>x</table>", "error: stray text 'x' under <table> (line 1)"},
    {"text under u", "<u>x</u>", "error: stray text 'x' under <u> (line 1)"},
    {"stray text is cut at 40",
     "<select>0123456789012345678901234567890123456789XYZ</select>",
     "error: stray text '0123456789012345678901234567890123456789' under <select> (line 1)"},
    {"entities and character references decoded once",
     "<p>&amp;lt; &nbsp;x &#65; &quot;&apos;&gt;</p>", "<p>\n  &lt;  x A \"'>\n</p>\n"},
    // What users read: "&#160;" was shown as written.
    {"character references in text", "<p>a&#160;b&#xA0;c&#X41;&amp;#65;</p>",
     "<p>\n  a\xC2\xA0" "b\xC2\xA0" "cA&#65;\n</p>\n"},
    {"references to no character stay", "<p>&#0;&#xD800;&#x110000;&#;&#x;&#65</p>",
     "<p>\n  &#0;&#xD800;&#x110000;&#;&#x;&#65\n</p>\n"},
    {"four-byte character", "<p>&#x1F600;</p>", "<p>\n  \xF0\x9F\x98\x80\n</p>\n"},
    {"attribute values keep references", "<div name=\"&#65;\"></div>",
     "<div name=\"&amp;#65;\">\n</div>\n"},
    {"quoted and unquoted values", "<div value=\"a>b'c\" name=x/>",
     "<div name=\"x\" value=\"a&gt;b'c\">\n</div>\n"},
    {"attributes by ascending id", "<div class=\"c\" id=\"i\"></div>",
     "<div id=\"i\" class=\"c\">\n</div>\n"},
    {"value without equals is empty", "<div readonly></div>", "<div readonly=\"\">\n</div>\n"},
    {"capital tag name", "<DIV></DIV>", "error: unsupported tag 'DIV' (line 1)"},
    {"list view tag without blanks", "<div><tav-listview></tav-listview></div>",
     "error: unsupported tag 'tav-listview' (line 1)"},
    {"xml declaration", "<?xml version=\"1.0\"?><div></div>",
     "error: unsupported tag '?xml' (line 1)"},
    {"unknown attribute", "<div>\n<p foo=\"1\"></p></div>",
     "error: unsupported attribute 'foo' in <p> (line 2)"},
    {"capital attribute name", "<div ID=\"1\"></div>",
     "error: unsupported attribute 'ID' in <div> (line 1)"},
    {"open elements at the end", "<div><p>open", "<div>\n  <p>\n    open\n  </p>\n</div>\n"},
    {"end tag mismatch", "<div><p>x</div>", "error: expected </p>, got </div> (line 1)"},
    {"stray closing after the root", "<div></div></div>", "error: stray closing <div> (line 1)"},
    {"text after the root is dropped", "<div></div>tail", "<div>\n</div>\n"},
    {"start tag after the root", "<div></div>\n<p></p>",
     "error: The current element was expected to be a composite (line 2)"},
    {"style block is raw", "<div><style>p { color: red } <b></style><p>x</p></div>",
     "<div>\n  <style>\n  </style>\n  <p>\n    x\n  </p>\n</div>\n"},
    {"style ended by slash reads content", "<div><style/>.a{}</style></div>",
     "<div>\n  <style>\n  </style>\n</div>\n"},
    {"input ends in style", "<div><style>a{}",
     "error: unexpected error reading style contents: GetChar: end of string (line 1)"},
    {"input ends in const", "<div>\n<const name=\"x\">abc",
     "error: unexpected error reading const contents: GetChar: end of string (line 2)"},
    {"cdata kept raw", "<div><![CDATA[a]b{tav-html-csbk}c &amp;]]></div>",
     "<div>\n  a]b]c &amp;\n</div>\n"},
    {"lone less-than is dropped", "<div>a < b</div>", "<div>\n  ab\n</div>\n"},
    {"input ends in a tag", "<div value=\"x", "error: GetChar: end of string (line 1)"},
    {"input ends in a comment", "<div><!-- x", "error: GetChar: end of string (line 1)"},
    {"line of the failure", "<div>\n\n<x></x></div>", "error: unsupported tag 'x' (line 3)"},
};

TEST(HtmlParser, Table) {
  for (const ParseCase& c : kParseCases) {
    // A new document for each row keeps ids and children of one row out of the next; the rows
    // reuse ids such as "i" and "a" freely.
    TestDocument doc;
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the label
    // tells which one failed.
    EXPECT_STREQ(ParseToDump(c.pszInput, doc), c.pszExpected) << c.pszLabel;
  }
}

// The parser, err and sErr are used for both parses, so the checks on the first must stay ahead of
// the second, which overwrites them.
TEST(HtmlParser, FailureSetsKindAndNullRootFailsPlainly) {
  TAV::CStringT<char> sText("<div></div>");
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TestParser parser;
  TavHtmlTextRange range;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  // A null root is refused before any markup counts: the message has no "(line n)" ending and the
  // error kind stays at none, unlike a failure in the markup itself.
  EXPECT_FALSE(parser.ParseHTML(*pStream, nullptr, range, err, sErr));
  EXPECT_STREQ(sErr, "NULL root");
  EXPECT_EQ(err, TavTErr_None);

  TestDocument doc;
  TAV::CStringT<char> sBad("<div><x>");
  TAV::CTavAutoPtr<TavStream> pBad;
  TavOpenStrRead(sBad, pBad);
  EXPECT_FALSE(parser.ParseHTML(*pBad, &doc, range, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
}

// A helper element is stepped over once when its child closes.
TEST(HtmlParser, ClosingStepsOverOneHelperLevel) {
  TestDocument doc;
  // Nothing has been parsed into this document, so its root tag is set by hand.
  doc.SetTag(htDiv);
  TestElement* pHelper = TestDocument::CreateElement(htSpan);
  doc.AppendChildElement(pHelper);
  // The mark must be set before parsing. On </p> the parser would return to the span, but as a
  // helper it is passed over and the div becomes current; </b> then returns to the div, which is
  // no helper, and stops there. The dump shows the mark as src="parser".
  pHelper->MarkAsHelperElement();
  TAV::CStringT<char> sText("<p>x</p><b>y</b>");
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TestParser parser;
  TavHtmlTextRange range;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  // With no before-element, new nodes go to the end of their parent's children.
  ASSERT_TRUE(parser.ParseFragment(*pStream, pHelper, nullptr, range, err, sErr)) << sErr;
  // After </p> the parser is back at the document, so <b> is its child.
  EXPECT_STREQ(DumpOf(doc),
               "<div>\n  <span src=\"parser\">\n    <p>\n      x\n    </p>\n  </span>\n"
               "  <b>\n    y\n  </b>\n</div>\n");
}

TEST(HtmlParser, FragmentInsertsFirstNodeBefore) {
  TestDocument doc;
  // Asserted because the lookup of "last" and the insert position below depend on this starting
  // tree.
  ASSERT_STREQ(ParseToDump("<div id=\"root\"><p id=\"last\"></p></div>", doc),
               "<div id=\"root\">\n  <p id=\"last\">\n  </p>\n</div>\n");
  TestElement* pLast = doc.GetElementById("last");
  ASSERT_NE(pLast, nullptr);

  TAV::CStringT<char> sText("<b id=\"first\">one</b><i id=\"second\">two</i>");
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TestParser parser;
  TavHtmlTextRange range;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  // Only the first top-level node goes before pLast; the next is appended. With p as the sole
  // child, b takes index 0, p moves to 1 and i lands at 2.
  ASSERT_TRUE(parser.ParseFragment(*pStream, &doc, pLast, range, err, sErr)) << sErr;
  EXPECT_STREQ(DumpOf(doc),
               "<div id=\"root\">\n  <b id=\"first\">\n    one\n  </b>\n  <p id=\"last\">\n"
               "  </p>\n  <i id=\"second\">\n    two\n  </i>\n</div>\n");
  // Comparing pointers shows that the id lookup and the child list lead to the same new node.
  EXPECT_EQ(doc.GetElementById("first"), doc.GetChildAtIndex(0));
  EXPECT_EQ(doc.GetElementById("second"), doc.GetChildAtIndex(2));
}

TEST(HtmlParser, FragmentWithForeignBeforeElementFails) {
  TestDocument doc;
  ParseToDump("<div><p></p></div>", doc);
  // It has the same tag as the document's own child, so the search must go by identity and not by
  // tag. It never joins a tree, hence the auto pointer.
  TAV::CTavAutoPtr<TestElement> pForeign(TestDocument::CreateElement(htP));
  TAV::CStringT<char> sText("<b></b>");
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TestParser parser;
  TavHtmlTextRange range;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(parser.ParseFragment(*pStream, &doc, pForeign, range, err, sErr));
  EXPECT_STREQ(sErr,
               "Invalid before-element: Existing element not found element among children "
               "(line 1)");
  // The count stays at 1, so the rejected <b> was not left in the document.
  EXPECT_EQ(doc.GetNumberOfChildren(), 1);
}

struct UnEscapeCase {
  const char* pszLabel;
  const char* pszIn;
  const char* pszOut;
};

// Decoding is a single pass: "&amp;lt;" yields "&" and goes on behind it, leaving "&lt;". Numeric
// references stay here although the parser decodes them in text, so that is a separate step.
// "&nbsp;" becomes a plain space, whereas "&#160;" in parsed text becomes a real no-break space.
TEST(HtmlParser, HtmlUnEscape) {
  const UnEscapeCase kCases[] = {
      {"plain", "abc", "abc"},
      {"each entity", "&nbsp;&quot;&apos;&amp;&lt;&gt;", " \"'&<>"},
      {"escaped less-than is decoded once", "&amp;lt;", "&lt;"},
      {"escaped ampersand entity", "&amp;amp;", "&amp;"},
      {"numeric reference stays", "&#60;&#x3c;", "&#60;&#x3c;"},
      {"unknown entity stays", "&copy; &", "&copy; &"},
      {"cut entity stays", "a&lt", "a&lt"},
      {"adjacent", "&lt;&lt;b&gt;", "<<b>"},
  };
  for (const UnEscapeCase& c : kCases) {
    // HtmlUnEscape rewrites its argument, so each case works on its own copy.
    TAV::CStringT<char> s(c.pszIn);
    TestParser::HtmlUnEscape(s);
    EXPECT_STREQ(s, c.pszOut) << c.pszLabel;
  }
}

}  // namespace

namespace {

TEST(HtmlParser, StartTagUnderLeafFails) {
  TestDocument doc;
  doc.SetTag(htDiv);
  // An img cannot hold children, so handing it over as the parent makes the first start tag fail.
  // The table meets the same message when a start tag follows the closed root.
  TestElement* pImg = TestDocument::CreateElement(htImg);
  doc.AppendChildElement(pImg);
  TAV::CStringT<char> sText("<p></p>");
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TestParser parser;
  TavHtmlTextRange range;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(parser.ParseFragment(*pStream, pImg, nullptr, range, err, sErr));
  EXPECT_STREQ(sErr, "The current element was expected to be a composite (line 1)");
}

}  // namespace
