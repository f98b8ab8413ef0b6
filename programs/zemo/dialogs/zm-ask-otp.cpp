// zm-ask-otp.cpp: the one-time-password page as the protocol file
// system's prompt.
#include "programs/zemo/dialogs/zm-ask-otp.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/dialogs/qztp-check-otp-page.h"

using CStr = TAV::CStringT<char>;

namespace {

bool RunPage(long nParentWindow, const CStr& sPrompt, bool bOwnLook, CStr& sCode) {
  CCheckOTPPage page;
  if (!sPrompt.IsEmpty()) page.SetText("pCaption", sPrompt);
  page.CustomizeForProduct(bOwnLook);
  if (page.DoModal(nParentWindow) != 1) return false;
  sCode = page.GetCode();
  return true;
}

}  // namespace

bool ZmAskOtpCode(long nParentWindow, const CStr& sPrompt, bool bOwnLook, CStr& sCode) {
  QApplication* pApp = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (pApp == nullptr) {
    g_lf.WriteDateLogFmtA("ZmAskOtpCode: no window system to ask for the code (%s)\n",
                          sPrompt.GetRawString());
    return false;
  }
  if (QThread::currentThread() == pApp->thread())
    return RunPage(nParentWindow, sPrompt, bOwnLook, sCode);
  bool bOk = false;
  QMetaObject::invokeMethod(
      pApp, [&] { bOk = RunPage(nParentWindow, sPrompt, bOwnLook, sCode); },
      Qt::BlockingQueuedConnection);
  return bOk;
}

void ZmInstallOtpDialog() { g_pQzAskOtpCode = &ZmAskOtpCode; }
