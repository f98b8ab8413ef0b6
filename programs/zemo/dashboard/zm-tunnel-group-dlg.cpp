// zm-tunnel-group-dlg.cpp: the tunnel group dialog (see
// zm-tunnel-group-dlg.h).
#include "programs/zemo/dashboard/zm-tunnel-group-dlg.h"

#include <algorithm>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util-secret.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-host-names.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/shell/zm-alerts.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr const char* kCmtTip = "Tunnel name";
constexpr const char* kPortTip = "The local/source port is on the same computer as the SSH client";
constexpr const char* kHostTip =
    "The destination host address. The host to connect may be either a domain name or a numeric "
    "IP address";
constexpr const char* kRPortTip = "The remote/destination port is used on the server side";

}  // namespace

CTavTunnelGroupDialog::CTavTunnelGroupDialog(const TavSocketClientTunnelInfoSet& group)
    : m_group(group) {
  NoStandardButton(kTavWindowZoomButton);
  NoStandardButton(kTavWindowMiniaturizeButton);
  SetMinSize(TavSize(480, 320));
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(BuildMarkup(), err, sErr);
  TAV_SOFTASSERT(m_bLoaded);
  if (!m_bLoaded) {
    ZmMsgBoxSimple(nullptr, sErr.GetRawString(), 16);
    return;
  }
  Fill();
}

void CTavTunnelGroupDialog::Fill() {
  if (m_bFilled) return;
  m_bFilled = true;
  SetVisible("message", false);
  SetText("tunnel_name", m_group.m_sDescription);
  if (m_group.m_tunnels.GetCount() == 0) {
    AddNewTunnel(TavSocketClientTunnelInfo());
  } else {
    for (__POSITION* pos = m_group.m_tunnels.GetStartPosition(); pos != nullptr;)
      AddNewTunnel(m_group.m_tunnels.GetNext(pos)->m_value);
  }
}

CStr CTavTunnelGroupDialog::BuildMarkup() {
  CStr s =
      "<html><head><title>Tunnel settings</title><style>"
      ".body { width: flexy; height: flexy; padding: 12px; background-color: white; }"
      ".dialog_buttons { gaps: 9px; }"
      ".header { font-weight: semibold; font-size: 13px; }"
      ".cell { font-size: 12px; }"
      "input { min-height: 24px; }"
      "button { min-width: 80px; min-height: 24px; }"
      "#message { font-size: 13px; color: red; }"
      "</style></head><body class='body'>"
      "<table gaps='12' style='width:flexy;height:flexy;min-width:456px;min-height:296px'>"
      "<tr><td id='message' style='width:flexy;word-wrap:break-word'>-</td></tr>"
      "<tr><td><table class='dialog_buttons' gaps='9' style='width:flexy'><tr>"
      "<td valign='middle'>Tunnel group name</td>"
      "<td style='width:flexy'><input type='text' id='tunnel_name' "
      "style='width:flexy;min-width:190px'></td>"
      "<td valign='middle'><a id='add_tunnel' href='' onclick='OnAddNewTunnel'>Add new "
      "tunnel</a></td></tr></table></td></tr>"
      "<tr><td style='width:flexy;height:flexy'><table id='tunnels' gaps='6' "
      "style='width:flexy;height:flexy;overflow-y:scroll'>"
      "<tr class='header'>"
      "<td class='header' align='center' style='width:40px'>Active</td>"
      "<td class='header' style='width:76px' tooltiptext='";
  s += CStr(kCmtTip) + "'>Name</td><td class='header' style='width:56px' tooltiptext='" + kPortTip +
       "'>L Port</td><td class='header' style='width:96px' tooltiptext='" + kHostTip +
       "'>Host</td><td class='header' style='width:56px' tooltiptext='" + kRPortTip +
       "'>R Port</td><td class='header' style='width:44px'> </td></tr>"
       "</table></td></tr>"
       "<tr><td><table class='dialog_buttons' gaps='9' style='width:flexy'><tr>"
       "<td style='width:flexy'> </td>"
       "<td><button id='btn_ok' onclick='OnOk' default='1'>OK</button></td>"
       "<td><button id='btn_cancel' onclick='OnCancel'>Cancel</button></td>"
       "</tr></table></td></tr></table></body></html>";
  return s;
}

CStr CTavTunnelGroupDialog::GetID(const char* pszPrefix, int n) {
  CStr s;
  s.Format("%s%d", pszPrefix, n);
  return s;
}

CStr CTavTunnelGroupDialog::GetID(const char* pszPrefix, const CStr& sRow) {
  const int n = ConvertID(sRow);
  return n == -1 ? CStr() : GetID(pszPrefix, n);
}

int CTavTunnelGroupDialog::ConvertID(const CStr& sText) {
  int n = 0;
  TavTermErr err;
  CStr sErr;
  if (sText.IsEmpty() || !QzParseInt32(sText, "ConvertID", n, err, sErr)) return -1;
  return n;
}

