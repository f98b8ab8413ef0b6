// tav-wizard.cpp: sheet wizards, frameless and classic wizards, markup
// wizard pages (tav-wizard.h).
#include "ui/forms/tav-wizard.h"

#include "portable/core/tav-base.h"
#include "portable/streams/tav-stream.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// Runs step-by-step windows in two ways. Sheets queue themselves in this static list when
// constructed; `CreateSheets` empties it into a selector pane, and the dialog then switches
// between sheets, keeping the visited ones in m_history with the current one at the tail. The
// frameless wizard holds one page at a time instead and builds the next before it frees the last,
// while the classic wizard adds fixed bands around the page. Markup pages build their elements by
// parsing text in `CreatePage` and receive commands through `OnCommand`.
TAV::CTavList<CTavWizardSheet*> CTavWizardDlg::s_lsSheetToCreate(10);

namespace {

// A positive id wins over the text; with 0 or less the text is used, even when empty.
void SetTextOf(CTavUIGenericTextElement* pElement, int nId, const CStrW& sText) {
  if (nId > 0) {
    pElement->SetText(static_cast<unsigned int>(nId));
  } else {
    pElement->SetText(sText.GetRawString());
  }
}

}  // namespace

// --- Sheet

CTavWizardSheet::CTavWizardSheet(void* pKey, CTavWizardDlg* pDialog, bool bTransient)
    : m_pDialog(pDialog), m_bTransient(bTransient), m_pKey(pKey) {
  // `CreateSheets` takes whatever is queued without asking which dialog it belongs to, so one
  // dialog's sheets must be placed before another's are made.
  CTavWizardDlg::s_lsSheetToCreate.AddTail(this);
}

CTavWizardSheet::~CTavWizardSheet() {
  // A sheet that goes before any dialog took it leaves the queue.
  auto& queue = CTavWizardDlg::s_lsSheetToCreate;
  // Once `CreateSheets` has taken the sheet, the search finds nothing. A sheet left in the queue
  // would be used there after its destruction.
  if (__POSITION* pos = queue.Find(this, nullptr)) queue.RemoveAt(pos);
}

CTavUITablePane* CTavWizardSheet::CreateLayout() {
  if (m_spLayout) {
    // A repeated call refills the same pane, so a holder of the pane sees the new layout.
    m_spLayout->RemoveAll();
  } else {
    m_spLayout = new CTavUITablePane();
  }
  CTavUITableLayoutBuilder& b = m_spLayout->Layout();
  // A null band is an empty cell.
  auto add = [&](ITavUIElement* p, bool bFlexy) {
    if (p == nullptr) p = new CTavUISpace();
    b.Add(p);
    // The body alone is flexible in both directions; header and footer stretch in width only.
    if (bFlexy) {
      b.Flexy();
    } else {
      b.FlexyWidth();
    }
    b.EndRow();
  };
  add(CreateHeader(), false);
  add(CreateBody(), true);
  add(CreateFooter(), false);
  b.EndLayout();
  return m_spLayout;
}

// Asks for the texts at every activation, so a sheet can word its buttons and header by the
// current state. A false answer leaves the existing text alone.
void CTavWizardSheet::OnActivate() {
  for (__POSITION* pos = m_buttons.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_buttons.GetNext(pos);
    if (pPair->m_value == nullptr) continue;
    int nId = 0;
    CStrW sText;
    if (GetButtonText(pPair->m_key, nId, sText)) SetTextOf(pPair->m_value, nId, sText);
  }
  if (m_pHeaderTitle == nullptr && m_pHeaderDescription == nullptr) return;
  int nTitleId = 0, nDescId = 0;
  CStrW sTitle, sDesc;
  // The form with a description is asked first. The title-only form is the fallback and hides the
  // description.
  if (GetHeaderText(nTitleId, sTitle, nDescId, sDesc)) {
    if (m_pHeaderTitle) SetTextOf(m_pHeaderTitle, nTitleId, sTitle);
    if (m_pHeaderDescription) {
      if (nDescId > 0) {
        m_pHeaderDescription->SetText(static_cast<unsigned int>(nDescId));
        m_pHeaderDescription->SetVisible(true);
      } else if (sDesc.IsEmpty()) {
        m_pHeaderDescription->SetVisible(false);
      } else {
        m_pHeaderDescription->SetText(sDesc.GetRawString());
        // Needed because an earlier activation may have hidden the description for want of text.
        m_pHeaderDescription->SetVisible(true);
      }
    }
  } else if (GetHeaderText(nTitleId, sTitle)) {
    if (m_pHeaderTitle) SetTextOf(m_pHeaderTitle, nTitleId, sTitle);
    if (m_pHeaderDescription) m_pHeaderDescription->SetVisible(false);
  }
}

