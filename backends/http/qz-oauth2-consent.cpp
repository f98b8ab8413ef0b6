// qz-oauth2-consent.cpp: the OAuth2 consent flow and the browser launch
// (qz-oauth2-consent.h).
//
// The wait is 300 passes of about a second, as the user may take minutes
// in the browser; each pass looks at the stop flag every 20 ms, so the flow
// returns as soon as the redirect has been answered.
#include <chrono>
#include <thread>

#include "backends/http/qz-oauth2-consent.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-string-util.h"
#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-log.h"
#include "portable/services/tav-oauth.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kPasses = 300;  // about five minutes
std::atomic<int> g_nDoingOAuth2{0};

bool Fail(TavErrType e, const char* pszText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = pszText;
  return false;
}

// Takes the flow's place back on every path.
struct CConsentSlot {
  ~CConsentSlot() { g_nDoingOAuth2 = 0; }
};

void Log(ICopyCallbacks* pCallbacks, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(3, sText, nullptr);
}

// One pass of the wait: up to a second, ended early by the stop flag.
void WaitOnePass() {
  for (int i = 0; i < 50 && !g_bStopOAuthServer; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool ShowUrl(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  return TavOpenUrlInDefaultBrowser(sUrl, err, sErr);
}

// The callback server's log lines go to the program's log file.
class COAuthServerLog : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void* pContext) override {
    OAuthServerAppendToLog(nLevel, 0, sText, pContext);
  }
};

// The consent's own server tree, logging through `COAuthServerLog`.
class COAuthServerTree : public TavServerTreeRoot {
 public:
  explicit COAuthServerTree(ICopyCallbacks* pLog) { m_pCallbacks = pLog; }
};

}  // namespace

void OAuthServerAppendToLog(int, int, const CStr& sText, void*) {
  g_lf.WriteDateLogFmtA("%s\n", sText.GetRawString());
}

void QzSetShowUrlFunc(QzShowUrlFunc pfn) { TavSetOpenUrlFunc(pfn); }

bool QzShowUrlInDefaultBrowser(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  return ShowUrl(sUrl, err, sErr);
}

bool QzShowUrlInDefaultPrivateBrowser(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  return ShowUrl(sUrl, err, sErr);
}

bool QzOAuth2DoConsent(int nPort, const CStr& sConsentUrl, OAuth2Params* pParams,
                       ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (!pParams) return Fail(TavTErr_Failure, "NULL OAuth2 params", err, sErr);
  if (g_bUnattendedMode) {
    return Fail(TavTErr_Failure,
                "OAuth2 cannot be done in unattended mode, please do it in regular GUI mode", err,
                sErr);
  }
  int nIdle = 0;
  if (!g_nDoingOAuth2.compare_exchange_strong(nIdle, 1)) {
    return Fail(TavTErr_Failure,
                "Another job is performing OAuth2 browser authentication, complete it first", err,
                sErr);
  }
  CConsentSlot slot;
  Log(pCallbacks, "=== OAuth2: Asking for user consent at " + sConsentUrl);
  pParams->m_sCode.Empty();
  g_bStopOAuthServer = false;

  COAuthServerLog log;
  COAuthServerTree tree(&log);
  auto* pServer = new QzOAuth2HttpAcceptServer("OAuth2-Accept");
  pServer->m_nPort = nPort;
  pServer->m_sListenAddr = "127.0.0.1";
  pServer->m_pOwnerContext = pParams;
  tree.AddServer(pServer);
  // A server whose thread never started is not its thread's to delete.
  if (!tree.BindAll(err, sErr)) {
    sErr = "Cannot Bind Callback Server: " + sErr;
    pServer->RemoveServer();
    delete pServer;
    return false;
  }
  if (!tree.StartAll(err, sErr)) {
    sErr = "Cannot Start Callback Server: " + sErr;
    pServer->RemoveServer();
    delete pServer;
    return false;
  }
  bool bAnswered = false;
  bool bOpened = pParams->m_bPrivateBrowser == 1
                     ? QzShowUrlInDefaultPrivateBrowser(sConsentUrl, err, sErr)
                     : QzShowUrlInDefaultBrowser(sConsentUrl, err, sErr);
  for (int nPass = 0; bOpened && !bAnswered; ++nPass) {
    if (g_bStopOAuthServer) {
      bAnswered = true;
      break;
    }
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) break;
    if (nPass >= kPasses) {
      err = TavTErr_Failure;
      sErr = "5-min timeout";
      break;
    }
    WaitOnePass();
  }
  tree.StopWaitAll("Received Response", 30);
  g_bStopOAuthServer = false;
  if (!bAnswered) return false;
  if (!pParams->m_sCode.IsEmpty()) {
    Log(pCallbacks, "=== OAuth2: Got OK: " + pParams->m_sResult);
    return true;
  }
  sErr = pParams->m_sResult.IsEmpty() ? CStr("Browser closed by User")
                                      : "=== OAuth2: Got Error: " + pParams->m_sResult;
  Log(pCallbacks, sErr);
  return false;
}
