// zm-dashboard.h: the dashboard, the client's main window: a markup dialog
// with the menu and account bar on top, the tab selector on the left and
// the current tab's content on the right; and `CZemoDashboardTab`, the
// base of its eight tabs.
//
// Element ids: "main_menu", "account_info", "tab_selector",
// "tab_container"; tab N's selector item "tab-selector-id-N" (click:
// "_OnSelectTab" N) and its content "tab-id-N". Inside a tab every id is
// the tab id, "_" and a suffix: "<tab>_header", "<tab>_description",
// "<tab>_list" (the list's place; the tabs' lists come with the list
// views), "<tab>_error" with "<tab>_error_text" and "<tab>_error_fix".
//
// Events go first to the application's commands (`CZemoApp::ProcessHtmlEvent`),
// then to the frame ("_OnSelectTab", "OnMainMenu", "OnWelcomePageLink",
// "OnOpenZemoFolder"), then to the tabs in order until one takes it.
// "OnActivate" and "OnDeactivate" go to the tab shown and the tab left.
//
// The frame is restored from the dashboard state of "Zemo.tix" (a saved
// size of at least 770 x 420, else 1250 x 680) and saved when the window
// closes and one second after a change of column width (at the next timer
// tick).
//
// Thread-safety: the GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "programs/zemo/zm-client-options.h"
#include "ui/markup/tav-ui-html-dialog.h"

class CZemoApp;
class CZemoDashboardDlg;
class CDashboardListView;

class CZemoDashboardTab {
 public:
  // `nProduct`: 1 this product, 0 the sibling product (the account the tab
  // needs signed in).
  CZemoDashboardTab(CZemoDashboardDlg* pDashboard, const char* pszTabId, const char* pszName,
                    const char* pszHeader, const char* pszDescription, int nProduct);
  virtual ~CZemoDashboardTab() = default;

  const TAV::CStringT<char>& GetTabId() const { return m_sTabId; }
  const TAV::CStringT<char>& GetName() const { return m_sName; }
  int GetProduct() const { return m_nProduct; }
  // "<tab>_" + suffix.
  TAV::CStringT<char> Id(const char* pszSuffix) const;
  // The tab's markup: banner, description, the list's place, the error
  // panel (hidden).
  virtual TAV::CStringT<char> GetContent();
  // Takes "OnActivate", "OnDeactivate" and "<tab>_OnFix" (the error panel's
  // button: a review of the computers).
  virtual void HandleHtmlEvent(const TAV::CStringT<char>& sEvent, CTavUIEvent* pEvent,
                               bool& bPassOn);
  virtual void EnableControls() {}
  // The window exists: the tab places its native list.
  virtual void OnWindowCreated() {}
  // The window goes: the tab lets its native list go first.
  virtual void OnWindowDestroying() {}
  virtual void UpdateGUI() {}
  virtual bool IsUpdateEnabled() const { return false; }
  virtual void ApplyState(const CDashboardTabState& state) { m_state = state; }
  // The error panel with its text, or hidden.
  void ShowError(const TAV::CStringT<char>& sText);
  void HideError();
  bool IsActive() const { return m_bActive; }
  CZemoDashboardDlg* Dashboard() const { return m_pDashboard; }

 protected:
  CZemoDashboardDlg* m_pDashboard;
  TAV::CStringT<char> m_sTabId, m_sName, m_sHeader, m_sDescription;
  int m_nProduct;
  bool m_bActive = false;
  CDashboardTabState m_state;
};

// A tab whose content is a list of rows (one markup cell per column),
// shown in the native list view (zm-dashboard-list.h) at "<tab>_list".
class CDashboardRowsTab : public CZemoDashboardTab {
 public:
  using CStr = TAV::CStringT<char>;
  struct Column {
    CStr sId, sTitle;
    int nWidth, nMinWidth;
  };
  struct Row {
    int nItemId;
    CStr sKey;
    std::vector<CStr> cells;
  };
  using CZemoDashboardTab::CZemoDashboardTab;
  ~CDashboardRowsTab() override;

