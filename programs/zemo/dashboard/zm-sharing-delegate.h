// zm-sharing-delegate.h: how the sharing dialogs of accountui/setup/ reach
// this product: `CZemoSharingDlgDelegate` (the mount folder root, local
// paths of mounted computers to their URLs and back, the public link URL
// forms, the logo, a new link marking the public links tab for a fetch),
// `LoadLogoSVG`, the tip dialog `CRemotePubLinkTipDlg` ("Share Item via
// Zemo using Finder", ends with 2 on OK and on any command) and
// `ZmEnableFileServing`, the file-serving question the sharing dialogs ask
// through `g_CheckEnableFileServing` before a folder of this computer is
// shared (`ZmInstallFileServingCheck` sets it).
//
//   CZemoSharingDlgDelegate delegate;
//   ZmInstallFileServingCheck();
//   TavShareFolderGUIWithOptions(CStr(), hParent, &delegate);
//
// Thread-safety: the GUI thread only.
#pragma once

#include "accountui/setup/sharing-flow.h"
#include "ui/markup/ttables-html-dialog.h"

class CZemoSharingDlgDelegate : public CSharingUIDelegate {
 public:
  bool OnCreate(CSharingDlgBase* pDlg, TavTermErr& err, CStr& sErr) override;
  bool LocalPathToRemoteUrl(const CStr& sPath, CStr& sUrl, TavTermErr& err, CStr& sErr) override;
  bool ServerPathToLocalPath(const CStr& sDeviceUrl, const CStr& sServerPath, CStr& sLocalPath,
                             TavTermErr& err, CStr& sErr) override;
  CStr MakePublicLinkURL(const CStr& sLinkId, EnSharingItemType eType) override;
  CStr FormatPublicLinkURLForDisplay(const CStr& sUrl) override;
  CStr GetLogoSVG() override;
  void OnPublicLinkCreate() override;
};

// The product logo's SVG text (the resource "zemo.svg", at most 65536
// bytes); what was read, if anything, after a soft assertion.
TAV::CStringT<char> LoadLogoSVG();

// Asks to turn file serving on when it is off (the local server's set-up
// on Yes); true when it is on afterwards.
bool ZmEnableFileServing();
// Makes `ZmEnableFileServing` the sharing dialogs' file-serving check.
void ZmInstallFileServingCheck();

class CRemotePubLinkTipDlg : public CTavUINewHtmlDialog {
 public:
  CRemotePubLinkTipDlg();
  // Sets the title and loads the markup; false after a soft assertion and
  // a message box with the loader's error.
  bool Init();
  CStr GetHtml();
  static CStr GetIcons();
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
};