void CTavWizardSheet::DoBack() { m_pDialog->SwitchToBackSheet(); }

void CTavWizardSheet::DoCancel() {
  // Cancelling does not pass through `SwitchSheet`, so the sheet is told here that it is being
  // left.
  OnDeactivate();
  m_pDialog->Cancel();
}

bool CTavWizardSheet::GetButtonText(int, int&, CStrW&) { return false; }
bool CTavWizardSheet::GetHeaderText(int&, CStrW&, int&, CStrW&) { return false; }
bool CTavWizardSheet::GetHeaderText(int&, CStrW&) { return false; }

CTavUIButton* CTavWizardSheet::DoCreateButton(int nTextId, const CStrW& sText, bool bDefault) {
  CTavUIButton* pButton = nTextId > 0 ? new CTavUIButton(static_cast<unsigned int>(nTextId))
                                      : new CTavUIButton(sText.GetRawString());
  if (bDefault) pButton->Default();
  return pButton;
}

CTavUIButton* CTavWizardSheet::CreateButton(int nButtonId, bool bDefault) {
  int nTextId = 0;
  CStrW sText;
  // The result is not needed: if no text is given, the id stays 0 and the button starts with an
  // empty caption.
  GetButtonText(nButtonId, nTextId, sText);
  CTavUIButton* pButton = DoCreateButton(nTextId, sText, bDefault);
  // One button per id: a second one with the same id takes over the entry that `GetButton` and
  // `OnActivate` use.
  m_buttons[nButtonId] = pButton;
  // `SwitchSheet` hides this button when there is no sheet to go back to.
  if (nButtonId == kButtonBack) m_pBackButton = pButton;
  if (bDefault) {
    pButton->ID(m_pDialog->GenerateControlId());
    m_pDefaultButton = pButton;
  }
  return pButton;
}

CTavUIButton* CTavWizardSheet::CreateButtonBack(bool bDefault) {
  CTavUIButton* p = CreateButton(kButtonBack, bDefault);
  m_pBackButton = p;
  return p->OnClick(this, &CTavWizardSheet::OnBack);
}
CTavUIButton* CTavWizardSheet::CreateButtonNext(bool bDefault) {
  return CreateButton(kButtonNext, bDefault)->OnClick(this, &CTavWizardSheet::OnNext);
}
CTavUIButton* CTavWizardSheet::CreateButtonCancel(bool bDefault) {
  return CreateButton(kButtonCancel, bDefault)->OnClick(this, &CTavWizardSheet::OnCancel);
}

bool CTavWizardSheet::OnNext() {
  DoNext();
  return true;
}
bool CTavWizardSheet::OnBack() {
  DoBack();
  return true;
}
bool CTavWizardSheet::OnCancel() {
  DoCancel();
  return true;
}

CTavUIButton* CTavWizardSheet::GetButton(int nButtonId) {
  CTavUIButton* p = nullptr;
  // Unknown ids give null, which the setters below quietly ignore.
  return m_buttons.Lookup(nButtonId, p) ? p : nullptr;
}

