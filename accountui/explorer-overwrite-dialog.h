// explorer-overwrite-dialog.h: `CExplorerOverwriteDialog`, the modal
// question a file operation asks when an item it is about to write exists
// at the destination: overwrite, rename, skip or cancel, optionally for
// every further conflict of the operation.
//
// A markup dialog, driven by element id: "pName" (the item's name, at most
// 120 characters and "..."), "pSrcSize", "pSrcDate", "pDstSize",
// "pDstDate", the check box "pForAll", buttons "pOverwrite"
// ("OnOverwrite"), "pRename" ("OnRename"), "pSkip" ("OnSkip", the default)
// and "pCancel" ("OnCancel").
//
//   CExplorerOverwriteDialog dlg(u"/docs/a.txt", u"1,024", u"2026-01-02 10:00:00", ...);
//   if (dlg.DoModal() == 6) answer = dlg.m_nAnswer, name = dlg.m_sName;
//
// Results: 6 for Overwrite, a confirmed Rename and Skip; 2 for Cancel or a
// window closed without a choice. Answers (`enQzFileAction`): 5 overwrite,
// 3 skip, 6 rename; with "pForAll" ticked Overwrite and Skip answer
// 0xFFFF0005 and 0xFFFF0003.
//
// Main (GUI) thread only.
#pragma once

#include "accountui/account-ui-html-dialog.h"

class CExplorerOverwriteDialog : public CAccountUiHtmlDialog {
 public:
  // Sizes with the thousands separator and local "%Y-%m-%d %H:%M:%S"
  // times, empty for a side without information; `sIconName` as
  // `CAccountTreeUtils::GetFileIconName` gives it.
  CExplorerOverwriteDialog(const TAV::CStringT<char16_t>& sPath,
                           const TAV::CStringT<char16_t>& sSrcSize,
                           const TAV::CStringT<char16_t>& sSrcDate,
                           const TAV::CStringT<char16_t>& sDstSize,
                           const TAV::CStringT<char16_t>& sDstDate,
                           const TAV::CStringT<char>& sIconName);
  bool Load(TavTermErr& err, CStr& sErr);
  int DoModal(long nParent = 0);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  bool OnOverwrite();
  bool OnSkip();
  bool OnCancel();
  // Asks for the new name (`CItemNameDialog` "rename"); confirmed: the
  // name and the end with 6; otherwise the answer falls back to skip and
  // the dialog stays open.
  bool OnRename();

  uint32_t m_nAnswer = 3;           // the answer, skip until a choice
  TAV::CStringT<char16_t> m_sName;  // the item's name; after Rename the new one
  TAV::CStringT<char> m_sIconName;  // the item's icon (the resources carry no icons yet)

 private:
  TAV::CStringT<char16_t> m_sSrcSize, m_sSrcDate, m_sDstSize, m_sDstDate;
  bool m_bLoaded = false;
};
