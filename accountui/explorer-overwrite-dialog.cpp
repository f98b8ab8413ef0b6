// explorer-overwrite-dialog.cpp: the overwrite question.
#include "accountui/explorer-overwrite-dialog.h"

#include <algorithm>

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "filesys/qz-async-task.h"
#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStr E(const CStrW& s) { return AccountUiEscape(GfUnicodeToUtf8(s)); }

// "%1" of the text id replaced by the value.
CStr Fill(const char* pszId, const char* pszEnglish, const CStrW& sValue) {
  CStr s = AccountUiText(pszId, pszEnglish);
  s.Replace("%1", GfUnicodeToUtf8(sValue));
  return s;
}

}  // namespace

CExplorerOverwriteDialog::CExplorerOverwriteDialog(const CStrW& sPath, const CStrW& sSrcSize,
                                                   const CStrW& sSrcDate, const CStrW& sDstSize,
                                                   const CStrW& sDstDate, const CStr& sIconName)
    : m_sIconName(sIconName),
      m_sSrcSize(sSrcSize),
      m_sSrcDate(sSrcDate),
      m_sDstSize(sDstSize),
      m_sDstDate(sDstDate) {
  const int n = sPath.ReverseFind(u'/');
  m_sName = n >= 0 ? sPath.Mid(n + 1) : sPath;
}

bool CExplorerOverwriteDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  CStrW sShown = m_sName;
  if (sShown.GetLength() > 120) sShown = sShown.Left(120) + u"...";
  CStr sTitle;
  sTitle.Format("%s %s?", AccountUiText("Btn_Overwrite", "Overwrite").GetRawString(),
                GfUnicodeToUtf8(m_sName).GetRawString());
  const CStr sSrc = AccountUiEscape(AccountUiText("Str_Source", "Source"));
  const CStr sDst = AccountUiEscape(AccountUiText("Str_Destination", "Destination"));
  // Each side's column is as wide as its longest line (a wrapping text
  // alone asks for a narrow column), up to a width past which it wraps.
  int nSide = 120;
  for (const CStrW* p : {&m_sSrcSize, &m_sSrcDate, &m_sDstSize, &m_sDstDate}) {
    const bool bSize = p == &m_sSrcSize || p == &m_sDstSize;
    nSide = std::max(
        nSide, AccountUiTextWidth(bSize ? Fill("Explorer_FileSize", "Size: %1 bytes", *p)
                                        : Fill("Explorer_DateModified", "Date modified: %1", *p),
                                  260));
  }
  const CStr sSideStyle = CStr().Format(" style='width:flexy; min-width: %dpx'", nSide);
  auto Side = [](const char* pszSide, const CStrW& sSize, const CStrW& sDate) {
    return CStr("<div id='p") + pszSide + "Size' style='width:flexy'>" +
           AccountUiEscape(Fill("Explorer_FileSize", "Size: %1 bytes", sSize)) +
           "</div><div id='p" + pszSide + "Date' style='width:flexy'>" +
           AccountUiEscape(Fill("Explorer_DateModified", "Date modified: %1", sDate)) + "</div>";
  };
  CStr s = CStr("<html><head><title>") + AccountUiEscape(sTitle) +
           "</title><style>"
           "body { background-color: white; padding: 20px; }"
           ".big { font-size: 17px; padding-bottom: 6px; }"
           ".name { padding-bottom: 20px; }"
           ".side { padding-right: 20px; }"
           ".buttons { padding-top: 20px; }"
           "button { min-width: 80px; min-height: 24px; }"
           "</style></head><body cellpadding='20px' rowgap='6'>"
           "<div class='big' cellwidth='flexy' style='width:flexy'>" +
           AccountUiEscape(AccountUiText("Explorer_DestFilePresent",
                                         "The destination already has file named ")) +
           "</div><div id='pName' class='name' cellwidth='flexy' style='width:flexy'>" + E(sShown) +
           "</div><table><tr><td class='side'><div class='big'" + sSideStyle + ">" + sSrc +
           "</div>" + Side("Src", m_sSrcSize, m_sSrcDate) + "</td><td><div class='big'" +
           sSideStyle + ">" + sDst + "</div>" + Side("Dst", m_sDstSize, m_sDstDate) +
           "</td></tr></table>"
           "<div class='buttons'><input id='pForAll' type='checkbox'><label for='pForAll'>" +
           AccountUiEscape(AccountUiText("Explorer_Do_Same_For_Other_Conflicts",
                                         "Do the same for the other conflicts.")) +
           "</label> <button id='pOverwrite' onclick='OnOverwrite'>" +
           AccountUiEscape(AccountUiText("Btn_Overwrite", "Overwrite")) +
           "</button><button id='pRename' onclick='OnRename'>" +
           AccountUiEscape(AccountUiText("Cmd_Rename", "Rename")) +
           "</button><button id='pSkip' default onclick='OnSkip'>" +
           AccountUiEscape(AccountUiText("Btn_Skip", "Skip")) +
           "</button><button id='pCancel' onclick='OnCancel'>" +
           AccountUiEscape(AccountUiText("Btn_Cancel", "Cancel")) + "</button></div></body></html>";
  m_bLoaded = LoadFromHtml(s, err, sErr);
  if (m_bLoaded) {
    NoResize();
    SetInitialSizeMin(560, -1);
  }
  return m_bLoaded;
}

int CExplorerOverwriteDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

bool CExplorerOverwriteDialog::OnOverwrite() {
  m_nAnswer = GetCheckBoxCheck("pForAll") ? 0xFFFF0005u : 5u;
  EndDialog(6);
  return true;
}

bool CExplorerOverwriteDialog::OnSkip() {
  m_nAnswer = GetCheckBoxCheck("pForAll") ? 0xFFFF0003u : 3u;
  EndDialog(6);
  return true;
}

bool CExplorerOverwriteDialog::OnCancel() {
  m_nAnswer = 3;
  EndDialog(2);
  return true;
}

bool CExplorerOverwriteDialog::OnRename() {
  m_nAnswer = 6;
  CItemNameDialog dlg("rename", u"Rename", m_sName, CTavSet<CStr>(), u"Enter new name",
                      GfUtf8ToUnicode(AccountUiText("Btn_Ok", "OK")));
  if (dlg.DoModal(GetHandle()) == 1) {
    m_sName = dlg.m_sResult;
    EndDialog(6);
  } else {
    m_nAnswer = 3;
  }
  return true;
}

void CExplorerOverwriteDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent,
                                               bool& bPassOn) {
  if (sId == CStr("OnOverwrite")) {
    bPassOn = false;
    OnOverwrite();
  } else if (sId == CStr("OnSkip") ||
             (sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1)) {
    bPassOn = false;
    OnSkip();
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    OnCancel();
  } else if (sId == CStr("OnRename")) {
    bPassOn = false;
    OnRename();
  }
}
