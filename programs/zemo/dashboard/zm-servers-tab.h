// zm-servers-tab.h: `CDashboardServersTab`, the base of the dashboard tabs
// that list mounted computers and shared folders, with its rows and the
// cell builders; `CMyComputersTab`, the tab of this product's computers.
//
// Rows. One row per computer (or shared folder), keyed by its URL, its
// cells markup strings, one per column. `UpdateServerList` rebuilds a
// working map from the mounter's listed servers (only trying their lock:
// a busy lock leaves the rows as they are), deletes rows whose key went,
// replaces only the cells whose markup changed and inserts new rows before
// the first row the tab's compare function orders after them (at the end
// without one). A row keeps its place once inserted.
//
// Listing rule: a server is listed when it is listed by the review, "Show
// offline devices" is on or it is online, the tab takes its kind, and it is
// online or was last seen at most 864000 seconds (10 days) ago (a last-seen
// time of 0 never).
//
// The clock is a seam (`SetClockForTest`); the mount of a computer goes
// through `SetMountHook` (the default mounts through the mount point).
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-gui-mount-list-entry.h"
#include "programs/zemo/app/zm-vnc-options.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/qztp-conn-info.h"

class ZemoMountedServer;
class ZemoMountPoint;
class CDashboardListView;
class CHtmlListAsyncActions;
class CDevicePropDialog;

// Whether mounting is possible here (the FUSE device is there); the cells
// show no mount label without it.
extern bool g_bZmDashMounterReady;

// The offline status text: "Seen N day(s)/hour(s)/minute(s) ago" for a
// past last-online time without error, else "Offline".
TAV::CStringT<char> MakeOfflineStatusText(int64_t tLastOnline, TavTermErr err, int64_t tNow);
// "RDC", "VNC", "WEB", "QZTP", else "Unkonwn Service Type N".
TAV::CStringT<char> QzServiceTypeStr(int32_t nType);
// Markup text escaping (&, <, >, ").
TAV::CStringT<char> ZmDashEscape(const TAV::CStringT<char>& s);
// A menu entry's text, escaped for markup: the language table's text of
// `pszKey` ("Cmd_Open") when the table holds one, else `pszEnglish`.
TAV::CStringT<char> ZmDashMenuText(const char* pszKey, const char* pszEnglish);

class CDashboardServersTab : public CDashboardRowsTab {
 public:
  using CmpFunc = int (*)(const ZmGuiMountListEntry&, const ZmGuiMountListEntry&);

  CDashboardServersTab(CZemoDashboardDlg* pDashboard, const char* pszTabId, const char* pszName,
                       const char* pszHeader, const char* pszDescription, int nProduct);
  ~CDashboardServersTab() override;

  // --- what a tab decides ---
  virtual bool IsServerOurType(const ZemoMountedServer& s) const = 0;
  virtual void ComputeItemValues(const ZmGuiMountListEntry& e, std::vector<CStr>& cells) const = 0;
  virtual CmpFunc GetListEntryCmpFunc() const { return nullptr; }
  virtual bool IsItemBeingRenamed(const CStr&) const { return false; }
  virtual bool IsItemBeingRemoved(const CStr&) const { return false; }

  // --- rows ---
  // False when the listed servers' lock was busy or mounts shut down (the
  // rows unchanged).
  bool UpdateServerList();
  // The row's entry as the last refresh saw it.
  const ZmGuiMountListEntry* EntryOf(const CStr& sKey) const;
  int FindRow(const CStr& sKey) const;
  bool GetSelectedItemUrl(CStr& sUrl) const;
  // Cells that changed since the last refresh (a count the window redraws
  // from; 0 for an unchanged list).
  int LastRefreshChanges() const { return m_nLastChanges; }

