// zm-markup-test-dialogs.h: three small markup-document dialogs that
// exercise the markup engine with cases product dialogs rarely combine:
// block elements in every scrolling mode, a full-width table whose body
// scrolls while the keyboard and the mouse select rows, and a context menu
// from markup with hidden, disabled, nested, checkable, icon and localised
// items. Nothing in the product opens them; a developer makes one and shows
// it like any markup dialog:
//
//   CFullTableScrollTestDialog dialog;
//   dialog.Create(0);          // the content's initialisation loads the markup
//   dialog.ShowWindow(1);
//
// Each loads its markup when its content pane reports its initialisation
// (event code 10); a markup that does not load is a soft assertion
// ("FALSE") and leaves the dialog empty. Each takes its listener off the
// content pane when it goes: the pane still reports its end while the
// dialog's base destroys it, and an element with listeners keeps itself
// alive through that report, which it cannot while being destroyed.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "ui/markup/ttables-html-dialog.h"

// Five scrolling `div`s (overflow-y, overflow-x, both, auto, none), each
// filled with twenty wide lines on load.
class CDivScrollTestDialog : public CTavUINewHtmlDialog {
 public:
  CDivScrollTestDialog();
  ~CDivScrollTestDialog() override;
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;

 private:
  bool OnContentEvent(CTavUIEvent* pEvent);
};

// A full table of fifty rows with a scrolling body; Up, Down, Page Up and
// Page Down move the selection, a click selects the row under it.
class CFullTableScrollTestDialog : public CTavUINewHtmlDialog {
 public:
  CFullTableScrollTestDialog();
  ~CFullTableScrollTestDialog() override;
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // The id of the selected row; empty when none.
  const CStr& SelectedRow() const { return m_sSelected; }

  // The row operations, by element id (empty: none).
  CStr FirstRow();
  CStr NextRow(const CStr& sRow, bool bDown);
  CStr PageRow(const CStr& sRow, bool bDown);
  int RowHeight(const CStr& sRow);
  // Refused (false) for an empty id or one that no element has.
  bool SelectRow(const CStr& sRow);
  // The row under the event's point, when it is a row of the body.
  CStr HitRow(CTavUIEvent* pEvent);
  // The handlers; true when they took the event.
  bool OnBodyKey(CTavUIEvent* pEvent);
  bool OnBodyMouse(CTavUIEvent* pEvent);

 private:
  bool OnContentEvent(CTavUIEvent* pEvent);
  CStr m_sSelected;  // the selected row's id; empty when none
};

// A pane whose click opens a context menu built from markup.
class CHtmlMenuTestDialog : public CTavUINewHtmlDialog {
 public:
  CHtmlMenuTestDialog();
  ~CHtmlMenuTestDialog() override;
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;

 private:
  bool OnContentEvent(CTavUIEvent* pEvent);
};

// The menu markup of `CHtmlMenuTestDialog`.
extern const char kZmHtmlMenuTestMarkup[];
