// zm-about-dlg.cpp: the About window (zm-about-dlg.h).
#include "programs/zemo/dialogs/zm-about-dlg.h"

#include "portable/sys/tav-log.h"
#include "programs/zemo/options/zm-common-icons.h"
#include "ui/core/tav-ui-event.h"
#include "ui/markup/tav-html.h"

using CStr = TAV::CStringT<char>;

namespace {

// The details come with CR LF line ends; the text area takes LF.
CStr LineFeeds(const CStr& s) {
  CStr t = s;
  t.Replace("\r\n", "\n");
  return t;
}

}  // namespace

CQzAboutDlg::CQzAboutDlg() { NoStandardButton(kTavWindowMiniaturizeButton); }

CQzAboutDlg::~CQzAboutDlg() = default;

bool CQzAboutDlg::Build(TavTermErr& err, CStr& sErr) {
  if (m_bBuilt) return true;
  CStr sIcons;
  ZemoDashboard_GetCommonIcons(sIcons);
  const CStr sLogo = (m_sShortName.IsEmpty() ? CStr("zemo") : m_sShortName) + "_logo.svg";
  const CStr sName = SimpleDOM::HtmlEscapeForOutput(m_sProductName);
  CStr sMarkup;
  sMarkup = CStr("<html><head><title>About ") + sName + "</title>" + sIcons +
            "<style>"
            ".about-body { padding: 18px; gaps: 9px; background-color: white; min-width: 560px; }"
            ".about-name { font-size: 20px; font-weight: bold; }"
            ".about-button { min-width: 80px; min-height: 24px; }"
            "</style></head><body class='about-body'><table width='100%' gaps='9'>"
            "<tr><td><img id='pLogo' src='const://?name=" +
            SimpleDOM::HtmlEscapeForOutput(sLogo) +
            "' width='48' height='48'></td>"
            "<td cellwidth='flexy'><table gaps='4'><tr><td id='pProductName' "
            "class='about-name'>" +
            sName + "</td></tr><tr><td id='pVersion'>Version " +
            SimpleDOM::HtmlEscapeForOutput(m_sVersion) +
            "</td></tr></table></td></tr>"
            "<tr><td colspan='2' cellwidth='flexy'><textarea id='pDetails' readonly='readonly' "
            "style='width: 100%; min-height: 150px; min-width: 0px; preferred-width: none'>"
            "</textarea></td></tr>"
            "<tr><td colspan='2' cellwidth='flexy'><table width='100%'><tr>"
            "<td cellwidth='flexy'>\xC2\xA0</td><td><button id='pOKButton' class='about-button' "
            "onclick='OnOk' default='true'>OK</button></td></tr></table></td></tr>"
            "</table></body></html>";
  if (!LoadFromHtml(sMarkup, err, sErr)) {
    g_lf.WriteDateLogFmtA("CQzAboutDlg: %s\n", sErr.GetRawString());
    return false;
  }
  SetText("pDetails", LineFeeds(m_sDetails));
  m_bBuilt = true;
  return true;
}

int CQzAboutDlg::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Build(err, sErr)) {
    TAV_SOFTASSERT(false);
    return -1;
  }
  return CTavUINewHtmlDialog::DoModal(nParent);
}

void CQzAboutDlg::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnOk")) {
    EndDialog(1);
    return;
  }
  if (sId == CStr("OnCmd") && pEvent != nullptr) {
    bPassOn = false;
    EndDialog(1);  // Return and Escape close the window
    return;
  }
  (void)bPassOn;
}