  // --- the context menu ---
  struct CSelectedServerInfo {
    CStr sUrl;
    bool bFound = false, bMounted = false, bBusy = false;
    int32_t status = eZmMsOffline;
    bool bAlwaysMounted = false;
  };
  bool GetSelectedServerInfo(CSelectedServerInfo& info) const;
  // The menu of the selected row: Open, Keep Always Mounted (checked from
  // the mount options), Unmount (mounted only), Properties, then the tab's.
  CStr BuildContextMenuMarkup(const CSelectedServerInfo& info) const;
  virtual void AppendThisTabMenuItems(const CSelectedServerInfo&, CStr&) const {}
  // Shows it at the point (window coordinates) and runs the chosen entry.
  void ShowContextMenu(const TavPoint& pt) override;
  // "Keep Always Mounted" switched for the selected row: stored in its
  // mount options and the options saved; switched on, it mounts.
  void OnAlwaysMountToggle();
  // The selected row unmounted when it is mounted (else a log line).
  void OnUnmount();
  // Device Properties of the selected row: its mount folder (else its
  // URL), with the computer's name and comment when it is known.
  void ShowProperties();
  // Tests: gets the filled dialog instead of running it.
  static void SetPropertiesHook(std::function<void(CDevicePropDialog&)> fn);

  // --- actions ---
  // Mounts the selected computer and opens its folder, or opens a mounted
  // one; kind 6 "Selected Item not found", "Cannot get mount point for: <url>",
  // this computer's text, "DoMountOpen: Not Ready to Mount: status N".
  bool DoMountOpen(TavTermErr& err, CStr& sErr);
  // Opens the selected computer in the explorer ("/conn=" of the account
  // key "qztps://<user id>" and the computer's name); kind 6 "Selected
  // Item not found". A failed start is shown here and still gives true.
  bool DoOpenInZemoExplorer(TavTermErr& err, CStr& sErr);
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void UpdateGUI() override;
  // The list while this product is signed in, else the error panel with
  // the review's reason ("Signed Out", "Credentials are invalid", "Enter
  // One-Time Password", "Failed to connect to server", "Not signed in")
  // and its button ("Sign In", "Setup Account", "Enter OTP").
  void UpdateTabLayout();
  bool IsTabSignedIn() const;
  // Whether the product's account is signed in (1 this product, 0 the
  // sibling product's).
  static bool IsProductSignedIn(CZemoDashboardDlg* pDash, int nProduct);
  // A tab's panel: its list when signed in, else the error panel as above.
  static void ShowSignInLayout(CZemoDashboardTab& tab, bool bSigned);
  // The error panel's texts for a review code and whether the account has
  // a user id.
  static void FillErrorData(int nCode, bool bHasUserId, const CStr& sReviewError, CStr& sSummary,
                            CStr& sDetails, CStr& sButton);
  bool IsUpdateEnabled() const override { return m_bUpdates; }

  // --- cells ---
  static CStr DecorateText(const CStr& sText, const ZmGuiMountListEntry& e);
  static CStr MakeStatusIconHTML(int32_t nStatus);
  CStr MakeMountButtonHTML(const ZmGuiMountListEntry& e) const;
  CStr MakeExploreButtonHTML(const ZmGuiMountListEntry& e) const;
  CStr MakeRemoteDiskCellHTML(const ZmGuiMountListEntry& e) const {
    return MakeMountButtonHTML(e) + MakeExploreButtonHTML(e);
  }
  // nType 1 RDP, 2 VNC, 3 web proxy.
  CStr MakeServiceButtonHTML(const ZmGuiMountListEntry& e, int nType) const;
  static CStr MakeStatusText(const ZmGuiMountListEntry& e);
  static CStr MakeCommentText(const ZmGuiMountListEntry& e);

  static void SetClockForTest(std::function<int64_t()> fn);
  // (URL, open afterwards) -> success with the error text.
  using MountHook = std::function<bool(const CStr& sUrl, bool bOpen, CStr& sErr)>;
  static void SetMountHook(MountHook fn);
  using UnmountHook = std::function<void(const CStr& sUrl)>;
  static void SetUnmountHook(UnmountHook fn);
  // The mount (and open) of a URL as the tabs do it: through the seam, else
  // through its mount point; false with the error text.
  static bool MountUrl(const CStr& sUrl, bool bOpen, CStr& sErr);
  // The unmount of a mounted URL: through the seam, else its mount point.
  static void UnmountUrl(const CStr& sUrl, ZemoMountPoint* pMp);

 protected:
  // Before the first row the tab's order puts after the entry (at the end
  // without an order); `rowEntries` follows the rows.
  void InsertItem(std::vector<const ZmGuiMountListEntry*>& rowEntries, const ZmGuiMountListEntry& e,
                  const CStr& sKey, std::vector<CStr> cells);

