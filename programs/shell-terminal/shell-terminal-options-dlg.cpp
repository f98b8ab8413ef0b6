// shell-terminal-options-dlg.cpp: the options dialog's markup and events.
#include "programs/shell-terminal/shell-terminal-options-dlg.h"

#include "portable/streams/tav-localize.h"
#include "ui/core/tav-ui-event.h"

using CStr = TAV::CStringT<char>;

namespace {

// The built-in English texts, ids from 16000 in this order.
const char* const kSSHTexts[] = {"",
                                 "16000",
                                 "SSH_Options_Title",
                                 "Options",
                                 "SSH_View_Options",
                                 "View",
                                 "SSH_ColorTheme",
                                 "Color Theme",
                                 "SSH_SystemTheme",
                                 "System",
                                 "SSH_LightTheme",
                                 "Light",
                                 "SSH_DarkTheme",
                                 "Dark",
                                 "SSH_ColorMode",
                                 "Color Mode",
                                 "SSH_ColorRGBMode",
                                 "RGB",
                                 "SSH_ColorMonochromeMode",
                                 "Monochrome",
                                 "SSH_ColorGrayScaleMode",
                                 "Grayscale",
                                 "SSH_FontSize",
                                 "Font Size",
                                 "SSH_Btn_Ok",
                                 "OK",
                                 "SSH_Btn_Cancel",
                                 "Cancel",
                                 nullptr};

// A text of the table, escaped for markup.
CStr T(int nId) {
  CStr s = CLocalizedStringA(static_cast<unsigned>(nId));
  CStr out;
  for (int i = 0; i < s.GetLength(); ++i) {
    char c = s[i];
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

}  // namespace

void TavSSHInitTexts() {
  CLocalizedString::InitLocalization(kSSHTexts,
                                     static_cast<int>(sizeof kSSHTexts / sizeof kSSHTexts[0]) - 1);
}

CStr CSSHOptionsDialog::Markup() {
  CStr s = "<html><head><title>" + T(IDS_SSH_Options_Title) +
           "</title><style>"
           "body { padding: 12px; background-color: white; }"
           "button { min-width: 80px; min-height: 24px; }"
           "select { min-height: 24px; }"
           ".label { font-size: 18px; padding-right: 12px; }"
           "</style></head><body>"
           "<fieldset><legend>" +
           T(IDS_SSH_View_Options) +
           "</legend><table>"
           "<tr><td class='label'>" +
           T(IDS_SSH_ColorTheme) +
           "</td><td><select id='color_theme'></select></td></tr>"
           "<tr><td class='label'>" +
           T(IDS_SSH_ColorMode) +
           "</td><td><select id='color_mode'></select></td></tr>"
           "<tr><td class='label'>" +
           T(IDS_SSH_FontSize) +
           "</td><td><select id='font_size'></select></td></tr>"
           "</table></fieldset>"
           "<div id='buttons' style='text-align: right'>"
           "<button id='btn_ok' onclick='OnOk'>" +
           T(IDS_SSH_Btn_Ok) +
           "</button>"
           "<button id='btn_cancel' onclick='OnCancel'>" +
           T(IDS_SSH_Btn_Cancel) + "</button></div></body></html>";
  return s;
}

bool CSSHOptionsDialog::Load(TavTermErr& err, CStr& sErr) {
  bool bOk = LoadFromHtml(Markup(), err, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk;
}

bool CSSHOptionsDialog::InitLoadedElements(CStr&) {
  for (int id : {IDS_SSH_SystemTheme, IDS_SSH_LightTheme, IDS_SSH_DarkTheme})
    AddItem("color_theme", CLocalizedStringA(static_cast<unsigned>(id)));
  for (int id : {IDS_SSH_ColorRGBMode, IDS_SSH_ColorMonochromeMode, IDS_SSH_ColorGrayScaleMode})
    AddItem("color_mode", CLocalizedStringA(static_cast<unsigned>(id)));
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
