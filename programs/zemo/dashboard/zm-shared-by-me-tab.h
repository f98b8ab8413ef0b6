// zm-shared-by-me-tab.h: `CSharedByMeTab`, the dashboard tab "Folders I
// Shared" ("shared_by_me"): the folder grants by which the user shares
// folders of his computers with other users, one row per grant (target
// user, share name, source computer and folder, read-only, the Mount and
// Explore buttons, status), with Remove, the context menu (Open, Read
// Only, Unmount, Rename, Remove) and "Show offline devices".
//
// Every mediator request of the tab runs on its asynchronous actions
// (zm-dashboard-async.h): the list fetch and a removal with the progress
// line "<tab>_progress", a rename (action id "rename") and a read-only
// toggle ("readwrite") with the row itself busy ("Renaming...",
// "Toggling Read-Only flag...", greyed, its buttons and menu disabled)
// until the answer came back on the GUI thread. A failed rename or toggle
// redraws the row with its old values and says why.
//
// Element ids: "shared_by_me_add_button" ("OnAddShare"),
// "shared_by_me_remove_button" ("OnRemoveShare"), "shared_by_me_show_offline",
// "shared_by_me_progress"; the cells fire "OnSharedByMeTab_Mount" and
// "OnSharedByMeTab_Explore".
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "programs/zemo/dashboard/zm-dashboard-async.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-gui-mount-list-entry.h"
#include "qztp/qm-user-folder-grant.h"

extern bool g_bUpdateSharedByMe;

// Asks for a share's new name (`sName` in: the current one) until it is
// valid (`ZmShareNameError`: the refusal shown, the prompt again) or
// cancelled (false).
bool PromptForNewDashboardShareName(QWidget* pParent, TAV::CStringT<char>& sName);
// Empty for a valid share name (3 to 59 of A-Z, a-z, 0-9, "-", "_"), else
// why not.
TAV::CStringT<char> ZmShareNameError(const TAV::CStringT<char>& sName);

class CSharedByMeTab : public CDashboardRowsTab {
 public:
  explicit CSharedByMeTab(CZemoDashboardDlg* pDashboard);

  CStr GetContent() override;
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void UpdateGUI() override;
  void EnableControls() override;
  bool IsUpdateEnabled() const override { return m_bUpdates; }
  void ShowContextMenu(const TavPoint& pt) override;

  void ReloadListFromServer();
  void RefreshVisibleList();
  bool GetSelectedGrant(QmUserFolderGrant& grant) const;
  static CStr MakeGrantKey(const QmUserFolderGrant& g);
  static CStr GetFolderServerURL(const QmUserFolderGrant& g);
  bool IsGrantBusy(const QmUserFolderGrant& g) const;
  CStr BuildContextMenuMarkup(const QmUserFolderGrant& g) const;
  void OnOpen();
  void OnUnmount();
  void OnRename();
  void OnToggleReadOnly();
  bool RemoveShare();
  // "OnAddShare": the folder sharing dialog with no folder (the user picks
  // one), then the share at the mediator; the list is fetched again when
  // it was shared. `AddSharedFolderWithAccessMode`: the unified sharing
  // dialog (private share or public link) for a display path or URL. Both
  // true when something was shared.
  bool AddPrivatelySharedFolderAfterSelecting();
  bool AddSharedFolderWithAccessMode(const CStr& sPath);
  int Outstanding() const { return m_async.Outstanding(); }
  const TavTermErr& FetchError() const { return m_fetchErr; }

  // Seams: the questions (remove: Yes; default a message box), the rename
  // prompt (of both share tabs), the error boxes (default a message box)
  // and the local folder opener.
  static void SetConfirmHook(std::function<bool(const CStr&)> fn);
  static void SetPromptHook(std::function<bool(CStr& sName)> fn);
  static void SetMessageHook(std::function<void(const CStr&)> fn);
  static void SetOpenFolderHook(std::function<void(const CStr& sPath)> fn);
  // The modal run of the unified sharing dialog for an official URL (what
  // `AddSharedFolderWithAccessMode` and so the dashboard's `AddShare` run;
  // true: shared). Default: `TavShareFolderWithAccessModeGUI`.
  static void SetShareDialogHook(std::function<bool(const CStr& sUrl)> fn);

 private:
  void ComputeCells(const QmUserFolderGrant& g, std::vector<CStr>& cells);
  void RedrawGrantRow(const CStr& sKey);
  int FindRowOfKey(const CStr& sKey) const;
  void ShowProgress(const char* pszText);
  void UpdateLayout();
  void Message(const CStr& sText);

  bool m_bUpdates = false;
  int m_nLayoutState = 0;
  std::map<int, QmUserFolderGrant> m_rowGrants;
  std::vector<QmUserFolderGrant> m_grants;
  std::map<std::string, int32_t> m_statuses;
  std::set<std::string> m_renaming, m_toggling;  // grant keys
  TavTermErr m_fetchErr;
  CStr m_sFetchErr;
  bool m_bFetching = false, m_bRefetch = false;
  int m_nRemoving = 0;
  CHtmlListAsyncActions m_async;
};
