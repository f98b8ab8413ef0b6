// tav-wizard.h: the two wizard families of the toolkit.
//
// Sheet wizards (`CTavWizardDlg`, `CTavWizardSheet`): every sheet is built
// in code as three bands (header, body, footer with Back, Next, Cancel and
// buttons of its own) and all sheets' layouts live in one selector pane,
// one shown at a time. The dialog keeps the sheets shown in a history, so
// Back returns to the sheet before; a transient sheet is passed over by
// Back and never counts as an earlier sheet. A derived dialog owns its
// sheets (the dialog frees none) and decides which sheet follows which in
// the sheets' `DoNext`.
//
//   class CPageA : public CTavWizardSheet { ... DoNext() { m_pDlg->SwitchToNextSheet(&b); } };
//   CMyWizard dlg;  dlg.SwitchToNextSheet(&a);  dlg.DoModal();
//
// Frameless wizards (`CTavFramelessWizard`): one page form at a time, made
// on demand by the derived class for a page id (`CreateNewPage`) and put
// into the dialog in place of the previous page; the page form receives the
// dialog's commands. `CTavClassicWizard` keeps a top and a bottom band
// (each a page form of its own) around the page area. `CBaseHTMLWizardPage`
// is a page written in markup, styled with the wizard's style sheet, which
// hands commands to its markup handler as "OnCmd".
//
// Sheets are queued process-wide at construction (`s_lsSheetToCreate`)
// until a dialog's `CreateSheets` adds their layouts to its selector pane.
//
// Thread-safety: GUI thread only; the sheet queue is unguarded.
#pragma once

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-selector-pane.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

class CTavWizardDlg;

class CTavWizardSheet {
 public:
  enum { kButtonBack = 0, kButtonNext = 1, kButtonCancel = 2 };

  // Queues the sheet for the next `CreateSheets` of any wizard dialog.
  CTavWizardSheet(void* pKey, CTavWizardDlg* pDialog, bool bTransient);
  CTavWizardSheet(const CTavWizardSheet&) = delete;
  CTavWizardSheet& operator=(const CTavWizardSheet&) = delete;

  // --- virtual operations, in slot order
  // The three bands in one table pane (made once, emptied on later calls).
  virtual CTavUITablePane* CreateLayout();
  // Refreshes the buttons' captions and the header texts.
  virtual void OnActivate();
  virtual void OnDeactivate() {}
  virtual ITavUIElement* CreateHeader() = 0;
  virtual ITavUIElement* CreateBody() = 0;
  virtual ITavUIElement* CreateFooter() = 0;
  virtual void DoNext() = 0;
  virtual void DoBack();
  virtual void DoCancel();
  // A text id > 0 or the literal text of a button; false leaves both.
  virtual bool GetButtonText(int nButtonId, int& nTextId, TAV::CStringT<char16_t>& sText);
  virtual bool GetHeaderText(int& nTitleId, TAV::CStringT<char16_t>& sTitle, int& nDescriptionId,
                             TAV::CStringT<char16_t>& sDescription);
  virtual bool GetHeaderText(int& nTitleId, TAV::CStringT<char16_t>& sTitle);
  virtual CTavUIButton* DoCreateButton(int nTextId, const TAV::CStringT<char16_t>& sText,
                                       bool bDefault);

  // --- buttons
  CTavUIButton* CreateButton(int nButtonId, bool bDefault);
  CTavUIButton* CreateButtonBack(bool bDefault);
  CTavUIButton* CreateButtonNext(bool bDefault);
  CTavUIButton* CreateButtonCancel(bool bDefault);
  bool OnNext();
  bool OnBack();
  bool OnCancel();
  CTavUIButton* GetButton(int nButtonId);
  void SetButtonEnable(int nButtonId, bool bEnable);
  void SetButtonShow(int nButtonId, bool bShow);
  void SetButtonShowEnable(int nButtonId, bool bShow, bool bEnable);

  bool IsTransient() const { return m_bTransient; }
  void* GetKey() const { return m_pKey; }
  CTavUIButton* GetBackButton() const { return m_pBackButton; }
  CTavUIButton* GetDefaultButton() const { return m_pDefaultButton; }
  CTavUITablePane* GetLayoutPane() const { return m_spLayout; }

 protected:
  // Not virtual: a sheet is never deleted through this class.
  ~CTavWizardSheet();

  CTavWizardDlg* m_pDialog;                                                 // not owned
  TAV::CTavMap<int, CTavUIButton*> m_buttons{17, 0.75f, 0.25f, 2.25f, 10};  // not owned
  CTavUIGenericTextElement* m_pHeaderTitle = nullptr;                       // set by derived sheets
  CTavUIGenericTextElement* m_pHeaderDescription = nullptr;                 // set by derived sheets
  bool m_bTransient;
  CRefCountingPtr<CTavUITablePane> m_spLayout;
  void* m_pKey;
  CTavUIButton* m_pDefaultButton = nullptr;
  CTavUIButton* m_pBackButton = nullptr;
};

class CTavWizardDlg : public CTavUIDialog {
 public:
  // The second argument is not used.
  CTavWizardDlg(const TAV::CStringT<char16_t>& sTitle, int, bool bAppWindow, int nWidth,
                int nHeight);
  ~CTavWizardDlg() override;

  int DoModal(long nParent = 0) { return CTavUIDialog::DoModal(nParent); }
  // Closes the dialog.
  virtual void Cancel() { Close(); }
  // Command 2 calls `Cancel`; every other goes to the dialog.
  int OnDialogCommand(int nCommand) override;

