// zm-shared-by-me-tab.cpp: the shared-by-me tab (see zm-shared-by-me-tab.h).
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"

#include <strings.h>
#include <QDesktopServices>
#include <QInputDialog>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <ctime>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "accountui/setup/sharing-dlg.h"
#include "filesys/qz-fs-url.h"
#include "mounter/zm-mounter-state.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "ui/markup/ttables-html-menu.h"

using CStr = TAV::CStringT<char>;

// Shows the folders the signed-in user shares with others and lets them add, open, unmount,
// rename, toggle read-only and remove them. Grants come from the account service into `m_grants`;
// `RefreshVisibleList` turns them into rows, and `m_rowGrants` maps each row's item id back to its
// grant. Actions read the selected grant, do their server work through `m_async` and change the
// tab in the completion part. Rows get new ids on each rebuild, so anything that must outlast one
// (selection, running renames and toggles) is held by grant key. Setting this flag makes the next
// `UpdateGUI` fetch the list again.
bool g_bUpdateSharedByMe = false;

namespace {

// Action names under which `m_async` records a running rename or read-only change of a row. The
// start of an action and the menu's busy test must use the same name.
const char kRenameId[] = "rename";
const char kReadWriteId[] = "readwrite";

// Each tag type gets its own static instance. The tags are needed because several hooks share one
// signature: the confirm and share dialog hooks, for example, are both `bool(const CStr&)` and
// would overwrite each other if stored by function type. An empty `fn` means that the real dialog
// or action is used.
template <class F>
F& Hook() {
  static F s_fn;
  return s_fn;
}
struct ConfirmTag {
  std::function<bool(const CStr&)> fn;
};
struct PromptTag {
  std::function<bool(CStr&)> fn;
};
struct MessageTag {
  std::function<void(const CStr&)> fn;
};
struct OpenTag {
  std::function<void(const CStr&)> fn;
};
struct ShareDialogTag {
  std::function<bool(const CStr&)> fn;
};

CStr Img(const char* pszName) {
  return CStr("<img src=\"const://?name=") + pszName + "\" width=\"16px\" height=\"16px\"/>";
}

// The text is escaped here, so callers pass it raw; escaping it before the call would show the
// entities to the user.
CStr Decorate(const CStr& sText, bool bDim) {
  return CStr("<span style=\"width:flexy;word-wrap:break-word\"") +
         (bDim ? " class=\"offline_device\"" : "") + ">" + ZmDashEscape(sText) + "</span>";
}

// Computer ids are compared without regard to letter case, so "PC-One" and "pc-one" are the same
// computer.
bool IsThisComputer(const QmUserFolderGrant& g) {
  const CStr& sThis = g_QzAcct_conn.CompId;
  return sThis.GetLength() == g.m_sFrCompIdA.GetLength() &&
         strcasecmp(sThis.GetRawString(), g.m_sFrCompIdA.GetRawString()) == 0;
}

}  // namespace

// Returns the reason a name is refused, or an empty string when it is acceptable. The empty name
// is tested before the short one to get its own message. With the limits 3 and 59, "ab" is too
// short, "a-b" passes and "my docs" fails on the space.
CStr ZmShareNameError(const CStr& sName) {
  if (sName.IsEmpty()) return "Share Name cannot be empty";
  if (sName.GetLength() < 3) return "Share Name cannot be shorter than 3 characters";
  if (sName.GetLength() > 59) return "Share Name cannot be longer than 59 characters";
  for (int i = 0; i < sName.GetLength(); i++) {
    const char c = sName[i];
    // Explicit ASCII ranges keep the result independent of the locale; accented letters are
    // refused, since none of their UTF-8 bytes fall in these ranges.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      return "Share Name can contain A-Z, a-z, 0-9, - and _";
  }
  return CStr();
}

// Asks until the name passes `ZmShareNameError` or the user cancels. `sName` is written only on
// success, so after a cancel the caller still holds the name it passed in.
bool PromptForNewDashboardShareName(QWidget* pParent, CStr& sName) {
  for (;;) {
    CStr sTyped = sName;  // each try starts again from the current name
    bool bOk = false;
    if (Hook<PromptTag>().fn) {
      bOk = Hook<PromptTag>().fn(sTyped);
    } else {
      const QString s = QInputDialog::getText(
          pParent, QStringLiteral("Rename"), QStringLiteral("Enter new Share Name"),
          QLineEdit::Normal, QString::fromUtf8(sName.GetRawString()), &bOk);
      sTyped = s.toUtf8().constData();
    }
    if (!bOk) return false;
    const CStr sWhy = ZmShareNameError(sTyped);
    if (sWhy.IsEmpty()) {
      sName = sTyped;
      return true;
    }
    if (Hook<MessageTag>().fn)
      Hook<MessageTag>().fn(sWhy);
    else
      ZmMsgBoxSimple(pParent, sWhy.GetRawString(), 16);
  }
}