void CTavWizardSheet::SetButtonEnable(int nButtonId, bool bEnable) {
  if (CTavUIButton* p = GetButton(nButtonId)) p->SetEnabled(bEnable);
}
void CTavWizardSheet::SetButtonShow(int nButtonId, bool bShow) {
  if (CTavUIButton* p = GetButton(nButtonId)) p->SetVisible(bShow);
}
void CTavWizardSheet::SetButtonShowEnable(int nButtonId, bool bShow, bool bEnable) {
  if (CTavUIButton* p = GetButton(nButtonId)) {
    p->SetVisible(bShow);
    p->SetEnabled(bEnable);
  }
}

// --- Dialog

CTavWizardDlg::CTavWizardDlg(const CStrW& sTitle, int, bool bAppWindow, int nWidth, int nHeight)
    : CTavUIDialog(nullptr, 0x80C80000u, 0) {
  if (!sTitle.IsEmpty()) SetWindowTitle(sTitle.GetRawString());
  AppWindow(bAppWindow);
  NoResize();
  SetInitialSizeMin(nWidth, nHeight);
  // Width is the same in both limits, so only the height can grow, to 7/3 of the minimum.
  // Multiplying first keeps precision: 100 gives 700 / 3 = 233.
  SetInitialSizeMax(nWidth, 7 * nHeight / 3);
  SetHasMaxSize(false);
  content()->FontName(CTavUIVariant("__tavui_font_variable-width__"));
  content()->DoubleBuffer(true);
  content()->Layout().EndLayout();
}

CTavWizardDlg::~CTavWizardDlg() { m_history.RemoveAll(); }

int CTavWizardDlg::OnDialogCommand(int nCommand) {
  if (nCommand == 2) {
    Cancel();
    return 1;
  }
  return CTavUIDialog::OnDialogCommand(nCommand);
}

void CTavWizardDlg::CreateSheets() {
  // Returns before the pane is made, so `SwitchSheet` tries again on its next call.
  if (s_lsSheetToCreate.IsEmpty()) return;
  if (m_pSelector == nullptr) {
    m_pSelector = new CTavUISelectorPane();
    content()->Layout().AddRow(m_pSelector)->Flexy()->EndLayout();
  }
  while (!s_lsSheetToCreate.IsEmpty()) {
    // Taken off before its layout is built; sheets constructed during `CreateLayout` join the
    // queue and are placed by this same loop.
    CTavWizardSheet* pSheet = s_lsSheetToCreate.RemoveHead();
    m_pSelector->AddItem(pSheet->GetKey(), pSheet->CreateLayout());
  }
}

void CTavWizardDlg::SwitchSheet(CTavWizardSheet* pFrom, CTavWizardSheet* pTo) {
  TAV_ASSERT_EX(pTo != nullptr, 0, "pNewSheet!=NULL", 1);
  if (pTo == nullptr) return;
  // Only the first switch does this by itself. Sheets made after the pane exists need a call of
  // `CreateSheets` before they are shown.
  if (m_pSelector == nullptr) CreateSheets();
  const bool bShown = content()->IsInitialized();
  // Switching to the current sheet only adjusts a window already initialized; no sheet is
  // deactivated or activated.
  if (pFrom == pTo) {
    if (bShown) AdjustWindowPos(35);
    return;
  }
  if (pFrom != nullptr) pFrom->OnDeactivate();
  if (m_pSelector != nullptr) m_pSelector->SelectItem(pTo->GetKey());
  if (CTavUIButton* pBack = pTo->GetBackButton()) pBack->SetVisible(!IsSheetFirst(pTo));
  // Runs before the window is adjusted, so the new texts are in place by then.
  pTo->OnActivate();
  if (bShown) AdjustWindowPos(51);
}

void CTavWizardDlg::SwitchToNextSheet(CTavWizardSheet* pSheet) {
  CTavWizardSheet* pCurrent = m_history.IsEmpty() ? nullptr : m_history.GetTail();
  SwitchSheet(pCurrent, pSheet);
  // Added after the switch, so during its `OnActivate` a sheet reached this way is not yet active
  // by `IsSheetActive`. Repeating the current sheet adds no entry.
  if (pCurrent != pSheet && pSheet != nullptr) m_history.AddTail(pSheet);
}

