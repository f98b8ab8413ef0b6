// The tabs' context menus as a person reads them: each entry's text is
// the language table's text of its key, or the English one, never a raw
// text key ("IDS_...").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-array.h"
#include "portable/streams/tav-localize-tables.h"
#include "portable/streams/tav-localize.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "programs/zemo/zm-client-options.h"
#include "qztp/qm-user-folder-grant.h"
#include "testsupport/temp-dir.h"
#include "ui/markup/ttables-html-menu.h"
#include "ui/qt/tests/qt-test-app.h"

using CStr = TAV::CStringT<char>;

namespace {

// The entries of a menu markup (separators are no entries).
std::vector<std::string> Entries(const CStr& sItems) {
  // The loader is given a whole HTML document, while a tab builds only the items, so they are
  // wrapped in a body first.
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and cannot stand in a
  // function that returns one. After a failed load the loop below still runs over whatever the
  // menu holds.
  EXPECT_TRUE(menu.LoadFromHtml("<html><head></head><body iconsize=16>" + sItems + "</body></html>",
                                err, sErr))
      << sErr.GetRawString();
  std::vector<std::string> out;
  CTavUIMenuLevel& level = menu.GetMenu();
  for (uint64_t i = 0; i < level.GetItemCount(); i++) {
    ITavUIMenuItem* p = level.GetItemAt(i);
    const std::string s = GfUnicodeToUtf8(p->GetText()).GetRawString();
    out.push_back(s);
  }
  return out;
}

// The bar goes in only once the result has text, so "Open" and "Remove" give "Open|Remove". An
// empty first entry therefore leaves no trace: "" and "Open" give just "Open".
std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += (s.empty() ? "" : "|") + e;
  return s;
}

TEST(DashboardMenus, EntriesShowTheirTextsNotTheirKeys) {
  zemo::test::TestApp();
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr));
  // The account is a global, so it is reset here to keep values set by an earlier test out of the
  // menus.
  g_QzAcct_conn = QzAccountInfo();
  CZemoDashboardDlg dash(nullptr);
  ASSERT_TRUE(dash.Init(sErr)) << sErr.GetRawString();

  CDashboardServersTab::CSelectedServerInfo mounted;
  mounted.sUrl = "qztps://office.anna.zemo";
  mounted.bFound = mounted.bMounted = true;
  mounted.status = eZmMsMounted;
  // The cast gives null for a tab of another class, so all four pointers are asserted before the
  // case table below calls through them.
  auto* pDevices = dynamic_cast<CDashboardServersTab*>(dash.GetTab(dash.GetTabIndex("devices")));
  auto* pWithMe =
      dynamic_cast<CDashboardServersTab*>(dash.GetTab(dash.GetTabIndex("shared_with_me")));
  auto* pByMe = dynamic_cast<CSharedByMeTab*>(dash.GetTab(dash.GetTabIndex("shared_by_me")));
  auto* pLinks =
      dynamic_cast<CPublicFileLinksTab*>(dash.GetTab(dash.GetTabIndex("public_file_links")));
  ASSERT_NE(pDevices, nullptr);
  ASSERT_NE(pWithMe, nullptr);
  ASSERT_NE(pByMe, nullptr);
  ASSERT_NE(pLinks, nullptr);
  QmUserFolderGrant grant;
  grant.m_sFrUserIdA = "anna";
  grant.m_sFrCompIdA = "office";
  grant.m_sFrFolderA = "/srv/photos";
  grant.m_sToEmailA = "bob@example.org";
  grant.m_sToServerA = "photos";
  QmPublicLinkGrant link;
  link.m_sLinkIdA = "L1";
  link.m_sFrCompIdA = "office";
  link.m_sItemPathA = "/srv/cv.pdf";

  // The markups are built while this array is initialised, before the test loads the language
  // tables further down.
  struct {
    const char* pszMenu;
    CStr sItems;
    const char* pszStarts;  // the first entries, in order
  } cases[] = {
      {"servers", pDevices->BuildContextMenuMarkup(mounted),
       "Open|Keep Always Mounted|Unmount|Properties"},
      {"shared with me", pWithMe->BuildContextMenuMarkup(mounted),
       "Open|Keep Always Mounted|Unmount|Properties|Rename|Remove"},
      {"shared by me", pByMe->BuildContextMenuMarkup(grant), "Open|Read Only|Rename|Remove"},
      {"public links", pLinks->BuildContextMenuMarkup(link), "Open|Remove|Copy Link to Clipboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszMenu);
    // The raw markup is searched as well as the parsed texts, so a key outside an entry's text is
    // caught too.
    EXPECT_EQ(c.sItems.Find("IDS_"), -1) << c.sItems.GetRawString();
    const std::string s = Joined(Entries(c.sItems));
    // With position 0, rfind can match only at the very start, so this is a prefix test: entries
    // may follow the listed ones, but none may come before or between them.
    EXPECT_EQ(s.rfind(c.pszStarts, 0), 0u) << s;
    EXPECT_EQ(s.find("IDS_"), std::string::npos) << s;
  }
  // A text the language table holds is the one shown.
  TAV::CTavArray<CLocalizedString::StrStaticTable> tables;
  tables.Add({g_FSGUI_IDs_Strings, g_FSGUI_IDs_count});
  tables.Add({g_Zemo_IDs_Strings, g_Zemo_IDs_count});
  CLocalizedString::InitLocalizationFromMultipleTables(tables);
  // The fallback "-" differs from the expected text, so "Copy" can only have come from the tables.
  EXPECT_STREQ(ZmDashMenuText("Cmd_Copy", "-").GetRawString(), "Copy");
  // An unknown key yields the fallback, with its ampersand escaped for use in markup.
  EXPECT_STREQ(ZmDashMenuText("No_Such_Key", "A & B").GetRawString(), "A &amp; B");
}

}  // namespace
