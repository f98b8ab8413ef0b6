// qz-browser-tunnel-internal.h: what the units of the browser tunnel share:
// one request with its identity values, and the reply forms.
#pragma once

#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-server-sessions.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-socket.h"
#include "qztp/qz-ids.h"

struct QzWebUiRequest {
  using CStr = TAV::CStringT<char>;

  QzWebUiRequest(TavHttpServerTxn& t, vSocket& s, QzServerProgress* p, TavTermErr& e, CStr& sE)
      : txn(t), sock(s), pProgress(p), err(e), sErr(sE) {}

  TavHttpServerTxn& txn;
  vSocket& sock;
  QzServerProgress* pProgress;
  TavTermErr& err;
  CStr& sErr;

  QzDesignatorParams params;  // the designator's key-value pairs
  CStr sTailVerb, sTailUri;
  CStr sToUserId, sToCompId, sFrUserId, sVirtUserId, sVirtCompId;
  CStr sVirtCompShown;  // `sVirtCompId` unescaped once more, for the links
  CStr sClientIp;
  CRefCountingPtr<QmDirectOrReceiverUser> spUser;
  CRefCountingPtr<QmDirectOrReceiverSession> spSession;
  QzServAccount acct;

  void Log(int nLevel, const CStr& s) const {
    if (pProgress != nullptr) pProgress->cbLog(eLogLevel(nLevel), s, nullptr);
  }
  // An HTML error page ("Server says: " + text) with `nStatus`.
  bool HtmlError(const CStr& sText, int nStatus = 200) {
    const CStr sShown = sText;
    return txn.SendRespErrorWithHtmlA(nStatus, sShown, sock, err, sErr);
  }
  // The same after setting the error kind and `sErr`.
  bool Fail(TavTermErr eKind, const CStr& sText) {
    err = eKind;
    sErr = sText;
    return HtmlError(sText);
  }
  // A plain error status without a body.
  bool StatusError(int nStatus, const CStr& sReason) {
    const CStr sShown = sReason;
    return txn.SendRespError(nStatus, sShown, sock, err, sErr);
  }
};

// "files": the session start, then the page or the download.
bool QzWebUiFiles(QzWebUiRequest& r);
// "explorer" with GET: the explorer's files from the resource folder
// "web-res" (an empty tail path: a redirect to its start page).
bool QzWebUiExplorerResource(QzWebUiRequest& r);
// "/web-ui/svg/<name>": a file system's icon from the resource folder's
// "web-res/svg", for any browser (icons name no user and hold nothing
// private).
bool QzWebUiIcon(QzWebUiRequest& r);
// "explorer" with any other method: the user's method services.
bool QzWebUiExplorerCall(QzWebUiRequest& r);
// "jobs": the connection handed to the job server.
bool QzWebUiJobs(QzWebUiRequest& r);
