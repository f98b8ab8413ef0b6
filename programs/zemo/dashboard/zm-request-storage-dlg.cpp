// zm-request-storage-dlg.cpp: the request storage dialog (see
// zm-request-storage-dlg.h).
#include "programs/zemo/dashboard/zm-request-storage-dlg.h"

#include <strings.h>

#include <mutex>

#include "filesys/qz-account-info.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-txn.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-ids.h"
#include "programs/zemo/dashboard/zm-dashboard-async.h"
#include "programs/zemo/shell/zm-alerts.h"

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_baseLock;
CStr g_sBase = "https://my.zemo.net";

std::function<void(const CStr&, unsigned)>& MessageHook() {
  static std::function<void(const CStr&, unsigned)> s_fn;
  return s_fn;
}

const char kMarkup[] =
    "<html>\n<head>\n<title>Zemo</title>\n<style>\n"
    ".bg { background-color: #FFFFFF; font-size: 15px; }\n"
    ".title { font-size: 21pt; padding-top: 18px; padding-bottom: 28px; }\n"
    ".header { height: 36px; color: #1a1a1a; background-color: #e3ebec; font-weight: semibold; "
    "font-size: 15px; }\n"
    ".disabled { color: rgb(110,110,110); }\n"
    ".note { font-size: 12px; font-style: italic; }\n"
    "</style>\n</head>\n<body class=\"bg\">\n"
    "<table gaps=\"22\" cellpadding=\"35\" style=\"min-width:400px\">\n"
    "<tr><td class=\"title\">Add ZEMO Storage</td></tr>\n"
    "<tr><td><table gaps=\"9\">\n"
    "<tr><td class=\"header\"> </td><td class=\"header\">Drive Size</td>"
    "<td class=\"header\">Price</td></tr>\n"
    "<tr><td><input type=\"radio\" name=\"option1\" id=\"option1\"></td><td>10 GB</td>"
    "<td style=\"width:360px;word-wrap:break-word\">Provided for free as a trial (currently "
    "trial has no expiration date)</td></tr>\n"
    "<tr><td><input type=\"radio\" name=\"option2\" id=\"option2\"></td>"
    "<td class=\"disabled\">100 GB+</td><td class=\"disabled\" "
    "style=\"width:360px;word-wrap:break-word\">Not available until future versions. Contact "
    "support if needed now.</td></tr>\n"
    "</table></td></tr>\n"
    "<tr><td class=\"note\" style=\"width:480px;word-wrap:break-word\">Please note: we reserve "
    "the right to take back the storage after 60 days of inactivity</td></tr>\n"
    "<tr><td id=\"request_progress\">Requesting storage...</td></tr>\n"
    "<tr><td><table gaps=\"9\"><tr><td style=\"width:flexy\"> </td>"
    "<td><button id=\"request_button\" onclick=\"OnRequest\" default=\"1\">Add</button></td>"
    "<td><button id=\"cancel_button\" onclick=\"OnCancel\">Cancel</button></td></tr></table>"
    "</td></tr>\n"
    "</table>\n</body>\n</html>\n";

}  // namespace

void CRequestStorageDlg::SetServiceBase(const CStr& sBase) {
  std::lock_guard<std::mutex> g(g_baseLock);
  g_sBase = sBase;
}

void CRequestStorageDlg::SetMessageHook(std::function<void(const CStr&, unsigned)> fn) {
  MessageHook() = std::move(fn);
}

CRequestStorageDlg::CRequestStorageDlg() {
  TavTermErr err;
  CStr sErr;
  const bool rc = LoadFromHtml(kMarkup, err, sErr);
  TAV_ASSERT_EX(rc, 0, "FALSE", 0);
  if (!rc) return;
  SetCheckBoxCheck("option1", true);
  SetEnabled("option2", false);
  SetVisible("request_progress", false);
}

CRequestStorageDlg::~CRequestStorageDlg() = default;

