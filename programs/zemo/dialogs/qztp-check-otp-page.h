// qztp-check-otp-page.h: `CCheckOTPPage`, the one-time-password page: a
// markup dialog with the product's logo, a title, a caption and six
// one-digit boxes ("pK1" to "pK6"). Typing moves the focus from box to box,
// a code pasted into any box fills the boxes from there on, the dialog
// ends with 1 as soon as all six are filled, and OK (command 1) is refused
// while a box is empty; Cancel ends it with its own result.
//
//   CCheckOTPPage page;
//   page.SetText("pCaption", sPrompt);       // the mediator's prompt
//   page.CustomizeForProduct(product.m_bOwnLook);
//   if (page.DoModal() == 1) sCode = page.GetCode();
//
// The texts are those of the ids "IDS_QzConnSetup_OTP_Title",
// "IDS_QzConnSetup_OTP_OtherAppTitle" and "IDS_QzConnSetup_OTP_Caption"
// in the loaded language tables, English where a table has none.
//
// Main (GUI) thread only.
#pragma once

#include "ui/markup/tav-ui-html-dialog.h"

inline constexpr int MAX_OTP_FIELD_COUNT = 6;

class CCheckOTPPage : public CTavUIHtmlDialog {
 public:
  // Loads the page (a failure is the soft assertion "rc"), hides
  // "pCustomTitle"; every position of the code empty.
  CCheckOTPPage();
  ~CCheckOTPPage() override;

  // False (the other product's look): "pLogo" and "pTitle" hidden,
  // "pCustomTitle" shown. True: the page as built.
  void CustomizeForProduct(bool bOwnLook);

  // "OnCmd" with command 1 passes on only while all six positions are
  // filled; "OnK1" to "OnK6" take their box (`CheckAndSetFocus`) and end the
  // dialog with 1 once the code is whole. Other events pass on untouched.
  void HandleHtmlEvent(const TAV::CStringT<char>& sEventId, CTavUIEvent* pEvent,
                       bool& bPassOn) override;
  void TranslateEventCoords(CTavUIEvent* pEvent) override;

  // Takes the text of box `nFieldID` (1 to 6) into the code: one character
  // is stored and the focus moves to the next box ("pK1" after "pK6"); two
  // (a digit typed into a filled box) keep the last; none clears the
  // position; more (a paste) fill the positions from `nFieldID` on, every
  // box is rewritten and the focus goes to the first empty box (false
  // then). True when all six positions are filled. Outside 1 to 6: the
  // soft assertion "nFieldID > 0 && nFieldID <= MAX_OTP_FIELD_COUNT",
  // false.
  bool CheckAndSetFocus(int nFieldID);
  // `CheckAndSetFocus`, and `EndDialog(1)` when it gives true.
  void CheckAndCloseDialog(int nFieldID);
  // Writes every position into its box (an empty position: an empty box).
  void RestoreControls();
  bool IsAllSymbolFilled() const;
  // 0 to 5, the first empty position; -1 when none is.
  int GetFirstEmptyFieldIndex() const;

  // The six characters typed (after a result of 1); empty positions are
  // left out.
  TAV::CStringT<char> GetCode() const;

 private:
  static TAV::CStringT<char> BoxId(int nFieldID);
  void WriteBox(int nFieldID, const TAV::CStringT<char16_t>& sText);

  char16_t m_code[MAX_OTP_FIELD_COUNT] = {};  // 0: an empty position
  bool m_bWritingBoxes = false;               // our own writes into the boxes are not typing
};
