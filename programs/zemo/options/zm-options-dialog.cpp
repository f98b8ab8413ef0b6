// zm-options-dialog.cpp: the tabbed options dialog, the program options
// dialog and its command.
#include <QWidget>

#include "platform/zm-open-file.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "ui/core/tav-ui-event.h"

using CStr = TAV::CStringT<char>;

// The base of the help addresses: the `CZemoOptionsTab` constructor appends "#" and the tab's
// anchor, such as "program-connection-tab".
const char* const kZmManualUrl = "https://www.zemo.net/manual";

namespace {

// Set by the dialog's constructor and cleared by its destructor, so `GetOpenDialog` returns null
// when none exists. It does not own the dialog.
CNewOptionsHtmlDialog* g_pOpenOptionsDialog = nullptr;

// An optional replacement for `ZmOpenUrl` when Help is clicked; while it is empty, the URL is
// opened directly.
std::function<void(const CStr&)>& HelpOpener() {
  static std::function<void(const CStr&)> fn;
  return fn;
}

// The widths fit the minimum size of the program options: 150 for the column and 550 for the page,
// plus side paddings of 16 and 24, make 740 of the 750 wide.
const char kDialogStyle[] =
    "body { background-color: white; }"
    ".tab-column { padding: 8px; background-color: #f2f5f5; min-width: 150px; }"
    ".tab-selector { min-width: 140px; min-height: 32px; }"
    ".tab-page { padding: 12px; }"
    ".tab-page-content { min-width: 550px; }"
    // A group's table across its page.
    ".page-group { min-width: 530px; }"
    ".buttons { padding: 12px; }"
    "button { min-width: 80px; min-height: 24px; }"
    "legend { font-weight: bold; }";

}  // namespace

// Both pointers refer to the same dialog, once as the owner and once as the document with the
// controls. They must be set before `LoadOwnValues`, which reaches its controls through `m_pDoc`.
void COptionsHtmlTab::SetParent(CNewOptionsHtmlDialog* pDialog) {
  m_pDialog = pDialog;
  m_pDoc = pDialog;
}

// Takes the tabs out of the caller's array and owns them from then on. The order matters: the tabs
// supply the markup, the markup creates the controls, and only then can the tabs fill those
// controls.
CNewOptionsHtmlDialog::CNewOptionsHtmlDialog(const CStr& sTitle, COptionsTabArray& aTabs,
                                             const CStr& sLinks)
    : m_sTitle(sTitle), m_sLinks(sLinks) {
  g_pOpenOptionsDialog = this;
  for (int i = 0; i < aTabs.GetSize(); ++i) {
    COptionsHtmlTab* pTab = aTabs[static_cast<size_t>(i)].Detach();
    // Empty entries are skipped, so tab numbers count positions in `m_aTabs` and may differ from
    // those in `aTabs`.
    if (pTab == nullptr) continue;
    m_aTabs.push_back(pTab);
    pTab->SetParent(this);
  }
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(BuildMarkup(), err, sErr);
  TAV_SOFTASSERT(m_bLoaded);
  if (!m_bLoaded) {
    g_lf.WriteDateLogFmtA("CNewOptionsHtmlDialog: markup: %s\n", sErr.GetRawString());
    if (ZmHaveWindows())
      ZmMsgBoxSimple(nullptr, (CStr("Cannot show the options: ") + sErr).GetRawString(), 0x10);
    return;
  }
  // Hidden tabs are loaded too, because `OnSave` later reads the controls of every tab, whether it
  // was shown or not.
  for (COptionsHtmlTab* pTab : m_aTabs) pTab->LoadOwnValues();
  ShowTab(0);
}

CNewOptionsHtmlDialog::~CNewOptionsHtmlDialog() {
  // Clears the pointer only if it is still this dialog's, so that one opened later stays
  // registered.
  if (g_pOpenOptionsDialog == this) g_pOpenOptionsDialog = nullptr;
  for (COptionsHtmlTab* pTab : m_aTabs) delete pTab;
}

