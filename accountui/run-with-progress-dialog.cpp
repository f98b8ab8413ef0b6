// run-with-progress-dialog.cpp: the progress display of an owner's step.
#include "accountui/run-with-progress-dialog.h"

#include "accountui/account-tree-utils.h"
#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;

CTavHtmlRunWithProgressDialog::CTavHtmlRunWithProgressDialog(const TAV::CStringT<char16_t>& sTitle,
                                                             int nRange, bool, Worker pfnWorker,
                                                             void* pUserData)
    : m_pUserData(pUserData) {
  TAV_SOFTASSERT(pfnWorker == nullptr);
  CStr sRange;
  sRange.Format("%d", nRange > 0 ? nRange : 100);
  const CStr s = CStr("<html><head><title>") + AccountUiEscape(GfUnicodeToUtf8(sTitle)) +
                 "</title></head><body cellpadding='20px' rowgap='9'>"
                 "<progress id='pProgress' max='" +
                 sRange +
                 "' style='min-width: 360px'></progress>"
                 // The message takes the window's width: a step's text
                 // comes after the window was laid out.
                 "<div id='pMessage' cellwidth='flexy' style='width:flexy'>*</div></body></html>";
  TavTermErr err;
  CStr sErr;
  const bool bOk = LoadFromHtml(s, err, sErr);
  TAV_SOFTASSERT(bOk);
  if (bOk) SetText("pMessage", "");
}