// This setter and the ones below replace a dialog or an outside action; passing an empty function
// brings the default back. The hooks are static, so they apply to every instance of the tab.
void CSharedByMeTab::SetConfirmHook(std::function<bool(const CStr&)> fn) {
  Hook<ConfirmTag>().fn = std::move(fn);
}
void CSharedByMeTab::SetPromptHook(std::function<bool(CStr&)> fn) {
  Hook<PromptTag>().fn = std::move(fn);
}
void CSharedByMeTab::SetMessageHook(std::function<void(const CStr&)> fn) {
  Hook<MessageTag>().fn = std::move(fn);
}
void CSharedByMeTab::SetOpenFolderHook(std::function<void(const CStr&)> fn) {
  Hook<OpenTag>().fn = std::move(fn);
}
void CSharedByMeTab::SetShareDialogHook(std::function<bool(const CStr& sUrl)> fn) {
  Hook<ShareDialogTag>().fn = std::move(fn);
}

CSharedByMeTab::CSharedByMeTab(CZemoDashboardDlg* pDashboard)
    : CDashboardRowsTab(pDashboard, "shared_by_me", "Folders I Shared", "Folders I Shared",
                        "You are sharing these folders with other ZEMO users:", 1) {
  // The order here is the order in which `ComputeCells` pushes its cells; a column added, moved or
  // removed must be changed in both places.
  m_columns = {{"to_user", "To User", 120, 20},
               {"share_name", "Share Name", 210, 20},
               {"from_device", "From Computer", 120, 20},
               {"from_folder", "From Folder", 210, 20},
               {"read_only", "Read-Only", 94, 20},
               {"remote_disk", "Remote Disk", 220, 120},
               {"status", "Status", 200, 20}};
  // The rename and read-only completions take their failures themselves.
}

void CSharedByMeTab::Message(const CStr& sText) {
  if (Hook<MessageTag>().fn) {
    Hook<MessageTag>().fn(sText);
    return;
  }
  ZmMsgBoxSimple(m_pDashboard ? m_pDashboard->GetWindow() : nullptr, sText.GetRawString(), 16);
}

// Puts the toolbar row into the base tab's markup just above the error row, so the buttons stay
// above any error text.
CStr CSharedByMeTab::GetContent() {
  CStr s = CZemoDashboardTab::GetContent();
  const CStr sBar =
      "<tr><td><table gaps=\"6\"><tr>"
      "<td><button id=\"" +
      Id("add_button") +
      "\" onclick=\"OnAddShare\" tooltiptext=\"Click to select a folder to share and choose who "
      "can access it.\">Add</button></td>"
      "<td><button id=\"" +
      Id("remove_button") +
      "\" onclick=\"OnRemoveShare\" tooltiptext=\"Click to stop sharing the selected "
      "folder.\">Remove</button></td>"
      "<td><input type=\"checkbox\" id=\"" +
      Id("show_offline") + "\" onclick=\"OnShowOfflineDevices(" + m_sTabId +
      ")\">Show offline devices</td>"
      "<td id=\"" +
      Id("progress") +
      "\" class=\"tab_progress\" style=\"width:flexy\">Loading shared folders...</td>"
      "</tr></table></td></tr>\n";
  // The search text has to match the base markup exactly. When it isn't found the toolbar goes at
  // the end instead of being lost.
  const int nAt = s.Find(CStr("<tr><td id=\"") + Id("error") + "\"");
  return nAt < 0 ? s + sBar : CStr(s.GetRawString(), nAt) + sBar + CStr(s.GetRawString() + nAt);
}

// A null text hides the progress cell and leaves its old text in place. Does nothing while the
// dashboard has no such element, so it can be called before the page is built.
void CSharedByMeTab::ShowProgress(const char* pszText) {
  if (m_pDashboard == nullptr || m_pDashboard->GetElementById(Id("progress")) == nullptr) return;
  if (pszText != nullptr) m_pDashboard->SetText(Id("progress"), pszText);
  m_pDashboard->SetVisible(Id("progress"), pszText != nullptr);
}

// Identifies a grant by owner, recipient, computer, folder and share name, one per line. The
// read-only flag is left out, so a toggle keeps the key, while a rename changes it and everything
// stored under the old key has to follow.
CStr CSharedByMeTab::MakeGrantKey(const QmUserFolderGrant& g) {
  CStr s;
  s.Format("%s\n%s\n%s\n%s\n%s", g.m_sFrUserIdA.GetRawString(), g.m_sToUserIdA.GetRawString(),
           g.m_sFrCompIdA.GetRawString(), g.m_sFrFolderA.GetRawString(),
           g.m_sToServerA.GetRawString());
  return s;
}

CStr CSharedByMeTab::GetFolderServerURL(const QmUserFolderGrant& g) {
  return "qztps://" + g.m_sFrCompIdA + "." + g.m_sFrUserIdA + ".zemo";
}

// Busy means that a rename or a read-only change is under way. The actions on a selected share
// test this first, so a second change can't start on a grant whose key or flag is about to change.
bool CSharedByMeTab::IsGrantBusy(const QmUserFolderGrant& g) const {
  const std::string k = MakeGrantKey(g).GetRawString();
  return m_renaming.count(k) != 0 || m_toggling.count(k) != 0;
}

