// account-tree-dialogs.h: the account tree's two small modal questions:
// `CConfirmDialog` (Yes or No, with an optional extra block) and
// `CItemNameDialog` (a name for a new or renamed item).
//
// Both are markup dialogs, driven by element id:
//   CConfirmDialog: "pCaption", "pText", "pExtra", buttons "pYes" ("OnYes")
//     and "pNo" ("OnNo"). Result 6 for Yes, 7 for No, 2 when closed.
//   CItemNameDialog: "pPrompt", input "pName", error line "pError",
//     buttons "pOK" ("OnOK") and "pCancel" ("OnCancel"). Result 1 with the
//     name in `m_sName` (blanks trimmed); 2 for Cancel.
//
// Main (GUI) thread only.
#pragma once

#include "accountui/account-ui-html-dialog.h"
#include "portable/core/tav-set.h"

class CConfirmDialog : public CAccountUiHtmlDialog {
 public:
  // `sExtraMarkup`: a markup fragment shown between the text and the
  // buttons (escaped by the caller), or empty.
  CConfirmDialog(const TAV::CStringT<char>& sName, const TAV::CStringT<char16_t>& sCaption,
                 const TAV::CStringT<char16_t>& sText, const TAV::CStringT<char>& sExtraMarkup);
  // No becomes the default button (Return answers No).
  void SetDefaultNoButton() { m_bDefaultNo = true; }
  int DoModal(long nParent = 0);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  bool Load(TavTermErr& err, CStr& sErr);

  TAV::CStringT<char> m_sName;

 private:
  TAV::CStringT<char16_t> m_sCaption, m_sText;
  TAV::CStringT<char> m_sExtra;
  bool m_bDefaultNo = false;
  bool m_bLoaded = false;
};

class CItemNameDialog : public CAccountUiHtmlDialog {
 public:
  // `taken`: lower-cased names the item may not get; `sConfirm`: the text
  // of the OK button.
  CItemNameDialog(const TAV::CStringT<char>& sName, const TAV::CStringT<char16_t>& sCaption,
                  const TAV::CStringT<char16_t>& sInitialName,
                  const CTavSet<TAV::CStringT<char>>& taken, const TAV::CStringT<char16_t>& sPrompt,
                  const TAV::CStringT<char16_t>& sConfirm);
  int DoModal(long nParent = 0);
  bool Load(TavTermErr& err, CStr& sErr);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // Checks "pName": not empty, a name that can be part of a path (no "/",
  // not "." or ".."), not taken (any case). False with the error line
  // shown and the focus on the field.
  bool Verify();

  TAV::CStringT<char> m_sName;        // dialog name
  TAV::CStringT<char16_t> m_sResult;  // the name entered (after 1)

 private:
  TAV::CStringT<char16_t> m_sCaption, m_sInitial, m_sPrompt, m_sConfirm;
  CTavSet<TAV::CStringT<char>> m_taken;
  bool m_bLoaded = false;
};
