// zm-prevent-sleep.cpp: the prevent-sleep question (see zm-prevent-sleep.h).
#include "programs/zemo/app/zm-prevent-sleep.h"

#include "portable/sys/tav-log.h"
#include "programs/zemo/zm-client-options.h"

using CStr = TAV::CStringT<char>;

namespace {
// Asks in a modal window whether the computer should stay awake while sharing is on. The prompt
// function first checks whether the question applies, then loads the fixed markup and runs the
// dialog. A button's onclick name arrives in the event handler, which changes the option if needed
// and ends the dialog with the number that the prompt function returns.
constexpr const char* kTooltip =
    "Sharing from this computer has been turned on. Would you like to prevent the computer from "
    "entering idle sleep to ensure continuous availability of shared files? This setting can be "
    "changed later in Program Options -&gt; General -&gt; System Integration.";
}  // namespace

CPreventSleepDialog::CPreventSleepDialog() = default;

CStr CPreventSleepDialog::Markup() {
  // The first literal is wrapped in CStr because two plain C strings cannot be added. The tooltip
  // lands inside single-quoted attributes, so its text must hold no apostrophe and needs HTML
  // escapes such as "-&gt;". The onclick names must match those compared in HandleHtmlEvent.
  return CStr(
             "<html><head><title>Zemo</title><style>"
             ".bg { background-color: #eaeaea; color: #383838; min-width: 300px; "
             "padding-left: 16px; padding-right: 16px; padding-bottom: 18px; }"
             ".title { color: #313131; padding-top: 18px; padding-bottom: 12px; font-size: 21px; "
             "text-align: center; }"
             ".dialog_buttons { padding-top: 8px; }"
             "button { min-width: 310px; min-height: 24px; }"
             "td { min-width: 310px; }"
             "</style></head><body class='bg'>"
             "<table><tr><td class='title' id='title' tooltiptext='") +
         kTooltip +
         "'>Prevent Sleep while sharing?</td></tr>"
         "<tr><td id='question' tooltiptext='" +
         kTooltip +
         "'>Sharing from this computer is turned on. Keep the computer awake when idle?</td>"
         "</tr></table><div class='dialog_buttons'>"
         "<div><button id='btn_prevent_sleep' default onclick='OnPreventSleep'>Prevent Sleep"
         "</button></div><div><button id='btn_keep_current' onclick='OnKeepCurrent'>"
         "Keep Current Setting</button></div></div></body></html>";
}

bool CPreventSleepDialog::Load(TavTermErr& err, CStr& sErr) {
  const bool bOk = LoadFromHtml(Markup(), err, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk;
}

void CPreventSleepDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnPreventSleep")) {
    // The whole option set is copied, changed in one field and put back, so the other options keep
    // their current values.
    ZemoClientOptions opts = ZmClientOptions();
    opts.m_shell.m_bPreventSystemIdleSleep = true;
    ZmPutClientOptions(opts);
    g_lf.WriteDateLogA("PreventSleepDlg: PreventSystemIdleSleep set\n");
    EndDialog(1);
  } else if (sId == CStr("OnKeepCurrent")) {
    EndDialog(2);
  } else {
    // Events other than the two buttons go to the base class, which also decides about bPassOn;
    // the two branches above leave it as it came.
    CTavUINewHtmlDialog::HandleHtmlEvent(sId, pEvent, bPassOn);
  }
}

int ZmPromptPreventSleepIfNeeded(long nParentWnd, bool bQztpFileLocalOnly,
                                 void (*pfnBeforeModal)(CPreventSleepDialog&)) {
  // Returns before a dialog is built, so pfnBeforeModal is not called when there is nothing to
  // ask.
  if (bQztpFileLocalOnly || ZmClientOptions().m_shell.m_bPreventSystemIdleSleep) return 0;
  CPreventSleepDialog dlg;
  TavTermErr err;
  CStr sErr;
  if (!dlg.Load(err, sErr)) g_lf.WriteDateLogFmtA("PreventSleepDlg: %s\n", sErr.GetRawString());
  if (pfnBeforeModal != nullptr) pfnBeforeModal(dlg);
  return dlg.DoModal(nParentWnd);
}
