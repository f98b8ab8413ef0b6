// Markup URLs (every kind, every failure with its exact message), url(...)
// values of style sheets, colour-scheme media texts and the scheme hook.
#include "ui/markup/tav-ui-html-url.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/zm-sys-text.h"
#include "ui/markup/tav-gui-html-handler.h"

namespace {

using TAV::CStringT;
using Url = CTavUIHtmlUrl;

// Rows of input text are run through the URL parser, the url(...) parser, the colour-scheme parser
// and the resource lookup, and each outcome is compared field by field or message by message. The
// parsers share one calling pattern: they return a bool and fill an error code and an error text
// passed in by the caller. ParseCssUrl strips the url( ) wrapper and quotes and then accepts the
// same URLs as Parse, so a bad address inside gives the same message. Most loops use a fresh
// object per row; separate tests reuse one object to show what survives a second call. The scheme
// hook is static state and must be reset by the test that sets it.
std::string S(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

// Each row states all four result fields, so a kind must also leave the fields it does not use at
// their neutral values: -1 for the id and empty text for name and data.
struct GoodRow {
  const char* pszText;
  Url::EnUrlType eType;
  // -1 stands for no id, yet negative ids are accepted too, as the row with -3 shows. The kind,
  // not the id, tells whether an id is present.
  int nId;
  const char* pszName;
  // Percent escapes stay as written ("a%20b"), while a base64 body arrives decoded.
  const char* pszData;
};

TEST(UiHtmlUrlTest, Valid) {
  const GoodRow rows[] = {
      {"const://?name=logo.svg", Url::enUrl_Const, -1, "logo.svg", ""},
      {"const://?name=a?b#c", Url::enUrl_Const, -1, "a?b#c", ""},
      {"CONST://?name=x", Url::enUrl_Const, -1, "x", ""},
      {"resource://?id=12", Url::enUrl_ResourceId, 12, "", ""},
      {"resource://?id= 7 ", Url::enUrl_ResourceId, 7, "", ""},
      {"resource://?id=-3", Url::enUrl_ResourceId, -3, "", ""},
      {"Resource://Logo.PNG", Url::enUrl_ResourceName, -1, "Logo.PNG", ""},
      {"file:///tmp/a b.png", Url::enUrl_File, -1, "/tmp/a b.png", ""},
      {"file://C:\\img\\x.png", Url::enUrl_File, -1, "C:/img/x.png", ""},
      {"data:text/plain,a%20b", Url::enUrl_Data, -1, "", "a%20b"},
      {"data:image/svg+xml;base64,PHN2Zy8+", Url::enUrl_Data, -1, "", "<svg/>"},
  };
  // The rows fix some less obvious rules: const and resource schemes match in any case, resource
  // names keep theirs, everything after "name=" belongs to the name even "?" and "#", blanks
  // around an id are ignored, and backslashes in a file path become slashes.
  for (const GoodRow& row : rows) {
    SCOPED_TRACE(row.pszText);
    Url url;
    TavTermErr err = TavTErr_None;
    CStringT<char> sErr;
    // ASSERT ends the whole test at the first row that fails to parse, since its fields would mean
    // nothing.
    ASSERT_TRUE(url.Parse(CStringT<char>(row.pszText), err, sErr)) << S(sErr);
    EXPECT_EQ(url.m_eType, row.eType);
    EXPECT_EQ(url.m_nResourceId, row.nId);
    EXPECT_EQ(S(url.m_sName), row.pszName);
    EXPECT_EQ(S(url.m_sData), row.pszData);
  }
}

TEST(UiHtmlUrlTest, Invalid) {
  struct Row {
    const char* pszText;
    const char* pszMessage;  // exact, or the prefix when bPrefix
    bool bPrefix;
  };
  // Unlike const and resource, the data scheme is matched in lower case only, so "DATA:" falls
  // through to the unsupported message. Unsupported URLs are quoted in full, exactly as given.
  const Row rows[] = {
      {"const://?id=logo", "missing ?name= in const:// scheme URL", false},
      {"const://logo", "missing ?name= in const:// scheme URL", false},
      {"resource://?id=12a", "bad resource-id in URL: ", true},
      {"logo.png", "unsupported tav-html URL 'logo.png'", false},
      {"http://example.com/x.png", "unsupported tav-html URL 'http://example.com/x.png'", false},
      {"DATA:text/plain,x", "unsupported tav-html URL 'DATA:text/plain,x'", false},
      {"data:text/plain", "bad tav-html URL: Bad 'data:' URL", false},
      {"data:;base64,@@@", "bad tav-html URL: Bad base64 encoding in 'data:' URL", false},
      {"resource://host:x/", "bad tav-html URL: Bad URL: port must be a decimal number: ", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszText);
    Url url;
    TavTermErr err = TavTErr_None;
    CStringT<char> sErr;
    EXPECT_FALSE(url.Parse(CStringT<char>(row.pszText), err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(url.m_eType, Url::enUrl_None);
    if (row.bPrefix) {
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means the message begins with the expected text. Whatever follows the prefix is left
      // unchecked.
      EXPECT_EQ(S(sErr).rfind(row.pszMessage, 0), 0u) << S(sErr);
    } else {
      EXPECT_EQ(S(sErr), row.pszMessage);
    }
  }
}

TEST(UiHtmlUrlTest, ASecondParseHoldsOnlyItsOwnResult) {
  Url url;
  TavTermErr err = TavTErr_None;
  CStringT<char> sErr;
  ASSERT_TRUE(url.Parse(CStringT<char>("data:,abc"), err, sErr));
  // A failed parse is placed between two good ones, so the next success must be free of leftovers
  // from both.
  EXPECT_FALSE(url.Parse(CStringT<char>("resource://?id=x"), err, sErr));
  ASSERT_TRUE(url.Parse(CStringT<char>("resource://?id=4"), err, sErr));
  EXPECT_EQ(url.m_eType, Url::enUrl_ResourceId);
  EXPECT_EQ(url.m_nResourceId, 4);
  // The text "abc" from the first parse must be gone, although a resource id never writes data
  // itself.
  EXPECT_TRUE(url.m_sData.IsEmpty());
  ASSERT_TRUE(url.Parse(CStringT<char>("const://?name=n"), err, sErr));
  // The id 4 from the previous parse must return to -1.
  EXPECT_EQ(url.m_nResourceId, -1);
}

TEST(UiHtmlUrlTest, CssUrls) {
  struct Row {
    const char* pszText;
    bool bOk;
    const char* pszMessage;  // on failure
    Url::EnUrlType eType;    // on success
    const char* pszName;
  };
  // Blanks are allowed around the parentheses and inside the quotes, but "url" must be lower case
  // and the closing quote must be the same character as the opening one. In url(') the single
  // quote counts only as the opening one, so the closing quote is reported missing.
  const Row rows[] = {
      {"url()", true, "", Url::enUrl_None, ""},
      {"url(  )", true, "", Url::enUrl_None, ""},
      {"url ( 'const://?name=a' ) ", true, "", Url::enUrl_Const, "a"},
      {"url(\" resource://b.png \")", true, "", Url::enUrl_ResourceName, "b.png"},
      {"url(file:///x)", true, "", Url::enUrl_File, "/x"},
      {"URL(file:///x)", false, "expected url()", Url::enUrl_None, ""},
      {"uri(file:///x)", false, "expected url()", Url::enUrl_None, ""},
      {"url file:///x", false, "expected ( after url", Url::enUrl_None, ""},
      {"url(file:///x", false, "missing closing )", Url::enUrl_None, ""},
      {"url('file:///x)", false, "missing closing '", Url::enUrl_None, ""},
      {"url(\"file:///x')", false, "missing closing \"", Url::enUrl_None, ""},
      {"url(')", false, "missing closing '", Url::enUrl_None, ""},
      {"url(x.png)", false, "unsupported tav-html URL 'x.png'", Url::enUrl_None, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszText);
    Url url;
    TavTermErr err = TavTErr_None;
    CStringT<char> sErr;
    EXPECT_EQ(url.ParseCssUrl(CStringT<char>(row.pszText), err, sErr), row.bOk) << S(sErr);
    // Kind and name are compared only on success and the message only on failure, so the other
    // columns of a row are fillers.
    if (row.bOk) {
      EXPECT_EQ(url.m_eType, row.eType);
      EXPECT_EQ(S(url.m_sName), row.pszName);
    } else {
      EXPECT_EQ(S(sErr), row.pszMessage);
    }
  }
}

TEST(UiHtmlUrlTest, EmptyCssUrlLeavesTheUrlAsItWas) {
  Url url;
  TavTermErr err = TavTErr_None;
  CStringT<char> sErr;
  ASSERT_TRUE(url.Parse(CStringT<char>("const://?name=k"), err, sErr));
  // An empty url() succeeds without writing anything, unlike Parse, which replaces the earlier
  // result. A caller that reuses an object cannot tell from the return value that the old URL is
  // still in it.
  ASSERT_TRUE(url.ParseCssUrl(CStringT<char>("url()"), err, sErr));
  EXPECT_EQ(url.m_eType, Url::enUrl_Const);
  EXPECT_EQ(S(url.m_sName), "k");
}

TEST(UiHtmlUrlTest, ColorSchemeMedia) {
  using Media = CTavUIHtmlMedia;
  struct Row {
    const char* pszText;
    bool bOk;
    Media::EnPreferredColorScheme eScheme;  // untouched (light) on failure
    const char* pszMessage;
  };
  // Parentheses are optional, but a blank before the colon makes the feature unknown. When both
  // schemes are listed, dark wins. In the last row "dark" stands before the feature and does not
  // count; only the value after the colon does.
  const Row rows[] = {
      {"(prefers-color-scheme: dark)", true, Media::enDark, ""},
      {"(prefers-color-scheme: light)", true, Media::enLight, ""},
      {"prefers-color-scheme:dark", true, Media::enDark, ""},
      {"(prefers-color-scheme: light dark)", true, Media::enDark, ""},
      {"(prefers-color-scheme : dark)", false, Media::enLight,
       "Unsupported media feature (prefers-color-scheme : dark)"},
      {"(min-width: 3px)", false, Media::enLight, "Unsupported media feature (min-width: 3px)"},
      {"dark (prefers-color-scheme: blue)", false, Media::enLight,
       "Unsupported preferred color scheme dark (prefers-color-scheme: blue)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszText);
    // Starting from light means an unchanged value and a parsed light look alike; the return value
    // and the message tell them apart.
    Media::EnPreferredColorScheme eScheme = Media::enLight;
    TavTermErr err = TavTErr_None;
    CStringT<char> sErr;
    EXPECT_EQ(CTavGuiHtmlParserHandler::ParsePreferredColorScheme(CStringT<char>(row.pszText),
                                                                  eScheme, err, sErr),
              row.bOk);
    EXPECT_EQ(eScheme, row.eScheme);
    EXPECT_EQ(S(sErr), row.pszMessage);
  }
}

// The hook is a plain function without arguments, so the scheme it reports has to live outside it,
// where the test can change it between calls.
CTavUIHtmlMedia::EnPreferredColorScheme g_eShown = CTavUIHtmlMedia::enLight;
CTavUIHtmlMedia::EnPreferredColorScheme ShownScheme() { return g_eShown; }

TEST(UiHtmlUrlTest, PreferredSchemeIsAskedAtEveryCall) {
  // Light is the answer without a hook, so this line depends on no earlier test having left one
  // set.
  EXPECT_EQ(CTavUIHtmlMedia::GetPreferredColorScheme(), CTavUIHtmlMedia::enLight);
  CTavUIHtmlMedia::SetColorSchemeHook(&ShownScheme);
  g_eShown = CTavUIHtmlMedia::enDark;
  EXPECT_EQ(CTavUIHtmlMedia::GetPreferredColorScheme(), CTavUIHtmlMedia::enDark);
  // The hook stays in place and only its answer changes; a value remembered from the dark call
  // would fail the next check.
  g_eShown = CTavUIHtmlMedia::enLight;
  EXPECT_EQ(CTavUIHtmlMedia::GetPreferredColorScheme(), CTavUIHtmlMedia::enLight);
  // Removes the hook before g_eShown goes out of step with the default. With dark stored and light
  // still answered, the check below proves the function is no longer asked.
  CTavUIHtmlMedia::SetColorSchemeHook(nullptr);
  g_eShown = CTavUIHtmlMedia::enDark;
  EXPECT_EQ(CTavUIHtmlMedia::GetPreferredColorScheme(), CTavUIHtmlMedia::enLight);
}

}  // namespace

namespace {

// The build tree's resources folder is the source tree's "resources".
TEST(UiHtmlUrlTest, ResourceFullPath) {
  struct Row {
    const char* pszName;
    bool bFound;
  };
  // Only a plain file name directly in the folder is found. Names with a slash, a parent step or
  // an absolute path give nothing, and neither does a folder or an empty name.
  const Row rows[] = {
      {"README.md", true},       {"missing.png", false},  {"lang", false},  // a folder
      {"lang/README.md", false}, {"../README.md", false}, {"/etc/passwd", false}, {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszName);
    const std::string sPath =
        S(CTavGuiHtmlParserHandler::GetResourceFullPath(CStringT<char>(row.pszName)));
    if (row.bFound) {
      // The path must equal the folder, one slash and the name, character for character; another
      // spelling of the same location would fail.
      EXPECT_EQ(sPath, S(ZmResourceFolder()) + "/" + row.pszName);
    } else {
      EXPECT_EQ(sPath, "");
    }
  }
}

}  // namespace