  std::map<std::string, ZmGuiMountListEntry> m_entries;
  int m_nLastChanges = 0;
  bool m_bRowsInOrder = true;
  int m_nLayoutState =
      0;  // 0 not laid out, 1 signed in, 2 not  // the rows in the tab's order (inserts keep it)
  bool m_bUpdates = false;
  CStr m_sMountEvent, m_sExploreEvent, m_sRdpEvent, m_sVncEvent, m_sWebEvent;
};

// The computers of this product's account (kind 0). Their remote desktop,
// VNC and web proxy buttons ("OnMyComputers_RDP", "_VNC", "_WebProxy", and
// the menu's "OnRDCConnection", "OnVNCConnection") open a tunnel to the
// computer and start its program (zm-remote-tunnels.h) on the tab's
// asynchronous actions: the window goes on answering while the tunnel is
// set up ("<tab>_progress" says so), and a failure is told in an error box.
// A session of the type that runs already is not opened twice.
// "OnShowVNCOptions" opens the viewer's options for the computer.
class CMyComputersTab : public CDashboardServersTab {
 public:
  explicit CMyComputersTab(CZemoDashboardDlg* pDashboard);
  ~CMyComputersTab() override;
  static int CmpListEntries(const ZmGuiMountListEntry& a, const ZmGuiMountListEntry& b);
  bool IsServerOurType(const ZemoMountedServer& s) const override;
  void ComputeItemValues(const ZmGuiMountListEntry& e, std::vector<CStr>& cells) const override;
  CmpFunc GetListEntryCmpFunc() const override { return &CmpListEntries; }
  CStr GetContent() override;
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void AppendThisTabMenuItems(const CSelectedServerInfo& info, CStr& s) const override;

  // nType 1 remote desktop, 2 VNC, 3 web proxy: runs the connection window
  // (`CRemoteDesktopConnectionDialog`, which opens the tunnel and starts the
  // program and tells a failure itself) modally over the dashboard; true
  // when it ran, false when nothing was started (nothing selected, a
  // session runs already, a refusal told).
  bool DoRemoteDesktopConnect(int nType);
  void DoShowRemoteDesktopOptions(int nType);

  // Tunnel sets over the transfer protocol ("OnStartTunnelSet_" + the set's
  // key, "OnStopTunnels"): the set's switched-on tunnels listen on their
  // local ports and reach the selected computer; a failure is told in the
  // "StartQZTPTunnels" box and leaves nothing open. Both run on the tab's
  // asynchronous actions (a start shows "<tab>_progress"); `Outstanding`
  // counts them. `InitQZTPTunnels` is the whole start at once, on the GUI
  // thread (it looks the computer up in the mounter's lists).
  void StartTunnels(const CStr& sTunnelSetKey);
  void StopTunnels();
  static bool InitQZTPTunnels(const CStr& sUrl, const TavSocketClientTunnelInfoSet& set,
                              TavClientTunnelPtr& pTunnel, TavTermErr& err, CStr& sErr);
  int Outstanding() const;

  // Seam: the choice of the remote computer's user account for VNC
  // (default: the account dialog). The tunnel and its program are the
  // connection window's (`CRemoteDesktopConnectionDialog::SetConnectFn`).
  static void SetChooseAccountHook(ZmChooseRemoteAccountFn fn);

 private:
  void ShowProgress(bool bShow);
  std::unique_ptr<CHtmlListAsyncActions> m_pAsync;
  int m_nStarting = 0;  // tunnel set starts running
};

// The computers of the sibling product's account (kind 3) where sharing is
// on: the Mount button alone, the common menu, the account named in the
// description.
class CQuorvaneComputersTab : public CDashboardServersTab {
 public:
  explicit CQuorvaneComputersTab(CZemoDashboardDlg* pDashboard);
  // Names, letter case ignored.
  static int CmpListEntries(const ZmGuiMountListEntry& a, const ZmGuiMountListEntry& b);
  bool IsServerOurType(const ZemoMountedServer& s) const override;
  void ComputeItemValues(const ZmGuiMountListEntry& e, std::vector<CStr>& cells) const override;
  CmpFunc GetListEntryCmpFunc() const override { return &CmpListEntries; }
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  // "Quor-Vane-no-substitute Devices where Sharing is turned On for <account>:"
  // with the display name and the e-mail address in parentheses, or the
  // e-mail address alone.
  static CStr MakeDescription(const CStr& sDisplayName, const CStr& sEmail);
  // Sets it from the sibling account (`g_qzAccount`).
  void UpdateListDescription();
};

