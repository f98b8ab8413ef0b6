// zm-device-prop-dlg.cpp: the device properties dialog (see
// zm-device-prop-dlg.h).
#include "programs/zemo/dashboard/zm-device-prop-dlg.h"

#include <QString>
#include <cstring>

#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "ui/qt/tav-ui-clipboard.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr LastComponent(const CStr& sPath) {
  CStr s = sPath;
  while (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s.Truncate(s.GetLength() - 1);
  const char* p = strrchr(s.GetRawString(), '/');
  return p != nullptr ? CStr(p + 1) : s;
}

CStr Markup(const CStr& sPath) {
  return "<html>\n<head>\n<title>Device Properties</title>\n<style>\n"
         ".divider { height: 1px; background-color: #d0d0d0; }\n"
         "</style>\n</head>\n<body>\n"
         "<table style=\"width:480px\">\n"
         "<tr><td class=\"divider\"></td></tr>\n"
         "<tr><td><table gaps=\"12\" cellpadding=\"20\">\n"
         "<tr><td><table gaps=\"12\"><tr><td style=\"width:80px\">Name</td>"
         "<td id=\"device_name\" style=\"width:340px\">" +
         ZmDashEscape(LastComponent(sPath)) +
         "</td></tr></table></td></tr>\n"
         "<tr><td><table gaps=\"12\"><tr><td style=\"width:80px\">Location</td>"
         "<td id=\"device_location\" style=\"width:340px;word-wrap:break-word\">" +
         ZmDashEscape(sPath) +
         "</td></tr></table></td></tr>\n"
         "<tr><td id=\"device_comment_row\"><table gaps=\"12\"><tr>"
         "<td id=\"device_comment_label\" style=\"width:80px\">Comment</td>"
         "<td id=\"device_comment\" style=\"width:340px;word-wrap:break-word\">-</td>"
         "</tr></table></td></tr>\n"
         "</table></td></tr>\n"
         "<tr><td class=\"divider\"></td></tr>\n"
         "<tr><td><table gaps=\"20\" cellpadding=\"20\"><tr>"
         "<td style=\"width:flexy\"> </td>"
         "<td><button id=\"device_copy\" onclick=\"OnCopyInfo\">Copy info to clipboard</button>"
         "</td><td><button id=\"device_close\" onclick=\"OnCloseBtn\" default=\"1\">Close"
         "</button></td></tr></table></td></tr>\n"
         "</table>\n</body>\n</html>\n";
}

}  // namespace

CDevicePropDialog::CDevicePropDialog(const CStr& sPath) {
  TavTermErr err;
  CStr sErr;
  const bool rc = LoadFromHtml(Markup(sPath), err, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 0);
  if (!rc) return;
  SetVisible("device_comment_row", false);
  SetEnabled("device_copy", false);
}

CDevicePropDialog::~CDevicePropDialog() = default;

void CDevicePropDialog::ShowServerInfo(const CStr& sName, const CStr& sComment) {
  SetText("device_name", sName);
  SetText("device_comment", sComment.IsEmpty() ? CStr(" ") : sComment);
  SetVisible("device_comment_row", true);
  SetEnabled("device_copy", true);
}

CStr CDevicePropDialog::InfoText() {
  CStr sComment = GetText("device_comment");
  if (sComment == " ") sComment.Empty();
  CStr s;
  s.Format("Server: name=%s comment=%s", GetText("device_name").GetRawString(),
           sComment.GetRawString());
  return s;
}

bool CDevicePropDialog::OnCopyInfo() {
  const QString s = QString::fromUtf8(InfoText().GetRawString());
  GfCopyTextToClipboard(0, TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16())), 1,
                        0);
  return true;
}

bool CDevicePropDialog::OnCloseBtn() {
  EndDialog(2);
  return true;
}

void CDevicePropDialog::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent*, bool& bPassOn) {
  if (sEventId == "OnCopyInfo") {
    bPassOn = false;
    OnCopyInfo();
  } else if (sEventId == "OnCloseBtn") {
    bPassOn = false;
    OnCloseBtn();
  }
}