// Hands out a copy, which stays valid when `m_rowGrants` is cleared or changed later. False when
// nothing is selected or the selected id has no row; `grant` is then untouched.
bool CSharedByMeTab::GetSelectedGrant(QmUserFolderGrant& grant) const {
  auto it = m_rowGrants.find(m_nSelectedItem);
  if (it == m_rowGrants.end()) return false;
  grant = it->second;
  return true;
}

// Builds the seven cells in column order. It also has a side effect that others rely on: it
// records the computer's current mount status in `m_statuses`, which `RefreshVisibleList` filters
// by and `UpdateGUI` compares against.
void CSharedByMeTab::ComputeCells(const QmUserFolderGrant& g, std::vector<CStr>& cells) {
  const CStr sUrl = GetFolderServerURL(g);
  ZmGuiMountListEntry e;
  const bool bFound = ZmGetServerGuiInfo(sUrl, e);
  m_statuses[sUrl.GetRawString()] = e.m_status;
  const std::string sKey = MakeGrantKey(g).GetRawString();
  const bool bRenaming = m_renaming.count(sKey) != 0, bToggling = m_toggling.count(sKey) != 0;
  const bool bBusy = bRenaming || bToggling;
  const bool bDim = bBusy || e.m_status == eZmMsOffline;
  cells.clear();
  // The recipient's e-mail address is preferred; the user id stands in when the grant has none.
  cells.push_back(Decorate(g.m_sToEmailA.IsEmpty() ? g.m_sToUserIdA : g.m_sToEmailA, bDim));
  cells.push_back(Decorate(g.m_sToServerA, bDim));
  cells.push_back(Decorate(g.m_sFrCompIdA, bDim));
  cells.push_back(Decorate(TavConvertOfficialPathToDisplay(g.m_sFrFolderA), bDim));
  cells.push_back(Decorate(g.m_bReadOnly ? "Yes" : "No", bDim));
  // Mount and Explore.
  CStr sLabel;
  bool bClick = false;
  // Chooses the label and whether it can be clicked. Only an online computer, mounted or not,
  // gives a clickable label; the states in between show their name only, and all others just the
  // icon. An unmounted share of this computer reads "Open", because `OnOpen` goes straight to the
  // local folder without mounting.
  switch (e.m_status) {
    case eZmMsOnlineUnMounted:
      sLabel = IsThisComputer(g) ? "Open" : "Mount";
      bClick = true;
      break;
    case eZmMsMounting:
      sLabel = "Mounting";
      break;
    case eZmMsUnMounting:
      sLabel = "UnMounting";
      break;
    case eZmMsMounted:
      sLabel = "Mounted";
      bClick = true;
      break;
    default:
      break;
  }
  CStr sMount;
  const CStr sIcon = CDashboardServersTab::MakeStatusIconHTML(e.m_status);
  // Without a working mounter the cell shows the bare status icon with no label and no click,
  // whatever the status.
  if (!g_bZmDashMounterReady) {
    sMount = "<span class=\"mount_button_disabled\">" + sIcon + "</span>";
  } else if (bClick && !bBusy) {
    sMount = "<span class=\"mount_button\" tooltiptext=\"" + sLabel +
             "\" onclick=\"OnSharedByMeTab_Mount\" style=\"cursor:pointer\">" + sIcon +
             Decorate(sLabel, bDim) + "</span>";
  } else {
    sMount = "<span class=\"mount_button_disabled\">" + sIcon +
             (sLabel.IsEmpty() ? CStr() : Decorate(sLabel, bDim)) + "</span>";
  }
  CStr sExplore = e.m_status != eZmMsOffline && !bBusy
                      ? "<span class=\"explore_button\" onclick=\"OnSharedByMeTab_Explore\" "
                        "style=\"cursor:pointer\">" +
                            Img("explore-zemo.svg") + "Explore</span>"
                      : "<span class=\"explore_button_disabled\">" +
                            Img("explore-zemo-disabled.svg") + "</span>";
  cells.push_back(sMount + " " + sExplore);
  // Status.
  CStr sStatus;
  // A running rename or toggle takes precedence over the mount status. An online computer that is
  // mounted or simply unmounted matches no branch, which leaves the cell empty.
  if (bRenaming) {
    sStatus = "Renaming...";
  } else if (bToggling) {
    sStatus = "Toggling Read-Only flag...";
  } else if (e.m_status == eZmMsMounting) {
    sStatus = "Mounting";
  } else if (e.m_status == eZmMsUnMounting) {
    sStatus = "UnMounting";
  } else if (e.m_status == eZmMsOffline) {
    // For an offline computer the text tells apart one that is known but away, with its last-seen
    // time, from one that is not found among the user's devices at all.
    sStatus = bFound ? MakeOfflineStatusText(e.m_tLastSeen, e.m_err, time(nullptr))
                     : "Device \"" + g.m_sFrCompIdA +
                           "\" was not found among the devices you installed ZEMO on";
  }
  cells.push_back(Decorate(sStatus, bDim));
}

// Runs the sharing dialog with an empty path and fetches the list again when it reports success.
// False leaves the list as it was.
bool CSharedByMeTab::AddPrivatelySharedFolderAfterSelecting() {
  const long hParent = m_pDashboard != nullptr ? m_pDashboard->GetHandle() : 0;
  CZemoSharingDlgDelegate delegate;
  ZmInstallFileServingCheck();
  if (!TavShareFolderGUIWithOptions(CStr(), hParent, &delegate)) return false;
  ReloadListFromServer();
  return true;
}