// The index links the parts: button i sends "_OnSelectTab" plus i, and page i has the id "tab-id-"
// plus i, which `ShowTab` shows or hides.
CStr CNewOptionsHtmlDialog::BuildMarkup() {
  CStr s = CStr("<html><head><title>") + m_sTitle + "</title><style>" + kDialogStyle + "</style>";
  for (COptionsHtmlTab* pTab : m_aTabs) s += pTab->GetIcons();
  s += "</head><body><table><tr><td class='tab-column' valign='top'><table>";
  for (size_t i = 0; i < m_aTabs.size(); ++i) {
    CStr sRow;
    sRow.Format(
        "<tr><td><img src='const://?name=%s.svg' width='24' height='24'></td><td><button "
        "class='tab-selector' id='tab-selector-id-%d' onclick='_OnSelectTab%d'>%s</button>"
        "</td></tr>",
        m_aTabs[i]->GetIconName().GetRawString(), static_cast<int>(i), static_cast<int>(i),
        m_aTabs[i]->GetName().GetRawString());
    s += sRow;
  }
  s += "</table></td><td class='tab-page' valign='top'>";
  for (size_t i = 0; i < m_aTabs.size(); ++i) {
    CStr sPage;
    // Every page as wide as the dialog's minimum size leaves it, so that
    // its texts have room and the buttons below stay in place.
    sPage.Format("<table id='tab-id-%d' class='tab-page-content'><tr><td>", static_cast<int>(i));
    // The content is appended and not passed through `Format` as a pattern, because it contains
    // percent signs, as in width='100%'.
    s += sPage + m_aTabs[i]->GetContent() + "</td></tr></table>";
  }
  s +=
      "</td></tr><tr><td class='buttons'><a id='help-link' onclick='OnClickDetailedHelp'>Help</a>" +
      m_sLinks +
      "</td><td class='buttons' align='right'><button id='btn-save' onclick='OnSave'>Save</button>"
      "<button id='btn-cancel' onclick='OnCancel'>Cancel</button></td></tr></table></body></html>";
  return s;
}

void CNewOptionsHtmlDialog::ShowTab(int n) {
  // Ignores a number outside the range, which also makes the constructor's `ShowTab(0)` harmless
  // for a dialog without tabs.
  if (n < 0 || n >= GetTabCount()) return;
  m_nShown = n;
  for (int i = 0; i < GetTabCount(); ++i) {
    CStr sId;
    sId.Format("tab-id-%d", i);
    SetVisible(sId, i == n);
  }
  m_aTabs[static_cast<size_t>(n)]->OnShown();
}

CNewOptionsHtmlDialog* CNewOptionsHtmlDialog::GetOpenDialog() { return g_pOpenOptionsDialog; }

void CNewOptionsHtmlDialog::SetHelpOpener(std::function<void(const CStr&)> fn) {
  HelpOpener() = std::move(fn);
}

void CNewOptionsHtmlDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  const CStr sSelect = "_OnSelectTab";
  // The id must be longer than the prefix so that a number can follow: "_OnSelectTab3" leaves "3"
  // and opens the fourth tab.
  if (sId.GetLength() > sSelect.GetLength() && sId.Left(sSelect.GetLength()) == sSelect) {
    ShowTab(atoi(sId.Mid(sSelect.GetLength()).GetRawString()));
    return;
  }
  if (sId == CStr("OnSave")) {
    // Every tab is verified before the first one saves, so a refusal keeps the dialog open with
    // nothing stored.
    for (COptionsHtmlTab* pTab : m_aTabs) {
      CStr sReason;
      if (!pTab->VerifyInput(sReason)) {
        ZmMsgBoxSimple(GetWindow(), (pTab->GetName() + ": " + sReason).GetRawString(), 0x10);
        return;
      }
    }
    for (COptionsHtmlTab* pTab : m_aTabs) {
      pTab->SaveOwnValues();
      pTab->PrepareForClosing();
    }
    // The result 1 makes `ZmRunProgramOptions` write the options to storage; the 2 of Cancel makes
    // it return without doing so.
    EndDialog(1);
    return;
  }
  if (sId == CStr("OnCancel")) {
    for (COptionsHtmlTab* pTab : m_aTabs) pTab->PrepareForClosing();
    EndDialog(2);
    return;
  }
  if (sId == CStr("OnClickDetailedHelp")) {
    const CStr sUrl = GetTab(m_nShown)->GetHelpUrl();
    if (HelpOpener()) {
      HelpOpener()(sUrl);
    } else {
      TavTermErr err;
      CStr sErr;
      if (!ZmOpenUrl(sUrl, err, sErr))
        g_lf.WriteDateLogFmtA("Options help: %s\n", sErr.GetRawString());
    }
    return;
  }
  // Remaining ids go to the tabs in order until one returns true, so an event name shared by two
  // tabs reaches only the first that accepts it.
  for (COptionsHtmlTab* pTab : m_aTabs)
    if (pTab->HandleHtmlEvent(sId, pEvent)) return;
  (void)bPassOn;
}

CZemoOptionsTab::CZemoOptionsTab(IZemoOptionsHost& host, const char* pszTabName,
                                 const char* pszAnchor)
    : COptionsHtmlTab(CStr(kZmManualUrl) + "#" + pszAnchor), m_app(host) {
  m_guiLog.SetLocation("Zemo Program Options dialog", pszTabName);
}

int CZemoOptionsTab::MsgBox(const CStr& sText, unsigned nStyle) {
  return ZmMsgBoxSimple(m_pDialog != nullptr ? m_pDialog->ParentWindow() : nullptr,
                        sText.GetRawString(), nStyle);
}

CZemoProgramOptionsDialog::CZemoProgramOptionsDialog(COptionsTabArray& aTabs)
    : CNewOptionsHtmlDialog("Program Options - ZEMO", aTabs, "") {
  SetMinSize(TavSize(750, 480));
}

void CZemoProgramOptionsDialog::FillTabArray(COptionsTabArray& aTabs, IZemoOptionsHost& host,
                                             bool& bNeedRestart) {
  // `Add` makes a new slot and `Attach` hands it the tab. The order of the calls below is the
  // order of the buttons in the dialog.
  auto add = [&aTabs](COptionsHtmlTab* pTab) { aTabs[aTabs.Add()].Attach(pTab); };
  add(new CZemoGeneralOptionsTab(host, bNeedRestart));
  add(new CZemoMounterTab(host));
  add(new CZemoConnectionTab(host));
  add(new CZemoLogsTab(host));
  add(new CZemoServerTab(host));
}

int ZmRunProgramOptions(IZemoOptionsHost& host, long nParent, const std::function<void()>& fnQuit) {
  QWidget* pParent = toNSWindow(nParent);
  // Declared before the tabs and the dialog, and so destroyed after them, because the General tab
  // reports through a reference to it.
  bool bNeedRestart = false;
  COptionsTabArray aTabs;
  CZemoProgramOptionsDialog::FillTabArray(aTabs, host, bNeedRestart);
  CZemoProgramOptionsDialog dialog(aTabs);
  const int nResult = dialog.DoModal(nParent);
  // The tabs' `SaveOwnValues` changes the options in memory; they are written below only after
  // Save.
  if (nResult != 1) return nResult;
  TavTermErr err;
  CStr sErr;
  if (!ZmSaveClientOptions(host.Options(), "program options", err, sErr))
    ZmMsgBoxSimple(pParent, (CStr("Cannot save Options: ") + sErr).GetRawString(), 0x10);
  // The question comes only after a language change, and `fnQuit` is tested last so that an empty
  // function is never called.
  if (bNeedRestart &&
      ZmMsgBoxSimple(pParent,
                     "ZEMO must be restarted in order to change the language. Quit ZEMO now?",
                     0x24) == 6 &&
      fnQuit)
    fnQuit();
  return nResult;
}
