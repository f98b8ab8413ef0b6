// pub-link-dlg.h: `CPubLinkCreationSuccessDlg`, the modal window that
// shows a public link the mediator has just created: the computer, the
// item, the link (opened in the browser on a click) and when it expires.
// The link's URL is on the clipboard as soon as the window shows; "Copy to
// Clipboard" puts it there again.
//
//   CPubLinkCreationSuccessDlg dlg(delegate);
//   dlg.Init(sDevice, sPath, kSharingItemFile, sUrl, "1 day");
//   dlg.DoModal(hParent);
//
// Main (GUI) thread only.
#pragma once

#include "accountui/setup/sharing-flow.h"
#include "ui/markup/ttables-html-dialog.h"

class CPubLinkCreationSuccessDlg : public CTavUINewHtmlDialog {
 public:
  explicit CPubLinkCreationSuccessDlg(CSharingUIDelegate& delegate);

  // Stores the values and loads the markup; false when it does not load.
  bool Init(const CStr& sDeviceId, const CStr& sPath, EnSharingItemType eType, const CStr& sUrl,
            const CStr& sExpiration);
  CStr GetHtml();
  CStr GetIcons();
  void SetItemPathCaption();
  // 75, and 15 more for every full 45 bytes of the path.
  int CalcLinkGroupHeight() const { return 75 + 15 * (m_sPath.GetLength() / 45); }
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

 private:
  void CopyLink();

  CSharingUIDelegate& m_delegate;
  CStr m_sDeviceId;
  CStr m_sPath;
  EnSharingItemType m_eType = kSharingItemUnspecified;
  CStr m_sUrl;
  CStr m_sExpiration;
  bool m_bEnding = false;
};