bool CTavWizardDlg::SwitchToBackSheet() {
  if (m_history.GetCount() <= 1) return false;
  // Going back skips transient sheets: from A, T, B with T transient, B and T are removed and A is
  // shown.
  CTavWizardSheet* pCurrent = m_history.RemoveTail();
  while (!m_history.IsEmpty() && m_history.GetTail()->IsTransient()) m_history.RemoveTail();
  if (m_history.IsEmpty()) return false;
  SwitchSheet(pCurrent, m_history.GetTail());
  return true;
}

// True when no lasting sheet lies behind pSheet. It serves both directions: going on from A to B,
// the history is still A, so B is not first; going back, it is A again, and the tail is skipped as
// the sheet itself.
bool CTavWizardDlg::IsSheetFirst(CTavWizardSheet* pSheet) const {
  bool bFirstVisited = true;
  for (__POSITION* pos = m_history.GetTailPosition(); pos != nullptr;) {
    CTavWizardSheet* p = m_history.GetPrev(pos);
    // Only the tail may count as the sheet itself; an earlier visit to it is a place to go back
    // to.
    const bool bSelf = bFirstVisited && p == pSheet;
    bFirstVisited = false;
    if (bSelf) continue;
    if (!p->IsTransient()) return false;
  }
  return true;
}

bool CTavWizardDlg::IsSheetActive(CTavWizardSheet* pSheet) const {
  return pSheet != nullptr && !m_history.IsEmpty() && m_history.GetTail() == pSheet;
}

// --- Frameless wizard

CTavFramelessWizard::CTavFramelessWizard(int nStartPageId)
    : CTavUIDialog(nullptr, 0x80C80000u, 0), m_nStartPageId(nStartPageId) {
  // The first page waits for this event and is not made in the constructor.
  m_onElementsInitialized.AddListener(
      CRefCountingPtr<ITavUIDialogListener>(new CTavSimpleEventHandlerT<CTavFramelessWizard>(
          this, &CTavFramelessWizard::OnCreateWizard)));
  m_onDialogCommand.AddListener(CRefCountingPtr<ITavUIDialogCommandListener>(
      new CTav1ArgEventHandlerT<CTavFramelessWizard, CTavUIEvent*>(
          this, &CTavFramelessWizard::OnCommandWizard)));
  NoStandardButton(kTavWindowMiniaturizeButton);
}

CTavFramelessWizard::~CTavFramelessWizard() {
  // The listeners hold a plain pointer to this object, so they go before the base class is
  // destroyed.
  m_onElementsInitialized.RemoveAll();
  m_onDialogCommand.RemoveAll();
  m_pCurrentPage.Free();
}

bool CTavFramelessWizard::OnCreateWizard() {
  // Taken before any page is built; `ShowPage` starts each page from this copy, so styles of one
  // page do not carry over to the next.
  m_savedStyleSheet.Copy(*StyleSheet());
  ShowPage(m_nStartPageId);
  return false;
}

bool CTavFramelessWizard::OnCommandWizard(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nEventCode != 8 || !m_pCurrentPage) return false;
  return m_pCurrentPage->OnCommand(pEvent->m_nCommandId);
}

int CTavFramelessWizard::GetCurrentPageID() const {
  return m_pCurrentPage ? static_cast<CWizardPageForm*>(m_pCurrentPage)->GetPageId() : -1;
}

CTavFramelessWizard::CWizardPageForm* CTavFramelessWizard::ShowPage(int nPageId) {
  // With switching off, the request is ignored and the current page, possibly null, is returned.
  if (!m_bSwitchPageMode) return m_pCurrentPage;
  if (m_pCurrentPage && nPageId == GetCurrentPageID()) return m_pCurrentPage;
  CWizardPageForm* pNew = CreateNewPage(nPageId);
  if (pNew == nullptr) return nullptr;
  StyleSheet()->Copy(m_savedStyleSheet);
  TavTermErr err;
  CStr sErr;
  ITavUIElement* pPage = pNew->CreatePage(StyleSheet(), err, sErr);
  // The old page is still current and in the content at this point, so a failed build leaves it
  // showing.
  if (pPage == nullptr) {
    delete pNew;
    return nullptr;
  }
  TAV::CTavAutoPtr<CWizardPageForm> pOld;
  // The old page must outlive its elements' stay in the content: it is detached here, replaced in
  // `AddPageToContent` and freed only after `OnNewPageAdded`.
  pOld.Attach(m_pCurrentPage.Detach());
  m_pCurrentPage.Attach(pNew);
  AddPageToContent(pPage);
  OnNewPageAdded();
  pOld.Free();
  return pNew;
}