bool CSharedByMeTab::AddSharedFolderWithAccessMode(const CStr& sPath) {
  const long hParent = m_pDashboard != nullptr ? m_pDashboard->GetHandle() : 0;
  CZemoSharingDlgDelegate delegate;
  ZmInstallFileServingCheck();
  // The path is converted from display to official form before either the hook or the dialog gets
  // it, so a hook sees the same URL as the real dialog.
  const CStr sUrl = QzConvertDisplayUrlToOfficalA(sPath);
  const bool bShared = Hook<ShareDialogTag>().fn
                           ? Hook<ShareDialogTag>().fn(sUrl)
                           : TavShareFolderWithAccessModeGUI(sUrl, hParent, &delegate);
  if (!bShared) return false;
  ReloadListFromServer();
  return true;
}

// Runs at most one fetch at a time. Calls that arrive meanwhile only set `m_bRefetch`, so three
// calls during a fetch lead to one further fetch, which starts when the current one completes and
// therefore sees later changes.
void CSharedByMeTab::ReloadListFromServer() {
  if (m_bFetching) {
    m_bRefetch = true;
    return;
  }
  if (g_QzAcct_conn.UserId.IsEmpty()) return;  // signed out: nothing to ask for
  m_bFetching = true;
  m_fetchErr = TavTErr_None;
  m_sFetchErr.Empty();
  ShowProgress("Loading shared folders...");
  // The work part gets its own copy of the account and a shared result vector and captures no tab
  // pointer; only the completion part touches members.
  const QzAccountInfo acct = g_QzAcct_conn;
  auto spGrants = std::make_shared<std::vector<QmUserFolderGrant>>();
  m_async.Run(
      [acct, spGrants](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupDefaultProduct(product);
        TAV::CTavList<QmUserFolderGrant> list;
        if (!TavQzAccountGetShared(product, acct, false, list, err, sErr)) return false;
        for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
          spGrants->push_back(list.GetNext(pos));
        return true;
      },
      [this, spGrants](bool bOk, TavTermErr err, const CStr& sErr) {
        // Must be cleared before the refetch at the end, as `ReloadListFromServer` would otherwise
        // take the finished fetch for a running one and only set `m_bRefetch` again.
        m_bFetching = false;
        if (bOk) {
          m_grants = *spGrants;
          // Orders by recipient id, then computer, then share name, ignoring letter case. The id
          // is compared even where the cell shows an e-mail address, so the visible order may not
          // look alphabetical.
          std::sort(
              m_grants.begin(), m_grants.end(),
              [](const QmUserFolderGrant& a, const QmUserFolderGrant& b) {
                int n = strcasecmp(a.m_sToUserIdA.GetRawString(), b.m_sToUserIdA.GetRawString());
                if (n == 0)
                  n = strcasecmp(a.m_sFrCompIdA.GetRawString(), b.m_sFrCompIdA.GetRawString());
                if (n == 0)
                  n = strcasecmp(a.m_sToServerA.GetRawString(), b.m_sToServerA.GetRawString());
                return n < 0;
              });
        } else {
          // A failed fetch empties the list rather than leaving old rows under the error text;
          // `UpdateLayout` then shows the stored error.
          m_grants.clear();
          m_fetchErr = err;
          m_sFetchErr = sErr;
          g_lf.WriteDateLogFmtA("Dashboard -> Folders I Shared: TavQzAccountGetShared: %s\n",
                                sErr.GetRawString());
        }
        // The one progress cell serves both fetching and removing, so the end of a fetch switches
        // to the removal text while a removal is still running.
        ShowProgress(m_nRemoving > 0 ? "Removing shared folder..." : nullptr);
        RefreshVisibleList();
        if (m_bRefetch) {
          m_bRefetch = false;
          ReloadListFromServer();
        }
      });
}

// Shows or hides the error according to the last fetch result. A fetch clears `m_fetchErr` when it
// starts, but the panel itself changes only when this runs again. A failure without text gets a
// general message.
void CSharedByMeTab::UpdateLayout() {
  if (m_fetchErr != TavTErr_None)
    ShowError(m_sFetchErr.IsEmpty() ? CStr("The shared folders could not be fetched")
                                    : m_sFetchErr);
  else
    HideError();
  if (m_pListView != nullptr) m_pListView->Relayout();
}

