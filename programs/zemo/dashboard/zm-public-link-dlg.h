// zm-public-link-dlg.h: `CCreatePubLinkDlg`, "ZEMO - Create Public Link",
// a sharing dialog (`CSharingDlgBase`, accountui/setup/) in which the user
// chooses the item of a new public link and when the link expires.
//
// Item mode: the caller names the item ("File:" and its path). Browse
// mode: the user types a path into "path_input" or picks one with "Select
// File..." / "Select Folder..."; an item inside a mounted computer's
// folder becomes that computer and its path there (the computer row
// shows). The tip button ("tip_button") opens `CRemotePubLinkTipDlg`.
// The expiry ("expiration_time_select") offers `g_ExpTimeOptions`, row 5
// ("1 day") at first. "Create Link" checks the path ("Select a file to
// share", "This path does not exist") and file serving for this computer,
// then ends the dialog with 1; "Cancel" and the close button end it with
// 2.
//
// `ZmCreatePublicLinkGUI` runs it modally and, after a 1, creates the link
// with `TavCreatePublicLink` (the mediator's request off the GUI thread
// behind a busy window, then the window that shows the link).
//
//   ZmCreatePublicLinkGUI("", hParent);                      // browse mode
//   ZmCreatePublicLinkGUI("file:///home/ann/cv.pdf", 0);      // item mode
//
// Thread-safety: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "accountui/setup/sharing-dlg-base.h"

struct ZmPubLinkExpiry {
  unsigned nTextId;  // 205 "10 minutes" .. 212 "1 week"
  bool bDefault;
  int nMinutes;
};
// The eight expiry choices, in list order (row 5, "1 day", the default).
extern const ZmPubLinkExpiry g_ExpTimeOptions[8];

class CCreatePubLinkDlg : public CSharingDlgBase {
 public:
  enum EnOpenMode : int32_t { kItemMode = 0, kBrowseMode = 1 };

  CCreatePubLinkDlg(EnOpenMode eMode, CSharingUIDelegate& delegate);

  // Loads the markup of `GetHtml` (once); false after a soft assertion and
  // a message box with the loader's error.
  bool Load() { return LoadMarkup(); }

  EnOpenMode GetOpenMode() const { return m_eMode; }
  EnSharingItemType GetItemType() const { return m_eItemType; }
  // The minutes and the text id of the selected row.
  int GetLinkExpirationTime();
  unsigned GetLinkExpirationTimeStrID();
  CStr GetHtml() override;
  // 60 pixels, and 15 more for every full 45 bytes of the item path.
  int CalcExpiredGroupHeight() const { return m_sPath.GetLength() / 45 * 15 + 60; }
  void SetItemPathCaption();
  bool ValidateInput() override;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // The path read back after the modal run (the controls are gone then).
  CStr GetPath();

  // Tests: the file and folder choosers' answer (false: cancelled) and the
  // tip dialog's modal run (given the loaded dialog).
  static void SetChooserHook(std::function<bool(bool bFolder, CStr& sPath)> fn);
  static void SetTipDialogHook(std::function<void(CTavUINewHtmlDialog& dlg)> fn);

 private:
  void KeepFields() override;
  int SelectedRow();
  void ChooseItem(bool bFolder);

  EnOpenMode m_eMode;
  EnSharingItemType m_eItemType = kSharingItemUnspecified;
  CStr m_sBrowseFolder;
  bool m_bKept = false;
  CStr m_sKeptPath;
  int m_nKeptRow = 5;
};

// The public link dialog for an item URL ("file://..." or a computer's
// "qztps://<computer>.<account>.zemo/..."; empty: the user chooses), then
// the link; true when a link was created.
bool ZmCreatePublicLinkGUI(const TAV::CStringT<char>& sItemUrl, long nParentWindow);