bool CTavFramelessWizard::AddPageToContent(ITavUIElement* pPage) {
  content()->RemoveAll();
  content()->Layout().Add(pPage)->FlexyWidth()->EndLayout();
  return true;
}

// --- Classic wizard

CTavClassicWizard::~CTavClassicWizard() {
  delete m_pBottomBandForm;
  delete m_pTopBandForm;
}

// Serves both bands. The row goes to the end of the content, so the order of calls decides where a
// band stands.
bool CTavClassicWizard::AddFooter(CWizardPageForm* pForm) {
  TavTermErr err;
  CStr sErr;
  ITavUIElement* pBand = pForm->CreatePage(StyleSheet(), err, sErr);
  if (pBand == nullptr) return false;
  content()->Layout().Add(pBand)->FlexyWidth()->EndRow()->EndLayout();
  return true;
}

bool CTavClassicWizard::OnCreateWizard() {
  if (m_pTopBandForm && !AddFooter(m_pTopBandForm)) return false;
  m_pPagePane = new CTavUITablePane();
  content()->Layout().Add(m_pPagePane)->FlexyWidth()->FlexyHeight()->EndRow()->EndLayout();
  if (m_pBottomBandForm && !AddFooter(m_pBottomBandForm)) return false;
  // Comes last: it shows the start page, which needs m_pPagePane, and it saves the style sheet, so
  // styles the bands added to it are kept for all pages.
  return CTavFramelessWizard::OnCreateWizard();
}

bool CTavClassicWizard::AddPageToContent(ITavUIElement* pPage) {
  if (m_pPagePane == nullptr) return false;
  // Empties only the page pane, not the whole content as the base class does, so the bands stay.
  m_pPagePane->RemoveAll();
  m_pPagePane->Layout().Add(pPage)->FlexyWidth()->EndRow()->EndLayout();
  return true;
}

// --- Markup page

CBaseHTMLWizardPage::CBaseHTMLWizardPage(CTavFramelessWizard* pWizard, int nPageId,
                                         const char* pszMarkup)
    : CWizardPageForm(pWizard, nPageId), m_sMarkup(pszMarkup) {}

CBaseHTMLWizardPage::~CBaseHTMLWizardPage() = default;

// Parses the markup into this object as the document, applies its styles to the given sheet and
// returns the body element. Null means that either step failed.
ITavUIElement* CBaseHTMLWizardPage::CreatePage(CTavUIStyleSheet* pSheet, TavTermErr& err,
                                               CStr& sErr) {
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(m_sMarkup, pStream);
  CTavUIHtmlParser parser;
  TavHtmlTextRange range;
  if (!parser.ParseHTML(*pStream, static_cast<CTavUIHtmlDocument*>(this), range, err, sErr)) {
    return nullptr;
  }
  if (!parser.ApplyStyle(*this, pSheet, sErr)) return nullptr;
  return GetBodyElement();
}

bool CBaseHTMLWizardPage::OnCommand(int nCommand) {
  CTavUIEvent event(8, false, 0, 0, false);
  event.m_nCommandId = nCommand;
  // Stays true unless the handler clears it; a cleared flag makes the command count as handled.
  bool bPassOn = true;
  HandleHtmlEvent("OnCmd", &event, bPassOn);
  return !bPassOn;
}

void CBaseHTMLWizardPage::ResizeWizard() {
  if (m_pWizard) m_pWizard->AdjustWindowPos(42);
}
