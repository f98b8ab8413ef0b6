// The checks every tag of dialog markup passes before it is built, run in
// the builder's order over small markup texts: the first failing rule's
// message, or "ok".
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ui/markup/tav-gui-html-handler.h"
#include "ui/markup/tav-ui-html-container.h"

namespace {

using Handler = CTavGuiHtmlParserHandler;
using CStr = TAV::CStringT<char>;

// Runs the start and end tags of the text through the checks as the
// builder does: at a start tag the four checks, the open-tag list, the
// platform decision, the id check (a built tag with an id registers it);
// at an end tag, unless building is stopped, the tag and open-tag checks.
std::string Check(const char* pszMarkup) {
  // The handler and container are new for each call, so open tags, ids and the error text of one
  // markup row can't reach the next.
  Handler handler;
  CTavUIHtmlContainer container;
  handler.m_pHtmlContainer = &container;
  // Text between tags is passed over, because the iterator moves from match to match. A tag
  // matches only if its attributes are all written name="value"; a bare attribute name would leave
  // the tag unmatched and so unchecked. Letter case is kept, which is how TABLE reaches the checks
  // as an unsupported tag.
  const std::regex tag(R"(<(/?)([A-Za-z-]+)((?:\s+[^\s=>]+="[^"]*")*)\s*>)");
  const std::regex attr(R"(([^\s=>]+)="([^"]*)\")");
  const std::string s(pszMarkup);
  auto fail = [&]() {
    std::string e = handler.GetErrorString().GetRawString();
    const std::string head = "HTML read error: ", tail = " on line 1.";
    if (e.rfind(head, 0) == 0 && e.size() >= head.size() + tail.size()) {
      e = e.substr(head.size(), e.size() - head.size() - tail.size());
    }
    return e;
  };
  // The default-constructed iterator `end` marks the end of any regex search, so the attribute
  // loop below uses it too.
  for (std::sregex_iterator it(s.begin(), s.end(), tag), end; it != end; ++it) {
    const std::string sName = (*it)[2];
    const Handler::EnTag eTag = Handler::TagByString(CStr(sName.c_str()));
    if ((*it)[1] == "/") {
      // While processing is stopped, the checks of an end tag are left out, but the closing below
      // still runs. Otherwise the end tag of the skipped element could never lift the stop.
      if (!handler.IsProcessingStopped() &&
          (!handler.HtmlCheckTagSupported(eTag, CStr(sName.c_str())) ||
           !handler.HtmlCheckForOpenTag(eTag))) {
        return fail();
      }
      // Close down to and including the nearest open tag of this kind.
      for (int64_t i = static_cast<int64_t>(handler.m_aOpenTags.GetCount()) - 1; i >= 0; i--) {
        // The search runs from the innermost tag outwards with a signed index, so an empty list
        // ends it at -1. With html, body, table, tr, td, input open, </td> is found at index 4,
        // and both input and td go. An end tag with no open partner removes nothing.
        if (handler.m_aOpenTags[i] != eTag) continue;
        while (static_cast<int64_t>(handler.m_aOpenTags.GetCount()) > i) {
          handler.m_aOpenTags.RemoveAt(handler.m_aOpenTags.GetCount() - 1);
        }
        // A stop index of i or more points at a tag just removed, so processing resumes with -1. A
        // smaller one belongs to an outer tag that is still open and must stay.
        if (handler.m_nStopIndex >= i) handler.m_nStopIndex = -1;
        break;
      }
      continue;
    }
    // The list is flat: name, value, name, value. Both must be added for each attribute, in this
    // order, or the pairs shift.
    TavHtmlAttrList attrs;
    const std::string sAttrs = (*it)[3];
    for (std::sregex_iterator a(sAttrs.begin(), sAttrs.end(), attr); a != end; ++a) {
      attrs.Add(CStr(std::string((*a)[1]).c_str()));
      attrs.Add(CStr(std::string((*a)[2]).c_str()));
    }
    // The order decides which message a row gets, since || stops at the first failure. A root
    // <const name="c"> passes the value check and fails on its parent, while <const> without a
    // name inside the body is refused for the missing attribute.
    if (!handler.HtmlCheckTagSupported(eTag, CStr(sName.c_str())) ||
        !handler.HtmlCheckAttrsSupportedForTag(eTag, attrs) ||
        !handler.HtmlCheckAttrValuesCorrectForTag(eTag, attrs) ||
        !handler.HtmlCheckTagHasCorrectParent(eTag)) {
      return fail();
    }
    // The tag is added only after its parent check, so that check still sees the enclosing tag as
    // the innermost one. It is added before the platform decision, so a skipped element is on the
    // list as well and its end tag can be matched.
    handler.m_aOpenTags.Add(eTag);
    // Leaving here skips both the id check and the registration. That is why an input with id "a"
    // inside a table for windows does not clash with the outer table of the same id.
    if (!handler.TagShouldBeProcessed(attrs)) continue;
    // This must come before AddElement, or a tag would find its own id already taken.
    if (!handler.HtmlCheckUniquenessOfElementID(eTag, attrs)) return fail();
    if (const CStr* pId = Handler::FindAttr(attrs, Handler::attrId)) {
      // Only the id matters to the uniqueness check here, so it is registered with no element type
      // and a null element.
      container.AddElement(*pId, enElement_None, nullptr);
    }
  }
  return "ok";
}

#define DOC(body) "<html><body>" body "</body></html>"
// The content gets a complete chain of permitted parents, so the rule under test is the first one
// that can fail.
#define CELL(content) DOC("<table><tr><td>" content "</td></tr></table>")

TEST(GuiHtmlChecks, Markup) {
  const struct {
    const char* pszMarkup;
    const char* pszResult;
  } rows[] = {
      // Structure and parents.
      {DOC("<dialogmark value=\"m\"><table><tr><td><input></td></tr></table>"), "ok"},
      {CELL("<input>"), "ok"},
      {CELL("<input></input>"), "ok"},
      {DOC("<table><tr><td></tr></table>"), "No closing tag for <td>"},
      {DOC("<table><tr><td><input></table>"), "ok"},
      {"<const name=\"c\">", "Element <const> not allowed as root element"},
      {DOC("<const name=\"c\">x</const><table><tr><td><const name=\"d\"></td></tr></table>"), "ok"},
      {DOC("<html>"), "Element <html> not allowed as child of element <body> in this context"},
      {DOC("<tav-listview>"),
       "Element <tav-listview> not allowed as child of element <body> in this context"},
      {"<body>", "Element <body> not allowed as root element"},
      {"<html><foo></html>", "Unsupported tag foo"},
      {"<html><TABLE></html>", "Unsupported tag TABLE"},
      // Attributes.
      {DOC("<table><tr><td ALIGN=\"left\"></td></tr></table>"),
       "Unsupported attribute ALIGN for tag <td>"},
      {DOC("<table><tr class=\"x\"></tr></table>"), "Attribute class not expected for tag <tr>"},
      {DOC("<table platform=\"mac\"><tr platform=\"mac\"></tr></table>"), "ok"},
      {"<html><style platform=\"linux\"></style></html>", "Unsupported platform linux"},
      {"<html><style platform=\"windows\"></style><body></body></html>", "ok"},
      // Inside a skipped element: the checks hold, ids are not checked.
      {DOC("<table platform=\"windows\"><tr><td><input bogus=\"1\"></td></tr></table>"),
       "Unsupported attribute bogus for tag <input>"},
      {DOC("<table id=\"a\"><tr><td><table platform=\"windows\"><tr><td><input id=\"a\">"
           "</td></tr></table></td></tr></table>"),
       "ok"},
      {DOC("<table id=\"t\"><tr><td><input id=\"t\"></td></tr></table>"),
       "Unable to parse tag <input>. Duplicated identifier: t."},
      // Values.
      {CELL("<input type=\"number\" step=\"2\">"),
       "Unable to parse number input: step value other than 1 is not supported"},
      {CELL("<input type=\"number\" step=\"1\" min=\"\" max=\"10\">"), "ok"},
      {CELL("<input type=\"number\" min=\"-1\">"),
       "Unable to parse number input: min attribute contains no number data"},
      {CELL("<input type=\"number\" max=\"x\">"),
       "Unable to parse number input: max attribute contains no number data"},
      {CELL("<input type=\"radio\">"),
       "Unable to set the group for radio button: no name attribute provided"},
      {CELL("<input type=\"radio\" name=\"g\">"), "ok"},
      {CELL("<input type=\"color\">"), "Unsupported input type color"},
      {CELL("<input size=\"wide\">"), "Unable to parse text input: size attribute contains no number data"},
      {CELL("<input type=\"password\" size=\"wide\">"), "ok"},
      {CELL("<img>"), "Unable to parse img element: required attribute src not present"},
      {CELL("<img src=\"logo.png\">"),
       "Unable to parse img element: unsupported tav-html URL 'logo.png'"},
      {CELL("<img src=\"resource://logo.png\" width=\"10px\" height=\"12\">"), "ok"},
      {CELL("<img src=\"resource://logo.png\" height=\"tall\">"),
       "Unable to parse img element: height attribute does not contain numeric data"},
      {DOC("<table cellwidth=\"flexy\" cellheight=\"20\"></table>"), "ok"},
      {DOC("<table cellwidth=\"wide\"></table>"), "Unsupported attribute value wide"},
      {DOC("<table cellpadding=\"x\"></table>"),
       "Unable to parse table element: cellpadding attribute does not contain numeric data"},
      {DOC("<table rowgap=\"-2\"></table>"),
       "Unable to parse table element: rowgap attribute does not contain numeric data"},
      {DOC("<table><tr><td colspan=\"two\"></td></tr></table>"),
       "Unable to parse table cell element: colspan attribute does not contain a non-negative integer"},
      {DOC("<table><tr><td align=\"justify\"></td></tr></table>"),
       "Unsupported table cell horizontal alignment: justify"},
      {DOC("<table><tr><td valign=\"center\"></td></tr></table>"),
       "Unsupported table cell vertical alignment: center"},
      {DOC("<table><tr><td style=\"colour: red\"></td></tr></table>"),
       "Unsupported style property colour"},
      {CELL("<details iconpos=\"top\" icontype=\"star\"></details>"),
       "Unable to define icon position: unsupported value"},
      {CELL("<details icontype=\"star\"></details>"), "Unable to define icon type: unsupported value"},
      {CELL("<a>x</a>"),
       "The target or action of the hyperlink cannot be determined: the href or onclick "
       "attributes were not provided"},
      {CELL("<a onclick=\"go\">x</a>"), "ok"},
      {CELL("<picture><source media=\"(prefers-color-scheme: dark)\"></picture>"),
       "Unable to define image source: no srcset attribute provided for <source> tag"},
      {CELL("<picture><source srcset=\"const://?name=x\"></picture>"),
       "Unable to define image source: no media attribute provided for <source> tag"},
      {CELL("<picture><source srcset=\"const://?name=x\" media=\"print\"></picture>"),
       "Unsupported media feature print"},
      {DOC("<const>"), "Unable to define named constant: no name attribute provided"},
      {DOC("<dialogmark>"), "Unable to define invisible dialog marker: no value attribute provided"},
  };
  // A failing row does not stop the loop, and its markup is printed to identify it. The comparison
  // is between a std::string and a C string, so it compares characters and not pointers.
  for (const auto& row : rows) {
    EXPECT_EQ(Check(row.pszMarkup), row.pszResult) << row.pszMarkup;
  }
}

TEST(GuiHtmlChecks, PermissionSets) {
  // The permission sets are asked directly here, without a handler or any markup, so a failure
  // points at the tables and not at the order of the checks.
  const auto& attrs = Handler::AllowedAttrs::Instance();
  EXPECT_TRUE(attrs.IsAttrAllowedForTag(Handler::tagTd, Handler::attrColSpan));
  EXPECT_FALSE(attrs.IsAttrAllowedForTag(Handler::tagTr, Handler::attrClass));
  EXPECT_FALSE(attrs.IsAttrAllowedForTag(Handler::tagTd, Handler::attrPlatform));  // not in the set
  const auto& parents = Handler::AllowedParents::Instance();
  // The child is the first argument and the parent the second: details may stand in a td, but body
  // may not stand in an input.
  EXPECT_TRUE(parents.IsChildAllowedForParent(Handler::tagDetails, Handler::tagTd));
  EXPECT_FALSE(parents.IsChildAllowedForParent(Handler::tagBody, Handler::tagInput));
}

}  // namespace
