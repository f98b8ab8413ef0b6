// zm-public-link-dlg.h: `CCreatePubLinkDlg`, "ZEMO - Create Public Link":
// the item (a file or folder of this computer, or inside a mounted
// computer's folder), typed into "path_input" or chosen with "Select
// File..." / "Select Folder...", and the expiry ("expiration_time_select",
// 10 minutes to 1 week, 1 day at first). "Create Link" checks the path
// ("Select a file to share", "This path does not exist") and asks the
// mediator for the link off the GUI thread ("create_progress" meanwhile,
// the buttons disabled); the link made, `g_bUpdatePublicLinksToFiles` is
// set, the link's URL shown and the dialog ends with 1. A refusal is shown
// in "create_error_text" and the dialog stays open.
//
// `ZmCreatePublicLinkGUI` runs it modally (an empty URL: the user chooses
// the item) and answers whether a link was made.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "ui/markup/tav-ui-html-dialog.h"

class CHtmlListAsyncActions;

struct ZmPubLinkExpiry {
  const char* pszText;
  int nMinutes;
};
// The eight expiry choices, in list order (row 5, "1 day", the default).
extern const ZmPubLinkExpiry g_ExpTimeOptions[8];

class CCreatePubLinkDlg : public CTavUIHtmlDialog {
 public:
  using CStr = TAV::CStringT<char>;
  // `sPath` empty: browse mode (the user chooses the item).
  explicit CCreatePubLinkDlg(const CStr& sPath = CStr());
  ~CCreatePubLinkDlg() override;
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // 0 none, 1 file, 2 folder (of the path typed).
  int GetItemType() const { return m_nItemType; }
  int GetLinkExpirationTime();
  // Checks the path; false with the error shown.
  bool ValidateInput();
  // The computer and its path of a local item: inside a mounted
  // computer's folder that computer and the rest of the path, else this
  // computer and the path itself.
  static void ResolveItem(const CStr& sLocal, CStr& sDevice, CStr& sPath);
  // Validates and starts the request.
  void OnCreate();
  bool IsCreating() const { return m_bCreating; }
  const CStr& LinkUrl() const { return m_sLinkUrl; }

  // Tests: the chooser's answer (false: cancelled) and the final message.
  static void SetChooserHook(std::function<bool(bool bFolder, CStr& sPath)> fn);
  static void SetMessageHook(std::function<void(const CStr&)> fn);

 private:
  void SetItemPathCaption();
  void SetItemPath(const CStr& sPath, int nType);
  CStr m_sFixedPath;
  int m_nItemType = 0;
  bool m_bCreating = false;
  CStr m_sLinkUrl;
  std::unique_ptr<CHtmlListAsyncActions> m_pAsync;
};

bool ZmCreatePublicLinkGUI(const TAV::CStringT<char>& sItemPath, long nParentWindow);
