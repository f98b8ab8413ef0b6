// zm-public-links-tab.h: `CPublicFileLinksTab`, the dashboard tab "Public
// Links" ("public_file_links"): the account's public links as the
// mediator keeps them, one row per link (source computer, source item,
// expiry, the copy and open buttons), with Add, Remove, the context menu
// (Open, Remove, Copy Link to Clipboard) and "Show offline devices".
//
// The mediator's requests (the list, a removal) run on the tab's
// asynchronous actions (zm-dashboard-async.h): while one is out the tab
// shows "<tab>_progress" ("Loading public links..." or "Removing public
// link...") and the window goes on answering; the answer updates the list
// on the GUI thread. A failed fetch empties the list and shows the error
// panel, whose "Try Again" fetches again.
//
// Element ids: "public_file_links_add_publink_button" ("OnAddPublicLinkToFile"),
// "public_file_links_remove_publink_button" ("OnRemovePublicLinkToFile"),
// "public_file_links_show_offline" ("OnShowOfflineDevices(public_file_links)"),
// "public_file_links_progress"; the cells' buttons fire "OnPublicLinkCopy"
// and "OnPublicLinkOpen".
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "programs/zemo/dashboard/zm-dashboard-async.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "qztp/qm-public-link-grant.h"

// Set to have the public links fetched again at the next tick (after a
// link was made or removed).
extern bool g_bUpdatePublicLinksToFiles;

// "qztps://" + source computer + "." + the account's user id + ".zemo".
TAV::CStringT<char> GetPublicLinkServerUrlFromGrant(const QmPublicLinkGrant& link);
// The link's URL: the folder form ("https://<management host>/manage/
// user-pub-folders?linkid=<id>") or the file form ("https://<mediator
// host>/link?linkid=<id>").
TAV::CStringT<char> ZmMakePublicLinkURL(const TAV::CStringT<char>& sLinkId, bool bFolder);
// The short form shown to the user: host without "www.", a long path
// shortened to "/..." and its last component, a long link id to its first
// two and last four characters.
TAV::CStringT<char> ZmFormatPublicLinkURLForDisplay(const TAV::CStringT<char>& sUrl);

class CPublicFileLinksTab : public CDashboardRowsTab {
 public:
  explicit CPublicFileLinksTab(CZemoDashboardDlg* pDashboard);

  TAV::CStringT<char> GetContent() override;
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void UpdateGUI() override;
  bool IsUpdateEnabled() const override { return m_bUpdates; }
  void ShowContextMenu(const TavPoint& pt) override;

  // Starts a fetch (none while one is out); the list is redrawn when it
  // answers.
  void ReloadListFromServer();
  // The rows from the fetched links (those of offline computers only with
  // "Show offline devices" on); keeps the selected link selected.
  void RefreshVisibleList();
  bool GetSelectedGrant(QmPublicLinkGrant& link) const;
  static bool CanOpenPublicLink(const QmPublicLinkGrant& link);
  // Link id and folder flag: "%s\n%d".
  static CStr MakeGrantKey(const QmPublicLinkGrant& link);
  CStr BuildContextMenuMarkup(const QmPublicLinkGrant& link) const;
  CStr MakeActionsHTML(int32_t nStatus) const;
  void OnCopyLink();
  void OnOpen();
  // Asks, then starts the removal; false when nothing was started.
  bool RemoveSelectedPublicLink();
  // Requests still out.
  int Outstanding() const { return m_async.Outstanding(); }
  const std::vector<QmPublicLinkGrant>& Links() const { return m_links; }
  const TavTermErr& FetchError() const { return m_fetchErr; }

  // Seams: the removal's question (Yes: true; default a message box),
  // the browser and the add dialog.
  static void SetConfirmHook(std::function<bool(const CStr& sText)> fn);
  static void SetOpenUrlHook(std::function<void(const CStr& sUrl)> fn);
  static void SetAddHook(std::function<bool()> fn);

 private:
  void ShowProgress(const char* pszText);
  void OnFetched(bool bOk, TavTermErr err, const CStr& sErr,
                 const std::vector<QmPublicLinkGrant>& links);
  void UpdateLayout();

  bool m_bUpdates = false;
  int m_nLayoutState = 0;                       // 0 not laid out, 1 signed in, 2 not
  std::map<int, QmPublicLinkGrant> m_rowLinks;  // item id -> its link
  std::vector<QmPublicLinkGrant> m_links;
  std::map<std::string, int32_t> m_statuses;  // server URL -> status at the last redraw
  TavTermErr m_fetchErr;
  CStr m_sFetchErr;
  bool m_bFetching = false, m_bRefetch = false;
  int m_nRemoving = 0;
  CHtmlListAsyncActions m_async;
};