  void CreateSheets();
  void SwitchSheet(CTavWizardSheet* pFrom, CTavWizardSheet* pTo);
  void SwitchToNextSheet(CTavWizardSheet* pSheet);
  bool SwitchToBackSheet();
  bool IsSheetFirst(CTavWizardSheet* pSheet) const;
  bool IsSheetActive(CTavWizardSheet* pSheet) const;
  int GenerateControlId() { return m_nNextControlId++; }
  void ResetSheetQueue() { m_history.RemoveAll(); }

  CTavUISelectorPane* GetSelectorPane() const { return m_pSelector; }
  const TAV::CTavList<CTavWizardSheet*>& GetHistory() const { return m_history; }

  // Sheets made and not yet added to a selector pane, oldest first.
  static TAV::CTavList<CTavWizardSheet*> s_lsSheetToCreate;

 private:
  CTavUISelectorPane* m_pSelector = nullptr;  // owned by the content tree
  TAV::CTavList<CTavWizardSheet*> m_history{10};
  int m_nNextControlId = 5000;
};

// ---------------------------------------------------------------------------

class CTavFramelessWizard : public CTavUIDialog {
 public:
  class CWizardPageForm {
   public:
    CWizardPageForm(CTavFramelessWizard* pWizard, int nPageId)
        : m_nPageId(nPageId), m_pWizard(pWizard) {}
    virtual ~CWizardPageForm() {}
    // The page's element tree, or null with the error.
    virtual ITavUIElement* CreatePage(CTavUIStyleSheet* pSheet, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) = 0;
    virtual bool OnCommand(int) { return true; }
    int GetPageId() const { return m_nPageId; }
    CTavFramelessWizard* GetWizard() const { return m_pWizard; }

   protected:
    int m_nPageId;
    CTavFramelessWizard* m_pWizard;  // not owned
  };

  explicit CTavFramelessWizard(int nStartPageId);
  ~CTavFramelessWizard() override;

  virtual void SetSwitchPageMode(bool b) { m_bSwitchPageMode = b; }
  // Saves the style sheet and shows the start page; false.
  virtual bool OnCreateWizard();
  // A command event (kind 8) goes to the current page form.
  virtual bool OnCommandWizard(CTavUIEvent* pEvent);
  virtual CWizardPageForm* CreateNewPage(int nPageId) = 0;
  virtual bool AddPageToContent(ITavUIElement* pPage);
  virtual void OnNewPageAdded() {}

  // The current form afterwards; null when a new page was asked for and
  // could not be built (the page on screen stays).
  CWizardPageForm* ShowPage(int nPageId);
  int GetCurrentPageID() const;
  CWizardPageForm* GetCurrentPage() const { return m_pCurrentPage; }
  const CTavUIStyleSheet& GetSavedStyleSheet() const { return m_savedStyleSheet; }

 protected:
  int m_nStartPageId;
  bool m_bSwitchPageMode = true;
  CTavUIStyleSheet m_savedStyleSheet;
  TAV::CTavAutoPtr<CWizardPageForm> m_pCurrentPage;
};

class CTavClassicWizard : public CTavFramelessWizard {
 public:
  explicit CTavClassicWizard(int nStartPageId) : CTavFramelessWizard(nStartPageId) {}
  ~CTavClassicWizard() override;

  bool OnCreateWizard() override;
  bool AddPageToContent(ITavUIElement* pPage) override;
  virtual void SetBackPageEnable(bool) = 0;
  virtual void SetNextPageEnable(bool) = 0;
  virtual void SetCancelEnable(bool) = 0;
  virtual void SetBackPageFocus() = 0;
  virtual void SetNextPageFocus() = 0;
  virtual void SetCancelFocus() = 0;
  virtual void SetDefaultCancelText() = 0;
  virtual void SetCustomCancelText(const TAV::CStringT<char>& sText) = 0;
  virtual void OnBackPage() = 0;
  virtual void OnNextPage() = 0;
  virtual void OnCancelPage() = 0;

  // Builds a band from the form into the content; false when it fails.
  bool AddFooter(CWizardPageForm* pForm);
  CTavUITablePane* GetPagePane() const { return m_pPagePane; }

 protected:
  CWizardPageForm* m_pTopBandForm = nullptr;     // owned
  CWizardPageForm* m_pBottomBandForm = nullptr;  // owned
  CTavUITablePane* m_pPagePane = nullptr;        // owned by the content tree
};

// A page form written in markup: the page is its own markup document.
class CBaseHTMLWizardPage : public CTavFramelessWizard::CWizardPageForm, public CTavUIHtmlDocument {
 public:
  CBaseHTMLWizardPage(CTavFramelessWizard* pWizard, int nPageId, const char* pszMarkup);
  ~CBaseHTMLWizardPage() override;

  // Parses the markup into the page and applies its styles (class and tag
  // rules into the sheet); the body's element, or null with the error.
  ITavUIElement* CreatePage(CTavUIStyleSheet* pSheet, TavTermErr& err,
                            TAV::CStringT<char>& sErr) override;
  // "OnCmd" to the markup handler; true when the handler took it.
  bool OnCommand(int nCommand) override;
  // Re-fits the wizard's window to the page (flags 42).
  void ResizeWizard();

 private:
  TAV::CStringT<char> m_sMarkup;
};