CStr CTavTunnelGroupDialog::BuildRowMarkup(int n) {
  const CStr sN = GetID("", n);
  return "<tr id='tunnel" + sN +
         "'>"
         "<td class='cell' align='center' style='width:44px'><input type='checkbox' id='state" +
         sN + "' onclick='OnState" + sN +
         "'></td>"
         "<td class='cell' style='width:76px'><input type='text' id='comment" +
         sN + "' style='width:76px' tooltiptext='" + kCmtTip +
         "'></td>"
         "<td class='cell' style='width:56px'><input type='number' id='lport" +
         sN + "' min='0' max='65535' step='1' style='min-width:56px' tooltiptext='" + kPortTip +
         "'></td>"
         "<td class='cell' style='width:96px'><input type='text' id='host" +
         sN + "' style='width:96px' tooltiptext='" + kHostTip +
         "'></td>"
         "<td class='cell' style='width:56px'><input type='number' id='rport" +
         sN + "' min='0' max='65535' step='1' style='min-width:56px' tooltiptext='" + kRPortTip +
         "'></td>"
         "<td class='cell' align='right' style='width:44px'><a href='' onclick='OnDeleteTunnel" +
         sN + "'>Delete</a></td></tr>";
}

void CTavTunnelGroupDialog::AddNewTunnel(const TavSocketClientTunnelInfo& t) {
  const int n = m_nNextRow;
  InsertRow("tunnels", -1, BuildRowMarkup(n));
  SetCheckBoxCheck(GetID("state", n), t.m_bEnabled);
  SetText(GetID("comment", n), t.m_sComment);
  SetNumericValue(GetID("lport", n), t.m_nLocalPort);
  SetText(GetID("host", n), t.m_sRemoteHost);
  SetNumericValue(GetID("rport", n), t.m_nRemotePort);
  m_rows.push_back(n);
  m_nNextRow++;
}

bool CTavTunnelGroupDialog::DeleteTunnel(const CStr& sId) {
  const int n = ConvertID(sId);
  if (n < 0) return false;
  const CStr sRowId = GetID("tunnel", n);
  if (std::find(m_rows.begin(), m_rows.end(), n) == m_rows.end()) return false;
  CTavUIDomElement* pTable = GetElement("tunnels");
  CTavUIDomElement* pRow = GetElement(sRowId);
  if (pTable == nullptr || pRow == nullptr || pRow->GetParent() != pTable) return false;
  const int nIndex = pTable->GetIndexOfChild(pRow);
  if (nIndex < 0 || DeleteRow("tunnels", nIndex) < 0) return false;
  m_rows.erase(std::remove(m_rows.begin(), m_rows.end(), n), m_rows.end());
  return true;
}

void CTavTunnelGroupDialog::CreateErrorMessage(const CStr& sMessage, const CStr& sFocusId) {
  if (!sFocusId.IsEmpty()) SetFocusById(sFocusId);
  SetText("message", sMessage);
  SetVisible("message", true);
}

bool CTavTunnelGroupDialog::CheckSettings() {
  if (m_group.m_sName.IsEmpty()) m_group.m_sName = QzGenerateRandomString();
  m_group.m_sDescription = GetText("tunnel_name");
  m_group.m_tunnels.RemoveAll();
  for (int n : m_rows) {
    // Only the five fields of the row: the others as a new tunnel has them.
    TavSocketClientTunnelInfo t;
    t.m_bEnabled = GetCheckBoxCheck(GetID("state", n));
    t.m_sComment = GetText(GetID("comment", n));
    t.m_nLocalPort =
        static_cast<uint16_t>(std::clamp(GetNumericValue(GetID("lport", n)), 0, 65535));
    t.m_nRemotePort =
        static_cast<uint16_t>(std::clamp(GetNumericValue(GetID("rport", n)), 0, 65535));
    t.m_sRemoteHost = GetText(GetID("host", n));
    const CStr& sHost = t.m_sRemoteHost;
    if (!(sHost == "localhost" || IsIPAddress(sHost) || TavIsValidDomainName(sHost))) {
      CreateErrorMessage("Incorrect host format", CStr());
      return false;
    }
    TavTermErr err;
    CStr sErr;
    if (!t.CheckOptions(err, sErr)) continue;
    for (__POSITION* pos = m_group.m_tunnels.GetStartPosition(); pos != nullptr;) {
      if (m_group.m_tunnels.GetNext(pos)->m_value.m_nLocalPort == t.m_nLocalPort) {
        CreateErrorMessage("Duplication local port", GetID("lport", n));
        return false;
      }
    }
    m_group.AddNewTunnel(t);
  }
  return true;
}

void CTavTunnelGroupDialog::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent,
                                            bool& bPassOn) {
  if (sEvent == "OnLoad") {
    bPassOn = false;
    if (m_bLoaded) Fill();
  } else if (sEvent == "OnCmd") {
    if (pEvent != nullptr && pEvent->m_nCommandId == 1) bPassOn = CheckSettings();
  } else if (sEvent == "OnOk") {
    bPassOn = false;
    if (CheckSettings()) EndDialog(1);
  } else if (sEvent == "OnCancel") {
    bPassOn = false;
    EndDialog(2);
  } else if (sEvent == "OnAddNewTunnel") {
    bPassOn = false;
    AddNewTunnel(TavSocketClientTunnelInfo());
  } else if (sEvent.Left(14) == "OnDeleteTunnel") {
    bPassOn = false;
    DeleteTunnel(sEvent.Mid(14));
  } else if (sEvent.Left(7) == "OnState") {
    bPassOn = false;
  }
}