// Rebuilds all rows from `m_grants` without asking the server. The selection is remembered by
// grant key, because each row gets a new item id, and is restored if a row with that key still
// exists.
void CSharedByMeTab::RefreshVisibleList() {
  QmUserFolderGrant kept;
  const bool bKeep = GetSelectedGrant(kept);
  const CStr sKeep = bKeep ? MakeGrantKey(kept) : CStr();
  m_rows.clear();
  m_rowGrants.clear();
  // Actions are recorded under the old item ids, which no longer name any row. `m_renaming` and
  // `m_toggling` are keyed by grant, so the new rows still show a change in progress.
  m_async.ClearRunningActions();
  m_nSelectedItem = -1;
  const bool bShowDead = ZmClientOptions().m_shell.m_bShowDeadDevices;
  int nReselect = -1;
  for (const QmUserFolderGrant& g : m_grants) {
    Row r;
    // Has to come before the offline test, which reads the status this call stores. It also means
    // that hidden shares have their status recorded, so their computer coming online can be
    // noticed.
    ComputeCells(g, r.cells);
    if (m_statuses[GetFolderServerURL(g).GetRawString()] == eZmMsOffline && !bShowDead) continue;
    // Ids keep counting up and are not reused on a rebuild, so an id from before it can't match a
    // different share.
    r.nItemId = m_nNextItemId++;
    r.sKey = MakeGrantKey(g);
    m_rowGrants[r.nItemId] = g;
    if (bKeep && r.sKey == sKeep) nReselect = r.nItemId;
    m_rows.push_back(std::move(r));
  }
  if (bKeep) {
    if (nReselect >= 0)
      m_nSelectedItem = nReselect;
    else
      g_lf.WriteDateLogFmtA(
          "CSharedByMeTab::RefreshVisibleList: selected share disappeared: to-user='%s', "
          "from-comp='%s', from-folder='%s', share-name='%s'\n",
          kept.m_sToUserIdA.GetRawString(), kept.m_sFrCompIdA.GetRawString(),
          kept.m_sFrFolderA.GetRawString(), kept.m_sToServerA.GetRawString());
  }
  UpdateLayout();
  SyncList();
  EnableControls();
}

// Only rows that are shown are searched; a grant hidden by the offline filter gives -1 although it
// is still in `m_grants`.
int CSharedByMeTab::FindRowOfKey(const CStr& sKey) const {
  for (size_t i = 0; i < m_rows.size(); i++)
    if (m_rows[i].sKey == sKey) return static_cast<int>(i);
  return -1;
}

// Recomputes one row in place and does nothing when the key has no row. The offline filter is not
// applied here, so a row whose computer went offline stays until the next `RefreshVisibleList`.
void CSharedByMeTab::RedrawGrantRow(const CStr& sKey) {
  const int n = FindRowOfKey(sKey);
  if (n < 0) return;
  Row& r = m_rows[static_cast<size_t>(n)];
  ComputeCells(m_rowGrants[r.nItemId], r.cells);
  SyncList();
}

// "Remove" is enabled only for a selected grant with no rename or toggle running, so this has to
// be called after the selection or either of those sets changes.
void CSharedByMeTab::EnableControls() {
  if (m_pDashboard == nullptr || m_pDashboard->GetElementById(Id("remove_button")) == nullptr)
    return;
  QmUserFolderGrant g;
  m_pDashboard->SetEnabled(Id("remove_button"), GetSelectedGrant(g) && !IsGrantBusy(g));
}

void CSharedByMeTab::UpdateGUI() {
  // 1 is signed in and 2 signed out; the layout is redone only when this changes, not on each
  // call.
  const int nState = g_QzAcct_conn.UserId.IsEmpty() ? 2 : 1;
  if (nState != m_nLayoutState) {
    m_nLayoutState = nState;
    UpdateLayout();
  }
  // A changed mount status and an outside request both end in the same fetch, whose completion
  // rebuilds the rows. The flag is cleared in either case, since one fetch serves both.
  if (ZemoHaveMountStatusesChanged("CSharedByMeTab::HaveMountStatusesChanged", m_statuses) ||
      g_bUpdateSharedByMe) {
    g_bUpdateSharedByMe = false;
    ReloadListFromServer();
  }
}

// Serves both the menu entry and the click in the row. Neither event carries a row id, so it works
// on the selected share. A folder of this computer is opened directly; any other goes through the
// computer's mount point and depends on its state.
void CSharedByMeTab::OnOpen() {
  g_lf.WriteDateLogA("Dashboard -> Folders I Shared: context menu item selected: Open\n");
  QmUserFolderGrant g;
  if (!GetSelectedGrant(g) || IsGrantBusy(g)) return;
  if (IsThisComputer(g)) {
    if (Hook<OpenTag>().fn)
      Hook<OpenTag>().fn(g.m_sFrFolderA);
    else
      QDesktopServices::openUrl(
          QUrl::fromLocalFile(QString::fromUtf8(g.m_sFrFolderA.GetRawString())));
    return;
  }
  const CStr sUrl = GetFolderServerURL(g);
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServerNoCase(sUrl, &pMp, &pServer) || pMp == nullptr) {
    g_lf.WriteDateLogFmtA("OpenMountedRemoteSharedFolder: Cannot get mount point for: %s\n",
                          sUrl.GetRawString());
    Message("Cannot find device with name: " + g.m_sFrCompIdA);
    return;
  }
  const int32_t st = pMp->GetState(false).m_mount_status;
  CStr sErr;
  if (st == eZmMsMounted) {
    // The folder path is appended as it stands, with no separator added: mount folder "/mnt/pc1"
    // and shared folder "/home/ann/docs" give "/mnt/pc1/home/ann/docs".
    const CStr sPath = pMp->MountFolder() + g.m_sFrFolderA;
    if (Hook<OpenTag>().fn)
      Hook<OpenTag>().fn(sPath);
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(sPath.GetRawString())));
  } else if (st == eZmMsMounting) {
    // A mount already under way is left alone: no second one is started and the user gets no
    // message.
    g_lf.WriteDateLogA(
        "OpenMountedRemoteSharedFolder: Already in the process of mounting. Ret OK\n");
  } else if (st == eZmMsOnlineUnMounted) {
    if (!CDashboardServersTab::MountUrl(sUrl, true, sErr)) Message(sErr);
  } else {
    g_lf.WriteDateLogFmtA("OpenMountedRemoteSharedFolder: Not Ready to Mount. Status %d\n", st);
    Message("Not ready to mount. Try again later.");
  }
}

