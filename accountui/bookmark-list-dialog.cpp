// bookmark-list-dialog.cpp: the bookmarks of a server account.
#include "accountui/bookmark-list-dialog.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "filesys/qz-fs-url.h"
#include "filesys/qz-server-account.h"
#include "portable/core/tav-string-util-match.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStr T(const char* pszId, const char* pszEnglish) {
  return AccountUiEscape(AccountUiText(pszId, pszEnglish));
}

int64_t Stamp(const CStr& s) { return s.IsEmpty() ? 0 : strtoll(s.GetRawString(), nullptr, 10); }

}  // namespace

CBookmarkListDialog::CBookmarkListDialog(IAccountManager* pManager, const CStr& sAcctKey)
    : m_pManager(pManager), m_sAcctKey(sAcctKey) {}

bool CBookmarkListDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  const CStr s = CStr(
                     "<html><head><title>Bookmarks</title><style>"
                     "button { min-height: 22px; }"
                     ".cell { padding: 4px; }"
                     "</style></head><body cellpadding='20px' rowgap='12'>"
                     "<div id='pCaption'>") +
                 T("Explorer_UnnamedBmkList", "Click location in the list to go to it:") +
                 "</div><table id='pTable' cellwidth='flexy'><tr><td></td><td cellwidth='flexy'>"
                 "<button id='pSortFolder' onclick='OnSortFolder'>Folder</button></td><td>"
                 "<button id='pSortTime' onclick='OnSortTime'>" +
                 T("Browse_Str_Account_ModTime", "Last Modified") +
                 "</button></td><td></td></tr></table></body></html>";
  m_bLoaded = LoadFromHtml(s, err, sErr);
  if (!m_bLoaded) return false;
  SetInitialSizeMin(650, 400);
  Fill();
  Render();
  return true;
}

int CBookmarkListDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

void CBookmarkListDialog::Fill() {
  m_rows.clear();
  m_bErrorRow = false;
  TAV_SOFTASSERT(!m_sAcctKey.IsEmpty());
  QzConnectInfo conn;
  CRow err;
  if (m_pManager == nullptr || !m_pManager->GetAccountConnByKey(m_sAcctKey, conn)) {
    err.sKey.Format("ERROR: GetAccountByKey(%s) failed", m_sAcctKey.GetRawString());
    m_rows.push_back(err);
    m_bErrorRow = true;
    return;
  }
  QzServerAccount acct;
  TavTermErr e;
  CStr sErr;
  if (!m_pManager->GetServerAccountByKey(m_sAcctKey, acct, e, sErr)) {
    err.sKey.Format("ERROR: GetAccount2(%s) failed", m_sAcctKey.GetRawString());
    m_rows.push_back(err);
    m_bErrorRow = true;
    return;
  }
  SetWindowTitle(GfUtf8ToUnicode(CStr("Favorites of ") + acct.GetSummary()).GetRawString());
  std::map<CStr, CStr, CExplorerSortTraits> byKey;
  for (__POSITION* pos = acct.m_mapBookmarks.GetStartPosition(); pos != nullptr;) {
    const auto* p = acct.m_mapBookmarks.GetNext(pos);
    CStr sUrl;
    QzComposeUrlOfServerAcctPlusBmkKey(acct.m_Conn.m_sUrlA, p->m_key, sUrl);
    byKey[p->m_key] = sUrl;
  }
  for (const auto& [sKey, sUrl] : byKey) {
    const auto* p = acct.m_mapBookmarks.Lookup(sKey);
    if (p == nullptr) continue;
    CRow row;
    const int nKind = QzGetAdapterFSType(p->m_value.m_Opts);
    row.sIcon = nKind == 1 ? "fs_encr" : nKind == 2 ? "fs_zip" : "favorites";
    row.sKey = sKey;
    row.sUrl = sUrl;
    row.sTime.Format("%lld", static_cast<long long>(p->m_value.m_tTimeStamp));
    m_rows.push_back(row);
  }
  Sort(m_nSortColumn, m_bDescending);
}

int CBookmarkListDialog::CompareItems(const CRow& a, const CRow& b, int nColumnId) {
  switch (nColumnId) {
    case 0: {
      const int n = strcmp(a.sIcon.GetRawString(), b.sIcon.GetRawString());
      return n < 0 ? -1 : n > 0 ? 1 : 0;
    }
    case 1:
      return CExplorerSortTraits::Compare(a.sKey, b.sKey);
    case 2: {
      const int64_t x = Stamp(a.sTime), y = Stamp(b.sTime);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default:
      return 0;
  }
}

void CBookmarkListDialog::Sort(int nColumnId, bool bDescending) {
  m_nSortColumn = nColumnId;
  m_bDescending = bDescending;
  if (m_bErrorRow) return;
  std::stable_sort(m_rows.begin(), m_rows.end(), [&](const CRow& a, const CRow& b) {
    const int n = CompareItems(a, b, nColumnId);
    return bDescending ? n > 0 : n < 0;
  });
  if (m_bLoaded) Render();
}

void CBookmarkListDialog::Render() {
  while (GetRowCount("pTable") > 1) DeleteRow("pTable", 1);
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const CRow& r = m_rows[i];
    CStr n;
    n.Format("%d", int(i));
    CStr sRow;
    if (m_bErrorRow) {
      sRow = "<tr><td></td><td id='pKey-" + n + "' class='cell'>" + AccountUiEscape(r.sKey) +
             "</td><td></td><td></td></tr>";
    } else {
      sRow = "<tr><td id='pIcon-" + n + "' class='cell'>" + AccountUiEscape(r.sIcon) +
             "</td><td class='cell' cellwidth='flexy'><a id='pKey-" + n +
             "' href='' onclick='OnOpen-" + n + "'>" + AccountUiEscape(r.sKey) +
             "</a><span id='pUrl-" + n + "'>" + AccountUiEscape(r.sUrl) +
             "</span></td><td id='pTime-" + n + "' class='cell'>" +
             AccountUiEscape(CTimeToStrLocalFmtdA(CTime(Stamp(r.sTime)))) +
             "</td><td class='cell'><button id='pDelete-" + n + "' onclick='OnDelete-" + n + "'>" +
             T("Cmd_Delete", "Delete") + "</button></td></tr>";
    }
    InsertRow("pTable", -1, sRow);
    if (!m_bErrorRow) SetVisible(CStr("pUrl-") + n, false);
  }
}