// Folders other users share with this user (kind 2). Rename ("OnRename")
// and leave ("OnRemoveAccessToSharedFolder") ask first (a mounted share is
// refused: unmount it first), then run at the mediator on the tab's
// asynchronous actions ("RENAME_ACTION", "REMOVE_ACCESS_ACTION"); the row
// shows "Renaming..." or "Deleting..." meanwhile, a failure puts it back
// and says why.
class CSharedWithMeTab : public CDashboardServersTab {
 public:
  explicit CSharedWithMeTab(CZemoDashboardDlg* pDashboard);
  ~CSharedWithMeTab() override;
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void AppendThisTabMenuItems(const CSelectedServerInfo& info, CStr& s) const override;
  void OnRename();
  void OnRemoveAccessToSharedFolder();
  int Outstanding() const;
  bool IsItemBeingRenamed(const CStr& sUrl) const override;
  bool IsItemBeingRemoved(const CStr& sUrl) const override;
  // Seams: the leave question (Yes: true) and the message boxes.
  static void SetConfirmHook(std::function<bool(const CStr&)> fn);
  static void SetMessageHook(std::function<void(const CStr&)> fn);
  // The sharing user, then the share's name, letter case ignored.
  static int CmpListEntries(const ZmGuiMountListEntry& a, const ZmGuiMountListEntry& b);
  bool IsServerOurType(const ZemoMountedServer& s) const override;
  void ComputeItemValues(const ZmGuiMountListEntry& e, std::vector<CStr>& cells) const override;
  CmpFunc GetListEntryCmpFunc() const override { return &CmpListEntries; }

 private:
  // Whether the share of the URL is mounted (or mounting, unmounting).
  static bool IsMounted(const CStr& sUrl, const char* pszTag);
  void Message(const CStr& sText);
  std::unique_ptr<CHtmlListAsyncActions> m_pAsync;
};

// The user's storage (kind 1). The sizes show "--" until they are known:
// the quotas (the mediator's storage grants, fetched once per name) and
// the free space (each storage asked through its file system, at most once
// a minute, at once when the tab is shown) come in on the tab's
// asynchronous actions, so the window never waits for them.
class CStorageTab : public CDashboardServersTab {
 public:
  explicit CStorageTab(CZemoDashboardDlg* pDashboard);
  ~CStorageTab() override;
  // The base's content with the "Add" button ("storage_add-storage",
  // "OnAddStorage").
  CStr GetContent() override;
  // "OnAddStorage": with storage listed already the not-available alert,
  // else the request storage dialog, then a review and the sizes again.
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void UpdateGUI() override;
  // Starts the quota fetch for the listed names not yet asked for.
  void FetchStorageSizes();
  // Starts a free space refresh (none while one runs; unless forced none
  // within 60 s of the last one).
  void RefreshFreeSizes(bool bForce);
  int Outstanding() const;
  // Seam: the free space of one storage URL (default: its file system).
  static void SetFreeSizeHook(std::function<bool(const CStr& sUrl, int64_t& nFree)> fn);
  bool IsServerOurType(const ZemoMountedServer& s) const override;
  void ComputeItemValues(const ZmGuiMountListEntry& e, std::vector<CStr>& cells) const override;
  CmpFunc GetListEntryCmpFunc() const override { return &CMyComputersTab::CmpListEntries; }
  // The quota by display name and the free space by URL (bytes; negative
  // while unknown).
  void SetQuota(const CStr& sName, int64_t n) { m_quota[sName.GetRawString()] = n; }
  void SetFreeSize(const CStr& sUrl, int64_t n) { m_free[sUrl.GetRawString()] = n; }
  // Decimal units with two decimals ("1.50 GB"); "--" for a negative size.
  static CStr SizeText(int64_t n);
  // The value under the key, else under a key equal but for letter case;
  // -1 when none.
  static int64_t Lookup(const std::map<std::string, int64_t>& m, const CStr& sKey);

 private:
  std::map<std::string, int64_t> m_quota, m_free;
  int64_t m_tLastFree = 0;
  bool m_bFreeRunning = false;
  std::unique_ptr<CHtmlListAsyncActions> m_pAsync;
};