// Unmounts the whole computer, since the URL names no folder; other shares from the same computer
// lose their mount too. This computer is refused, and any state other than mounted is only logged.
void CSharedByMeTab::OnUnmount() {
  g_lf.WriteDateLogA("Dashboard -> Folders I Shared: context menu item selected: Unmount\n");
  QmUserFolderGrant g;
  if (!GetSelectedGrant(g) || IsGrantBusy(g)) return;
  const CStr sUrl = GetFolderServerURL(g);
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServerNoCase(sUrl, &pMp, &pServer) || pMp == nullptr) {
    Message("Cannot get mount point for: " + sUrl);
    return;
  }
  if (IsThisComputer(g)) {
    g_lf.WriteDateLogFmtA("CSharedByMeTab::OnUnmount: refuse to unmount this computer: %s\n",
                          sUrl.GetRawString());
    return;
  }
  const int32_t st = pMp->GetState(false).m_mount_status;
  if (st == eZmMsMounted)
    CDashboardServersTab::UnmountUrl(sUrl, pMp);
  else
    g_lf.WriteDateLogFmtA("CSharedByMeTab::OnUnmount: not mounted: %s status %d\n",
                          sUrl.GetRawString(), st);
}

// Marks the share as renaming, redraws it, then sends the new name. Cancelling or keeping the same
// name ends it before anything is marked. The old grant `g` goes along with the request so that
// the share can be identified by its current values.
void CSharedByMeTab::OnRename() {
  QmUserFolderGrant g;
  if (!GetSelectedGrant(g) || IsGrantBusy(g)) return;
  CStr sNew = g.m_sToServerA;
  if (!PromptForNewDashboardShareName(m_pDashboard ? m_pDashboard->GetWindow() : nullptr, sNew) ||
      sNew == g.m_sToServerA)
    return;
  const CStr sKey = MakeGrantKey(g);
  m_renaming.insert(sKey.GetRawString());
  RedrawGrantRow(sKey);
  EnableControls();
  const QzAccountInfo acct = g_QzAcct_conn;
  m_async.StartActionForRow(
      m_nSelectedItem, kRenameId,
      [acct, g, sNew](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupZemoProduct(product);
        if (TavQzAccountUpdateShare(product, acct, g, false, sNew, err, sErr)) return true;
        g_lf.WriteDateLogFmtA("Dashboard -> Folders I Shared: TavQzAccountUpdateShare (%s): %s\n",
                              g.m_sToServerA.GetRawString(), sErr.GetRawString());
        return false;
      },
      [this, g, sKey, sNew](bool bOk, TavTermErr, const CStr& sErr) {
        m_renaming.erase(sKey.GetRawString());
        // The row is looked up by key again, because a refresh during the request may have given
        // it another id and position or dropped it.
        const int n = FindRowOfKey(sKey);
        if (bOk && n >= 0) {
          Row& r = m_rows[static_cast<size_t>(n)];
          // The name is part of the key, so the row's grant, the row's key and `m_grants` change
          // together. Without the change in `m_grants` the next rebuild would bring the old name
          // back. `sKey` still holds the old key, which the loop needs to find the entry.
          QmUserFolderGrant& stored = m_rowGrants[r.nItemId];
          stored.m_sToServerA = sNew;
          r.sKey = MakeGrantKey(stored);
          for (QmUserFolderGrant& a : m_grants)
            if (MakeGrantKey(a) == sKey) a.m_sToServerA = sNew;
          RedrawGrantRow(r.sKey);
        } else {
          RedrawGrantRow(sKey);
        }
        EnableControls();
        if (bOk) {
          g_bAccelerateServerReview = true;
        } else {
          Message("Unable to rename Share \"" + g.m_sToServerA + "\":\n" + sErr);
        }
      });
}

