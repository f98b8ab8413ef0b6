// shell-terminal-options-dlg.cpp: the options dialog's markup and events.
#include "programs/shell-terminal/shell-terminal-options-dlg.h"

#include "ui/core/tav-ui-event.h"

const char* CSSHOptionsDialog::Markup() {
  return "<html><head><title>Options</title><style>"
         "body { padding: 12px; background-color: white; }"
         "button { min-width: 80px; min-height: 24px; }"
         "select { min-height: 24px; }"
         ".label { font-size: 18px; padding-right: 12px; }"
         "</style></head><body>"
         "<fieldset><legend>View</legend>"
         "<table>"
         "<tr><td class='label'>Color Theme</td><td><select id='color_theme'></select></td></tr>"
         "<tr><td class='label'>Color Mode</td><td><select id='color_mode'></select></td></tr>"
         "<tr><td class='label'>Font Size</td><td><select id='font_size'></select></td></tr>"
         "</table>"
         "</fieldset>"
         "<div id='buttons' style='text-align: right'>"
         "<button id='btn_ok' onclick='OnOk'>OK</button>"
         "<button id='btn_cancel' onclick='OnCancel'>Cancel</button></div>"
         "</body></html>";
}

bool CSSHOptionsDialog::Load(TavTermErr& err, CStr& sErr) {
  bool bOk = LoadFromHtml(Markup(), err, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk;
}

bool CSSHOptionsDialog::InitLoadedElements(CStr&) {
  for (const char* p : {"System", "Light", "Dark"}) AddItem("color_theme", p);
  for (const char* p : {"RGB", "Monochrome", "Grayscale"}) AddItem("color_mode", p);
  for (int n = 6; n <= 24; ++n) {
    CStr s;
    s.Format("%d", n);
    AddItem("font_size", s);
  }
  SelectFromOptions();
  return true;
}

void CSSHOptionsDialog::SelectFromOptions() {
  SetSelectedItem("color_theme", m_options.m_nColorTheme);
  SetSelectedItem("color_mode", m_options.m_nColorMode);
  int nSize = m_options.m_nFontSize;
  SetSelectedItem("font_size", nSize < 7 ? 0 : nSize > 24 ? 18 : nSize - 6);
}

void CSSHOptionsDialog::OnCreate() {
  CTavUINewHtmlDialog::OnCreate();
  SelectFromOptions();
}

void CSSHOptionsDialog::Apply() {
  int n = GetIndexOfSelectedItem("color_theme");
  if (n >= 0 && n < 3) m_options.m_nColorTheme = n;
  n = GetIndexOfSelectedItem("color_mode");
  if (n >= 0 && n < 3) m_options.m_nColorMode = n;
  n = GetIndexOfSelectedItem("font_size");
  if (n >= 0) m_options.m_nFontSize = n + 6;
}

void CSSHOptionsDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnOk")) {
    Apply();
    EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    EndDialog(2);
  } else if (sId == CStr("OnLoad")) {
    SelectFromOptions();
  } else if (sId == CStr("OnCmd") && pEvent && pEvent->m_nCommandId == 1) {
    Apply();
  }
  (void)bPassOn;
}