CStr CRequestStorageDlg::FormatHTMLError(const CStr& sText) {
  std::string s = sText.GetRawString();
  for (size_t at; (at = s.find("<p>")) != std::string::npos;) s.replace(at, 3, "\n\r");
  for (size_t at; (at = s.find("</p>")) != std::string::npos;) s.erase(at, 4);
  std::string out;
  bool bLineStart = true, bBlank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!bLineStart) bBlank = true;
    } else if (c == '\n') {
      out += '\n';
      bLineStart = true;
      bBlank = false;
    } else if (c == '\r') {
    } else {
      if (bBlank) out += ' ';
      bBlank = false;
      bLineStart = false;
      out += c;
    }
  }
  return out.c_str();
}

CStr CRequestStorageDlg::BuildRequestBody() {
  const QzAccountInfo& a = g_QzAcct_conn;
  return "userid=" + QzEncodeFormValue(a.UserId) + "&password=" + QzEncodeFormValue(a.GetPwd()) +
         "&platform=" + "&oscompid=" + QzEncodeFormValue(g_sOsCompIdA) +
         "&oscompname=" + QzEncodeFormValue(g_sOsCompNameA) +
         "&oscompserial=" + QzEncodeFormValue(g_sOsCompSerialA) +
         "&osnamever=" + QzEncodeFormValue(g_sOSversionA) +
         "&qzcompid=" + QzEncodeFormValue(a.CompId) + "&sizegb=10&talkless=1";
}

void CRequestStorageDlg::Show(const CStr& sText, unsigned nStyle) {
  if (MessageHook())
    MessageHook()(sText, nStyle);
  else
    ZmMsgBoxSimple(nullptr, sText.GetRawString(), nStyle);
}

void CRequestStorageDlg::RequestStorage() {
  if (m_bRequesting) return;
  m_bRequesting = true;
  SetEnabled("request_button", false);
  SetEnabled("cancel_button", false);
  SetVisible("request_progress", true);
  CStr sBase;
  {
    std::lock_guard<std::mutex> g(g_baseLock);
    sBase = g_sBase;
  }
  const CStr sUrl = sBase + "/manage-login?redirect=request-storage&userid=" +
                    QzEncodeFormValue(g_QzAcct_conn.UserId);
  const CStr sBody = BuildRequestBody();
  auto spAnswer = std::make_shared<CStr>();
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  m_pAsync->Run(
      [sUrl, sBody, spAnswer](TavTermErr& err, CStr& sErr) {
        TavHttpConnectoid target;
        target.m_sUrlA = sUrl;
        target.m_bKeepCookies = true;
        TavHttpTxn txn;
        txn.m_sMethodA = "POST";
        txn.m_reqHeaders.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
        txn.m_sSendBodyStrA = sBody;
        if (!DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) return false;
        if (txn.m_nStatus < 200 || txn.m_nStatus >= 300) {
          err = TavTErr_Failure;
          sErr.Format("The storage request was refused (HTTP %d): %s",
                      static_cast<int>(txn.m_nStatus), txn.m_sRecvBodyStrA.GetRawString());
          return false;
        }
        *spAnswer = txn.m_sRecvBodyStrA;
        return true;
      },
      [this, spAnswer](bool bOk, TavTermErr, const CStr& sErr) {
        m_bRequesting = false;
        SetVisible("request_progress", false);
        if (!bOk) {
          Show("The storage request failed: " + sErr, 0x30);
        } else {
          std::string s = spAnswer->GetRawString();
          const size_t b = s.find_first_not_of(" \t\r\n");
          s = b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
          if (s.size() >= 3 && strncasecmp(s.c_str(), "OK:", 3) == 0)
            Show("ZEMO storage has been provisioned and you can start using it!", 0x40);
          else
            Show(FormatHTMLError(s.c_str()), 0x30);
        }
        EndDialog(1);
      });
}

void CRequestStorageDlg::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sEventId == "OnRequest") {
    bPassOn = false;
    RequestStorage();
  } else if (sEventId == "OnCancel") {
    bPassOn = false;
    if (!m_bRequesting) EndDialog(2);
  } else if (sEventId == "OnCmd" && pEvent != nullptr && pEvent->m_nCommandId == 1) {
    bPassOn = false;
  }
}