// Works like `OnRename`, but the key does not contain the flag, so the same key is valid before
// and after the change.
void CSharedByMeTab::OnToggleReadOnly() {
  QmUserFolderGrant g;
  if (!GetSelectedGrant(g) || IsGrantBusy(g)) return;
  g_lf.WriteDateLogFmtA("Dashboard -> Folders I Shared: context menu item selected: %s\n",
                        g.m_bReadOnly ? "Make Read/Write" : "Make Read-Only");
  const CStr sKey = MakeGrantKey(g);
  m_toggling.insert(sKey.GetRawString());
  RedrawGrantRow(sKey);
  EnableControls();
  const QzAccountInfo acct = g_QzAcct_conn;
  m_async.StartActionForRow(
      m_nSelectedItem, kReadWriteId,
      [acct, g](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupZemoProduct(product);
        // The request carries a copy with the flag inverted and the share name unchanged; the
        // tab's own data changes only once the server has accepted it.
        QmUserFolderGrant copy = g;
        copy.m_bReadOnly = !copy.m_bReadOnly;
        if (TavQzAccountUpdateShare(product, acct, copy, false, copy.m_sToServerA, err, sErr))
          return true;
        g_lf.WriteDateLogFmtA("Dashboard -> Folders I Shared: TavQzAccountUpdateShare (%s): %s\n",
                              g.m_sToServerA.GetRawString(), sErr.GetRawString());
        return false;
      },
      [this, g, sKey](bool bOk, TavTermErr, const CStr& sErr) {
        m_toggling.erase(sKey.GetRawString());
        const int n = FindRowOfKey(sKey);
        if (bOk) {
          g_bAccelerateServerReview = true;
          // Sets the opposite of the value at the start instead of flipping the stored one. If a
          // fetch in the meantime already brought the new value, say from true to false, this
          // writes false again and does not turn it back.
          for (QmUserFolderGrant& a : m_grants)
            if (MakeGrantKey(a) == sKey) a.m_bReadOnly = !g.m_bReadOnly;
          if (n >= 0) {
            m_rowGrants[m_rows[static_cast<size_t>(n)].nItemId].m_bReadOnly = !g.m_bReadOnly;
          } else {
            g_lf.WriteDateLogFmtA(
                "CSharedByMeTab::OnReadOnlyToggled: share row disappeared: to-user='%s', "
                "from-comp='%s', from-folder='%s', share-name='%s'\n",
                g.m_sToUserIdA.GetRawString(), g.m_sFrCompIdA.GetRawString(),
                g.m_sFrFolderA.GetRawString(), g.m_sToServerA.GetRawString());
          }
        }
        // Runs after success and failure alike: the busy mark is gone, so the row shows either the
        // new flag or, after a failure, the unchanged old one.
        RedrawGrantRow(sKey);
        EnableControls();
        if (!bOk)
          Message("Unable to toggle Read-Only flag for Share \"" + g.m_sToServerA + "\":\n" + sErr);
      });
}

// True means that the removal was started, not that it succeeded. The row stays in the list until
// the fetch after a successful removal, and a failure is told in a message box.
bool CSharedByMeTab::RemoveShare() {
  QmUserFolderGrant g;
  if (!GetSelectedGrant(g) || IsGrantBusy(g)) return false;
  const CStr sText = "Do you want to stop sharing this folder?\n\nTo user: " +
                     (g.m_sToEmailA.IsEmpty() ? g.m_sToUserIdA : g.m_sToEmailA) +
                     "\nFrom computer: " + g.m_sFrCompIdA + "\nFrom folder: " + g.m_sFrFolderA;
  const bool bYes = Hook<ConfirmTag>().fn
                        ? Hook<ConfirmTag>().fn(sText)
                        : ZmMsgBoxSimple(m_pDashboard ? m_pDashboard->GetWindow() : nullptr,
                                         sText.GetRawString(), 4 | 0x20) == 6;
  if (!bYes) return false;
  // A count rather than a flag, because a removal does not make a grant busy and a second one can
  // start before the first has finished.
  m_nRemoving++;
  ShowProgress("Removing shared folder...");
  const QzAccountInfo acct = g_QzAcct_conn;
  m_async.Run(
      [acct, g](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupDefaultProduct(product);
        return TavQzAccountDeleteShared(product, acct, g, err, sErr);
      },
      [this](bool bOk, TavTermErr, const CStr& sErr) {
        m_nRemoving--;
        ShowProgress(m_bFetching ? "Loading shared folders..." : nullptr);
        if (!bOk) {
          Message("Remove folder\n\n" + sErr);
          return;
        }
        g_bAccelerateServerReview = true;
        ReloadListFromServer();
      });
  return true;
}

// Builds the menu for the current state of the share. Entries other than "Unmount" are always
// present and merely disabled when they don't apply; "Unmount" appears only for another computer
// that is mounted.
CStr CSharedByMeTab::BuildContextMenuMarkup(const QmUserFolderGrant& g) const {
  ZmGuiMountListEntry e;
  const bool bFound = ZmGetServerGuiInfo(GetFolderServerURL(g), e);
  const bool bBusy = IsGrantBusy(g) || m_async.IsActionRunning(m_nSelectedItem, kRenameId) ||
                     m_async.IsActionRunning(m_nSelectedItem, kReadWriteId);
  auto item = [](const char* pszEvent, bool bEnabled, const CStr& sExtra, const CStr& sText) {
    return CStr("<p onclick=\"") + pszEvent + "\" enabled=\"" + (bEnabled ? "1" : "0") + "\"" +
           sExtra + ">" + sText + "</p>";
  };
  // Open needs a known computer in one of the two states that `OnOpen` can act on, so it is
  // disabled while mounting, unmounting or offline.
  const bool bOpen =
      bFound && !bBusy && (e.m_status == eZmMsOnlineUnMounted || e.m_status == eZmMsMounted);
  CStr s = item("OnOpen", bOpen, "", ZmDashMenuText("Cmd_Open", "Open")) + "<hr/>";
  s += item("OnToggleReadOnly", !bBusy, g.m_bReadOnly ? " value=\"1\"" : " value=\"0\"",
            ZmDashMenuText("ReadOnly", "Read Only"));
  if (bFound && !IsThisComputer(g) && e.m_status == eZmMsMounted)
    s += "<hr/>" + item("OnUnmount", !bBusy, "", ZmDashMenuText("Btn_Unmount", "Unmount"));
  s += "<hr/>" + item("OnRename", !bBusy, "", ZmDashMenuText("Cmd_Rename", "Rename"));
  s += item("OnRemoveShare", !bBusy, "", ZmDashMenuText("Cmd_Remove", "Remove"));
  return s;
}

