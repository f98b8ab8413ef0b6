// zm-options-general.cpp: the General tab: the interface language, start
// at login, start minimized and keeping the computer awake while sharing.
#include "platform/zm-localize.h"
#include "programs/zemo/options/zm-options-tabs.h"

using CStr = TAV::CStringT<char>;

namespace {

// Builds a new string in one pass, so the ampersands it inserts are not escaped again: "R&D <x>"
// becomes "R&amp;D &lt;x&gt;". The double quote passes unchanged; the result is used as the text
// of an option, not inside an attribute.
CStr Escape(const CStr& s) {
  CStr out;
  for (int i = 0; i < s.GetLength(); ++i) {
    const char c = s[i];
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '\'')
      out += "&#39;";
    else
      out += c;
  }
  return out;
}

// Language files are matched without regard to case, so "German.txt" and "german.TXT" count as the
// same language.
bool SameName(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b.GetRawString()) == 0;
}

const char kGeneralIcon[] =
    "<const name='tab-icon-general.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' "
    "height='24' viewBox='0 0 24 24'><circle cx='12' cy='12' r='8' fill='none' stroke='#686a6a' "
    "stroke-width='2'/><circle cx='12' cy='12' r='3' fill='#686a6a'/></svg></const>"
    "<const name='tab-icon-general-dark.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' "
    "height='24' viewBox='0 0 24 24'><circle cx='12' cy='12' r='8' fill='none' stroke='#c1c1c1' "
    "stroke-width='2'/><circle cx='12' cy='12' r='3' fill='#c1c1c1'/></svg></const>";

}  // namespace

// The flag belongs to the caller, which reads it after the dialog closes, so it must outlive this
// tab.
CZemoGeneralOptionsTab::CZemoGeneralOptionsTab(IZemoOptionsHost& host, bool& bNeedRestart)
    : CZemoOptionsTab(host, "General", "program-general-tab"), m_bNeedRestart(bNeedRestart) {}

CStr CZemoGeneralOptionsTab::GetIcons() { return kGeneralIcon; }

CStr CZemoGeneralOptionsTab::GetContent() {
  {
    TavTermErr err;
    CStr sErr;
    // Fills the language list and the current index while the markup is being built.
    // `LoadOwnValues` relies on both, and the dialog calls it only after the markup has loaded.
    QzInitLanguageList(g_sLanguageDir, g_sCurrLang, true, g_aLanguages, g_nCurrLangIndex, err,
                       sErr);
  }
  CStr sSelect = "<select id='language_select' onchange='OnChangeLanguage'>";
  for (int i = 0; i < g_aLanguages.GetSize(); ++i) {
    const TavLangDescr& lang = g_aLanguages[static_cast<size_t>(i)];
    // Hidden entries get no option, so positions in the select can be lower than list indexes. The
    // two conversion methods below must skip by the same test, or they would pick the wrong
    // language.
    if (IsGfsInvisibleToUser(lang.sFileName)) continue;
    sSelect += CStr("<option>") + Escape(lang.sDisplayName) + "</option>";
  }
  sSelect += "</select>";
  CStr s =
      "<fieldset><legend>User Interface</legend><table width='100%' class='page-group'>"
      "<tr><td cellwidth='flexy'>Language</td><td align='right'><!-- _dialog_language_select_ "
      "--></td></tr>"
      "<tr><td colspan='2' align='right' cellwidth='flexy' id='lang_need_restart_warning' "
      "style='font-size: 11px; font-style: italic; text-align: right; text-overflow: "
      "end-ellipsis'>ZEMO must be restarted in order to change the "
      "language.</td></tr></table></fieldset>"
      "<fieldset><legend>System integration</legend><table class='page-group'>"
      "<tr><td><input type='checkbox' id='start-with-mac' onclick='OnClickMacAutoStart' "
      "tooltiptext='Your desktop starts ZEMO automatically when you log in. Turn this option on if "
      "you "
      "mount some devices automatically.'><label for='start-with-mac'>Start ZEMO when you log "
      "in</label></td></tr>"
      "<tr><td style='padding-left: 20px'><input type='checkbox' id='start-minimized-mac' "
      "tooltiptext='When this option is enabled, ZEMO starts with a minimized window.'>"
      "<label for='start-minimized-mac'>Start minimized</label></td></tr>"
      "<tr><td><input type='checkbox' id='prevent-idle-sleep' tooltiptext='ZEMO will prevent the "
      "computer from going to sleep by timer if sharing is enabled on this computer.'>"
      "<label for='prevent-idle-sleep'>Prevent System idle sleep</label></td></tr>"
      "</table></fieldset>";
  const CStr sMarker = "<!-- _dialog_language_select_ -->";
  // Splices the select in at its placeholder by position, leaving the text on both sides as it is.
  const int nAt = s.Find(sMarker.GetRawString());
  if (nAt >= 0) s = s.Left(nAt) + sSelect + s.Mid(nAt + sMarker.GetLength());
  return s;
}

// Converts a list index to a position in the select by counting the visible entries before it.
// With the files A, a hidden one and B, index 2 becomes position 1. An index out of range or one
// of a hidden entry selects position 0.
void CZemoGeneralOptionsTab::SetSelectedLanguage(int nIndex) {
  int nPos = 0;
  if (nIndex >= 0 && nIndex < g_aLanguages.GetSize()) {
    const CStr& sName = g_aLanguages[static_cast<size_t>(nIndex)].sFileName;
    int nVisible = 0;
    for (int i = 0; i < g_aLanguages.GetSize(); ++i) {
      const CStr& sFile = g_aLanguages[static_cast<size_t>(i)].sFileName;
      if (IsGfsInvisibleToUser(sFile)) continue;
      if (SameName(sFile, sName)) {
        nPos = nVisible;
        break;
      }
      ++nVisible;
    }
  }
  m_pDoc->SetSelectedItem("language_select", nPos);
}