bool CBookmarkListDialog::GetFolderCoords(int nIndex, QzFolderCoords& coords) {
  if (nIndex < 0 || nIndex >= int(m_rows.size()) || m_bErrorRow) return false;
  const CRow& r = m_rows[size_t(nIndex)];
  if (StrLeftEq(r.sKey, "ERROR:")) return false;
  TavTermErr err;
  CStr sErr;
  QzFolderCoords c;
  if (!m_sAcctKey.IsEmpty()) {
    c.sAcctKeyA = m_sAcctKey;
    c.sServerDirA = r.sKey;
    c.conn.m_sUrlA = r.sUrl;
    if (!m_pManager->ResolveConnAM(c, err, sErr)) {
      TAV_SOFTASSERT(false);
      coords = QzFolderCoords();
      return false;
    }
  } else if (!m_pManager->FindNamedBmk(r.sKey, c) || !m_pManager->ResolveConnAM(c, err, sErr)) {
    TAV_SOFTASSERT(false);
    coords = QzFolderCoords();
    return false;
  }
  coords = c;
  return true;
}

bool CBookmarkListDialog::OnBookmarkClick(int nIndex) {
  if (GetFolderCoords(nIndex, m_chosen)) EndDialog(1);
  return true;
}

bool CBookmarkListDialog::OnDelete(int nIndex) {
  QzFolderCoords coords;
  if (!GetFolderCoords(nIndex, coords)) return false;
  const CStr sKey = m_rows[size_t(nIndex)].sKey;
  if (!m_sAcctKey.IsEmpty() && m_pfnJobsLookup != nullptr) {
    std::vector<CStr> jobs;
    m_pfnJobsLookup(m_sAcctKey, coords.sServerDirA, jobs);
    if (!jobs.empty()) {
      CStr sList;
      for (size_t i = 0; i < jobs.size() && i < 5; ++i) sList += jobs[i] + "\n";
      if (jobs.size() > 5) sList += "and more...";
      CStr sText = AccountUiText("Browse_Str_DelBmk_Used",
                                 "This Folder Bookmark is used by Jobs:\n%1\nDelete these Jobs or "
                                 "change URLs that they refer to.");
      sText.Replace("%1", sList);
      CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot delete account", sText);
      return false;
    }
  }
  CConfirmDialog confirm("error", GfUtf8ToUnicode(AccountUiText("Cmd_Delete", "Delete")),
                         u"Dou you really want to delete bookmark?",
                         CStr("<div id='pBmkKey'>") + AccountUiEscape(sKey) + "</div>");
  if (confirm.DoModal(GetHandle()) != 6) return false;
  TavTermErr err;
  CStr sErr;
  const bool bDeleted = m_sAcctKey.IsEmpty() ? m_pManager->DeleteNamedBmk(sKey, err, sErr)
                                             : m_pManager->DeleteFolderOptions(coords, err, sErr);
  if (!bDeleted) {
    TAV_SOFTASSERT(bDeleted);
    return false;
  }
  if (!m_pManager->SaveAndSyncInWorker("Delete Bookmark", err, sErr)) {
    g_lf.WriteDateLogFmtA("GUI Cannot Save: %s\n", sErr.GetRawString());
    return false;
  }
  m_rows.erase(m_rows.begin() + nIndex);
  Render();
  return true;
}

int CBookmarkListDialog::OnDialogCommand(int) {
  EndDialog(2);
  return 1;
}

void CBookmarkListDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool& bPassOn) {
  CStr sRest;
  if (StrLeftEqNoCaseRem(sId, "OnOpen-", sRest)) {
    bPassOn = false;
    OnBookmarkClick(atoi(sRest.GetRawString()));
  } else if (StrLeftEqNoCaseRem(sId, "OnDelete-", sRest)) {
    bPassOn = false;
    OnDelete(atoi(sRest.GetRawString()));
  } else if (sId == CStr("OnSortFolder")) {
    bPassOn = false;
    Sort(1, m_nSortColumn == 1 ? !m_bDescending : false);
  } else if (sId == CStr("OnSortTime")) {
    bPassOn = false;
    Sort(2, m_nSortColumn == 2 ? !m_bDescending : true);
  }
}