// Shows the menu and sends the chosen entry through `HandleHtmlEvent`, so menu entries and buttons
// run the same code. The event pointer is null on this path. Closing the menu without a choice
// gives an empty id and does nothing.
void CSharedByMeTab::ShowContextMenu(const TavPoint& pt) {
  QmUserFolderGrant g;
  if (!GetSelectedGrant(g) || m_pDashboard == nullptr) return;
  g_lf.WriteDateLogFmtA("Dashboard -> Folders I Shared: context menu shown: \"%s\"\n",
                        g.m_sToServerA.GetRawString());
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  if (!menu.LoadFromHtml(
          "<html><head></head><body iconsize=16>" + BuildContextMenuMarkup(g) + "</body></html>",
          err, sErr)) {
    Message("parsing menu: " + sErr);
    return;
  }
  if (QWidget* pWnd = m_pDashboard->GetWindow()) {
    // The point comes in window coordinates, while the menu is placed in screen coordinates.
    const QPoint at = pWnd->mapToGlobal(QPoint(static_cast<int>(pt.X()), static_cast<int>(pt.Y())));
    menu.ShowAt(TavPoint(at.x(), at.y()), 0, nullptr);
  }
  const CStr sEvent = menu.GetResultEventId();
  if (sEvent.IsEmpty()) return;
  bool bPass = true;
  HandleHtmlEvent(sEvent, nullptr, bPass);
}

void CSharedByMeTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  // Activation is handled before the `m_bActive` test, which would drop it on a tab that is not
  // active yet.
  if (sEvent == "OnActivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    m_bUpdates = true;
    ReloadListFromServer();
    // Shows the grants from the last fetch with current statuses at once, while the new fetch is
    // still running.
    RefreshVisibleList();
    if (m_pDashboard != nullptr)
      m_pDashboard->SetCheckBoxCheck(Id("show_offline"),
                                     ZmClientOptions().m_shell.m_bShowDeadDevices);
    return;
  }
  if (sEvent == "OnDeactivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    m_bUpdates = false;
    return;
  }
  // Other tabs use event names such as "OnOpen" and "OnRename" too, so an inactive tab must leave
  // them alone.
  if (!m_bActive) return;
  bool bTaken = true;
  if (sEvent == "OnAddShare") {
    g_lf.WriteDateLogA("Dashboard -> Folders I Shared: button pushed: \"Add\"\n");
    AddPrivatelySharedFolderAfterSelecting();
  } else if (sEvent == "OnRemoveShare") {
    RemoveShare();
  } else if (sEvent == "OnSharedByMeListContextMenu") {
  } else if (sEvent == "OnSharedByMeTab_Mount" || sEvent == "OnOpen") {
    OnOpen();
  } else if (sEvent == "OnSharedByMeTab_Explore") {
    g_lf.WriteDateLogA("Dashboard -> Folders I Shared: in-line Explore button clicked: list\n");
  } else if (sEvent == "OnToggleReadOnly") {
    OnToggleReadOnly();
  } else if (sEvent == "OnRename") {
    OnRename();
  } else if (sEvent == "OnUnmount") {
    OnUnmount();
  } else if (sEvent.Find("OnShowOfflineDevices") == 0) {
    // Every tab's checkbox sends the same event with its own id in parentheses; one meant for
    // another tab is left to be passed on.
    if (sEvent.Find("(" + m_sTabId + ")") < 0) return;
    ZemoClientOptions opts = ZmClientOptions();
    opts.m_shell.m_bShowDeadDevices =
        m_pDashboard != nullptr && m_pDashboard->GetCheckBoxCheck(Id("show_offline"));
    TavTermErr err;
    CStr sErr;
    // Saving comes before the refresh because `RefreshVisibleList` filters by the client options,
    // not by the checkbox. A failed save is only logged.
    if (!ZmSaveClientOptions(opts, "Show offline devices", err, sErr))
      g_lf.WriteDateLogFmtA("Dashboard -> Folders I Shared: %s\n", sErr.GetRawString());
    RefreshVisibleList();
  } else if (sEvent == Id("OnFix")) {
    HideError();
    g_bAccelerateServerReview = true;
    ReloadListFromServer();
  } else {
    // An event not known here leaves `bPassOn` as the caller set it, so others can still handle
    // it.
    bTaken = false;
  }
  if (bTaken) bPassOn = false;
}