  const std::vector<Row>& Rows() const { return m_rows; }
  const std::vector<Column>& Columns() const { return m_columns; }
  void SelectRow(int nIndex) {
    m_nSelectedItem = nIndex >= 0 && nIndex < static_cast<int>(m_rows.size())
                          ? m_rows[static_cast<size_t>(nIndex)].nItemId
                          : -1;
  }
  int SelectedItemId() const { return m_nSelectedItem; }
  // The row's menu at the point (window coordinates).
  virtual void ShowContextMenu(const TavPoint&) {}
  // Saved column widths (at least each column's minimum).
  void ApplyState(const CDashboardTabState& state) override;
  void OnWindowCreated() override;
  void OnWindowDestroying() override;
  // The native list (null before the window exists).
  CDashboardListView* ListView() const { return m_pListView.get(); }
  // The list mirrors the rows again.
  void SyncList();

 protected:
  std::vector<Column> m_columns;
  std::vector<Row> m_rows;
  int m_nNextItemId = 1;
  int m_nSelectedItem = -1;
  std::unique_ptr<CDashboardListView> m_pListView;
};

class CZemoDashboardDlg : public CTavUIHtmlDialog {
 public:
  explicit CZemoDashboardDlg(CZemoApp* pApp);
  ~CZemoDashboardDlg() override;

  // Loads the markup and shows tab 0; false with the loader's error (the
  // window then shows it in a message box and stays empty).
  bool Init(TAV::CStringT<char>& sErr);
  // Creates the window with the saved frame and shows it.
  bool CreateAndShow();

  static TAV::CStringT<char> BuildTabSelectorId(int n);
  static TAV::CStringT<char> BuildTabContentElementId(int n);
  TAV::CStringT<char> BuildHTML() const;

  int GetTabIndex(const TAV::CStringT<char>& sTabId) const;
  int GetCurrentTab() const { return m_nCurrent; }
  int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
  CZemoDashboardTab* GetTab(int n) const;
  void ShowTabWithIndex(int n, bool bNotify);

  void HandleHtmlEvent(const TAV::CStringT<char>& sEvent, CTavUIEvent* pEvent,
                       bool& bPassOn) override;
  // Once per timer tick.
  void UpdateDashboardGUI();
  bool NeedUpdateUserInformation();
  void UpdateDashboardUserInformation();

  void SaveGuiState();
  void ScheduleGuiStateSave();
  void SaveGuiStateIfNeeded();
  // A column's new width (the tabs' lists report it): stored and saved.
  bool HandleTableColumnResize(const TAV::CStringT<char>& sTabId,
                               const TAV::CStringT<char>& sColumn, int nWidth);

  void SetPendingSharePath(const std::string& s) { m_sPendingShare = s; }
  const std::string& PendingSharePath() const { return m_sPendingShare; }
  // Shares the pending path: shows the shared-by-me tab and runs its
  // unified sharing dialog for the path modally over this window
  // (`CSharedByMeTab::AddSharedFolderWithAccessMode`; tests replace the
  // modal run with `CSharedByMeTab::SetShareDialogHook`), then empties the
  // path and asks for a review of the servers. A path pending when the
  // window is shown (`CreateAndShow`) is shared from the event loop once
  // that call has returned; one that comes while a sharing dialog runs is
  // shared after it.
  void AddShare();
  CZemoApp* App() const { return m_pApp; }

  bool OnClose() override;
  void OnWindowDestroyed() override;

 private:
  void AttachTab(CZemoDashboardTab* pTab);

  CZemoApp* m_pApp;
  std::vector<std::unique_ptr<CZemoDashboardTab>> m_tabs;
  int m_nCurrent = -1;
  int m_nStorageTab = -1;
  bool m_bLastSignedIn = false;
  bool m_bUserInfoShown = false;
  TAV::CStringT<char> m_sLastEmail;
  bool m_bSavePending = false;
  time_t m_tSaveDue = 0;
  bool m_bSiblingAccount = false;
  std::string m_sPendingShare;
  bool m_bSharing = false;  // AddShare's dialog runs
};