// The reverse of `SetSelectedLanguage`: with the files A, a hidden one and B, position 1 gives
// index 2. A position that matches no visible entry gives index 0. With an empty list the result
// is 0 and `sName` is empty, which callers must check.
int CZemoGeneralOptionsTab::GetSelectedLanguage(CStr& sName) {
  const int nPos = m_pDoc->GetIndexOfSelectedItem("language_select");
  int nResult = 0, nVisible = 0;
  for (int i = 0; i < g_aLanguages.GetSize(); ++i) {
    if (IsGfsInvisibleToUser(g_aLanguages[static_cast<size_t>(i)].sFileName)) continue;
    if (nVisible == nPos) {
      nResult = i;
      break;
    }
    ++nVisible;
  }
  sName.Empty();
  if (nResult < g_aLanguages.GetSize())
    sName = g_aLanguages[static_cast<size_t>(nResult)].sFileName;
  return nResult;
}

bool CZemoGeneralOptionsTab::HasLanguageChanged(const CStr& sName) const {
  return !SameName(sName, m_sLoadedLang);
}

void CZemoGeneralOptionsTab::LoadOwnValues() {
  m_nLoadedLang = g_nCurrLangIndex;
  SetSelectedLanguage(m_nLoadedLang);
  // Reads the name back from the select instead of taking it from the list, so later comparisons
  // start from what the user sees, even if the current language could not be selected.
  GetSelectedLanguage(m_sLoadedLang);
  m_pDoc->SetVisible("lang_need_restart_warning", false);
  const ZemoShellOptions& o = m_app.Options().m_shell;
  m_pDoc->SetCheckBoxCheck("start-with-mac", o.m_bStartWithOS);
  m_pDoc->SetCheckBoxCheck("start-minimized-mac", o.m_bStartMinimized);
  LoadPreventSleepBox();
  // Must follow the loading of "start-with-mac", whose check mark decides whether the box can be
  // used.
  EnableStartMinimizedBox();
}

void CZemoGeneralOptionsTab::LoadPreventSleepBox() {
  // With sharing off the box shows unticked and disabled whatever the stored option says; the
  // option itself is not changed.
  if (m_app.IsSharingOff()) {
    m_pDoc->SetCheckBoxCheck("prevent-idle-sleep", false);
    m_pDoc->SetEnabled("prevent-idle-sleep", false);
  } else {
    m_pDoc->SetCheckBoxCheck("prevent-idle-sleep",
                             m_app.Options().m_shell.m_bPreventSystemIdleSleep);
    m_pDoc->SetEnabled("prevent-idle-sleep", true);
  }
}

void CZemoGeneralOptionsTab::SavePreventSleepBox() {
  // The unticked box then only reflects that sharing is off. Without this return, saving would
  // overwrite the stored choice with false.
  if (m_app.IsSharingOff()) return;
  m_app.Options().m_shell.m_bPreventSystemIdleSleep =
      m_pDoc->GetCheckBoxCheck("prevent-idle-sleep");
}

// Only the enabled state follows "start-with-mac"; the check mark stays, and `SaveOwnValues`
// stores it even while the box is disabled.
void CZemoGeneralOptionsTab::EnableStartMinimizedBox() {
  m_pDoc->SetEnabled("start-minimized-mac", m_pDoc->GetCheckBoxCheck("start-with-mac"));
}

void CZemoGeneralOptionsTab::SaveOwnValues() {
  CStr sName;
  const int nIndex = GetSelectedLanguage(sName);
  // With no language listed there is nothing to switch to.
  if (nIndex != g_nCurrLangIndex && !sName.IsEmpty()) {
    TavTermErr err;
    CStr sErr;
    // The index and the loaded name move only after the switch has succeeded, so a failed one
    // leaves the old language current and a later save tries again. `m_bNeedRestart` makes
    // `ZmRunProgramOptions` offer to quit.
    if (QzSetGuiLanguage(sName, err, sErr)) {
      m_nLoadedLang = nIndex;
      m_sLoadedLang = sName;
      g_nCurrLangIndex = nIndex;
      m_pDoc->SetVisible("lang_need_restart_warning", false);
      m_bNeedRestart = true;
    } else {
      m_guiLog.WriteFunctionError("QzSetGuiLanguage", err, sErr);
      MsgBox(CStr("Error changing GUI language: ") + sErr, 0x10);
    }
  }
  // Reached after a failed language change as well, so the other choices of the tab are not lost.
  // The values go into the host's options in memory, and the dialog's caller writes them out.
  ZemoShellOptions& o = m_app.Options().m_shell;
  o.m_bStartWithOS = m_pDoc->GetCheckBoxCheck("start-with-mac");
  o.m_bStartMinimized = m_pDoc->GetCheckBoxCheck("start-minimized-mac");
  SavePreventSleepBox();
}

bool CZemoGeneralOptionsTab::HandleHtmlEvent(const CStr& sId, CTavUIEvent*) {
  if (sId == CStr("OnChangeLanguage")) {
    CStr sName;
    GetSelectedLanguage(sName);
    // Shows the warning for a different choice and hides it again when the user returns to the
    // loaded language. Nothing is switched before the save.
    m_pDoc->SetVisible("lang_need_restart_warning", HasLanguageChanged(sName));
    return true;
  }
  if (sId == CStr("OnClickMacAutoStart") || sId == CStr("OnClickAutoStart")) {
    EnableStartMinimizedBox();
    return true;
  }
  return false;
}
