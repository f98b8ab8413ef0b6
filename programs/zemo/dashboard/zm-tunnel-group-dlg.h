// zm-tunnel-group-dlg.h: `CTavTunnelGroupDialog`, "Tunnel settings": one
// tunnel group (a `TavSocketClientTunnelInfoSet`) edited in a markup
// dialog: its name ("tunnel_name") and a table ("tunnels") with one row
// per tunnel: active ("state" N), name ("comment" N), local port ("lport"
// N), destination host ("host" N) and remote port ("rport" N), and a
// "Delete" link ("OnDeleteTunnel" N); "Add new tunnel" ("OnAddNewTunnel")
// appends an empty row. Row numbers count up from 0 and are never reused
// within one dialog.
//
// OK ("btn_ok", also the dialog's default command) checks the rows
// (`CheckSettings`) and rebuilds the group from them: a group without a
// key gets a random one; a host must be "localhost", an IP address or a
// domain name ("Incorrect host format"); a row with a local or remote
// port 0 is dropped silently; two rows of one local port are refused
// ("Duplication local port", the focus on the second). A refusal shows in
// the red "message" line and the dialog stays open. Cancel ends it with
// 2, OK with 1; the opener then reads `Group()`.
//
// In this store the group's map key is its `m_sName` and the name the user
// sees its `m_sDescription`.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <vector>

#include "accountui/account-ui-html-dialog.h"
#include "portable/net/tav-socket-tunnel-info.h"

class CTavTunnelGroupDialog : public CAccountUiHtmlDialog {
 public:
  using CStr = TAV::CStringT<char>;
  explicit CTavTunnelGroupDialog(const TavSocketClientTunnelInfoSet& group);

  // Whether the markup loaded (false: the dialog stays empty).
  bool IsLoaded() const { return m_bLoaded; }
  const TavSocketClientTunnelInfoSet& Group() const { return m_group; }
  const std::vector<int>& ShownRows() const { return m_rows; }

  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void AddNewTunnel(const TavSocketClientTunnelInfo& tunnel);
  // The row of the number written in `sId`; whether one was deleted.
  bool DeleteTunnel(const CStr& sId);
  bool CheckSettings();
  // `sText` as a decimal 32-bit number, -1 when it is none.
  static int ConvertID(const CStr& sText);
  static CStr GetID(const char* pszPrefix, int n);
  // Empty when `sRow` is no number.
  static CStr GetID(const char* pszPrefix, const CStr& sRow);
  void CreateErrorMessage(const CStr& sMessage, const CStr& sFocusId);
  // The dialog's markup (without rows).
  static CStr BuildMarkup();
  static CStr BuildRowMarkup(int n);

 private:
  // The name and one row per tunnel (one empty row for none); once.
  void Fill();
  TavSocketClientTunnelInfoSet m_group;
  int m_nNextRow = 0;
  std::vector<int> m_rows;
  bool m_bLoaded = false;
  bool m_bFilled = false;
};
