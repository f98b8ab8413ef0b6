// zm-markup-test-dialogs.cpp: the markup test dialogs.
#include "programs/zemo/selftest-ui/zm-markup-test-dialogs.h"

#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/markup/ttables-html-menu.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kDivScrollMarkup[] =
    "<html><head><title>Test: scrollable and non-scrollable block elements</title></head>"
    "<body style=\"gaps:12px; width:flexy; height:flexy\">"
    "<b>Scrollable &lt;div&gt; (overflow-y:scroll)</b>"
    "<div id=\"vert-scrollable-div\" type=\"scrollable\" style=\"height:flexy; min-height:0px; "
    "preferred-height:none; overflow-y:scroll\"></div>"
    "<b>Scrollable &lt;div&gt; (overflow-x:scroll)</b>"
    "<div id=\"horiz-scrollable-div\" type=\"scrollable\" style=\"height:flexy; min-width:0px; "
    "preferred-width:none; overflow-x:scroll\"></div>"
    "<b>Scrollable &lt;div&gt; (overflow:scroll)</b>"
    "<div id=\"scroll-scrollable-div\" type=\"scrollable\" style=\"height:flexy; min-width:0px; "
    "min-height:0px; preferred-width:none; preferred-height:none; overflow:scroll\"></div>"
    "<b>Scrollable &lt;div&gt; (overflow:auto)</b>"
    "<div id=\"auto-scrollable-div\" type=\"scrollable\" style=\"height:flexy; min-width:0px; "
    "min-height:0px; preferred-width:none; preferred-height:none; overflow:auto\"></div>"
    "<b>Scrollable &lt;div&gt; (overflow:none)</b>"
    "<div id=\"non-scrollable-div\" type=\"scrollable\" style=\"height:flexy; min-width:0px; "
    "min-height:0px; preferred-width:none; preferred-height:none; overflow:none\"></div>"
    "</body></html>";

const char* const kScrollDivs[] = {"vert-scrollable-div", "horiz-scrollable-div",
                                   "scroll-scrollable-div", "auto-scrollable-div",
                                   "non-scrollable-div"};

const char kFullTableMarkup[] =
    "<html><head><title>Test: full table scroll modes</title><style>"
    ".full-table-test-header { height:26px; padding-left:6px; padding-right:6px; "
    "background-color:#eceff3; border-style:solid; border-color:#c7ccd4; }"
    ".full-table-test-cell { height:24px; padding-left:6px; padding-right:6px; "
    "border-style:solid; border-color:#dde1e7; text-overflow:end-ellipsis; }"
    ".full-table-test-cell-selected { background-color:#cfe7ff; }"
    ".full-table-test-hint { color:#5a6573; }"
    "</style></head>"
    "<body style=\"gaps:10px; width:flexy; height:flexy; min-width:300px; min-height:100px; "
    "preferred-width:300px; preferred-height:100px\">"
    "<div class=\"full-table-test-hint\">Click the table, then use Up, Down, Page Up, Page "
    "Down.</div>"
    "<table id=\"body-scroll-full-table\" type=\"full-body-scroll\" delimiter_width=\"1px\" "
    "cellwidth=\"flexy\" cellheight=\"flexy\">"
    "<thead><tr>"
    "<th class=\"full-table-test-header\" style=\"width:120px\">Name</th>"
    "<th class=\"full-table-test-header\" style=\"width:180px\">Owner</th>"
    "<th class=\"full-table-test-header\" style=\"width:220px\">Path</th>"
    "<th class=\"full-table-test-header\" style=\"width:160px\">Status</th>"
    "</tr></thead>"
    "<tbody id=\"body-scroll-full-table-body\" onmouseevent=\"BodyMouse\" "
    "onkeyboardevent=\"BodyKey\"></tbody>"
    "</table></body></html>";

const char kBody[] = "body-scroll-full-table-body";
const char kCell[] = "full-table-test-cell";
const char kCellSelected[] = "full-table-test-cell full-table-test-cell-selected";

const char kMenuDialogMarkup[] =
    "<html><head><title>Test: HTML context menu</title></head>"
    "<body style=\"width:flexy;height:flexy\">"
    "<div id=\"content\" style=\"height:flexy\" onmouseevent=\"OnMouseEvent\"></div>"
    "</body></html>";

// Loads the dialog's markup; a failure is a soft report and leaves it empty.
void LoadMarkup(CTavUINewHtmlDialog& dialog, const char* pszMarkup) {
  TavTermErr err;
  CStr sErr;
  if (!dialog.LoadFromHtml(pszMarkup, err, sErr)) {
    TavAssertFailedLine("ttables-html", __LINE__, 0, "FALSE", 0);
  }
}

bool IsButtonPress(const CTavUIEvent* pEvent) {
  return pEvent != nullptr && pEvent->m_nEventCode == ITavUIElement::enEvent_Mouse &&
         pEvent->m_nMouseEventCode == ITavUIElement::enMouse_Button && pEvent->m_bDown;
}

}  // namespace

const char kZmHtmlMenuTestMarkup[] =
    "<html><head>"
    "<const name=\"icon.svg\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
    "height=\"16\" viewBox=\"0 0 16 16\"><rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" "
    "rx=\"2\" fill=\"none\" stroke=\"#2a6fdb\" stroke-width=\"2\"/></svg></const>"
    "<const name=\"icon_dark.svg\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
    "height=\"16\" viewBox=\"0 0 16 16\"><rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" "
    "rx=\"2\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2\"/></svg></const>"
    "</head><body>"
    "<p id=\"plain_item\" onclick=\"OnCmdPlainItem\">Plain menu item without icon</p>"
    "<p id=\"invisible_item\">This shouldnt be visible</p>"
    "<p id=\"disabled_item\">This item shoud be disabled</p>"
    "<p id=\"submenu_item\">Item with submenu"
    "<p id=\"subitem1\" onclick=\"OnCmdSubItem1\">Subitem1</p>"
    "<p id=\"subitem2\">Subitem2</p></p>"
    "<p id=\"icon_item\"><img src=\"const://?name=icon.svg\">"
    "<img src=\"const://?name=icon_dark.svg\" media=\"dark\">Item with icon</p>"
    "<hr>"
    "<p id=\"checkbox_item_checked\" value=\"1\">Checkbox item (checked)</p>"
    "<p id=\"checkbox_item_unchecked\">Checkbox item (unchecked)</p>"
    "<p id=\"localized_item\">IDS_Cmd_CreateTicket</p>"
    "</body></html>";

// --- scrolling blocks --------------------------------------------------------------

CDivScrollTestDialog::CDivScrollTestDialog() {
  content()->OnEvent(this, &CDivScrollTestDialog::OnContentEvent);
}

CDivScrollTestDialog::~CDivScrollTestDialog() { content()->m_OnEvent.RemoveAll(); }

bool CDivScrollTestDialog::OnContentEvent(CTavUIEvent* pEvent) {
  if (pEvent->m_nEventCode == ITavUIElement::enEvent_Initialized)
    LoadMarkup(*this, kDivScrollMarkup);
  return false;
}

void CDivScrollTestDialog::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent,
                                           bool& bPassOn) {
  if (sEventId != "OnLoad") {
    CTavUINewHtmlDialog::HandleHtmlEvent(sEventId, pEvent, bPassOn);
    return;
  }
  for (int i = 0; i < 20; i++) {
    CStr sLine;
    sLine.Format("<div style=\"width:by-content\">Element %d with longer text for horizontal "
                 "scrolling</div>",
                 i);
    for (const char* pszDiv : kScrollDivs) AddChild(pszDiv, sLine);
  }
}

// --- the full table --------------------------------------------------------------------

CFullTableScrollTestDialog::CFullTableScrollTestDialog() {
  SetInitialSizeMin(760, 420);
  content()->OnEvent(this, &CFullTableScrollTestDialog::OnContentEvent);
}

CFullTableScrollTestDialog::~CFullTableScrollTestDialog() { content()->m_OnEvent.RemoveAll(); }

bool CFullTableScrollTestDialog::OnContentEvent(CTavUIEvent* pEvent) {
  if (pEvent->m_nEventCode == ITavUIElement::enEvent_Initialized)
    LoadMarkup(*this, kFullTableMarkup);
  return false;
}

void CFullTableScrollTestDialog::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent,
                                                 bool& bPassOn) {
  if (sEventId == "OnLoad") {
    for (int r = 1; r <= 50; r++) {
      CStr sId, sRow;
      sId.Format("full-table-row-%03d", r);
      const char* id = sId.GetRawString();
      sRow.Format("<tr id=\"%s\"><td id=\"%s-cell-0\" class=\"full-table-test-cell\">Row %02d</td>"
                  "<td id=\"%s-cell-1\" class=\"full-table-test-cell\">Owner %02d with a long "
                  "display name</td><td id=\"%s-cell-2\" class=\"full-table-test-cell\">"
                  "/Volumes/Example/Folder/Subfolder/Very-Wide-Path-%02d</td><td id=\"%s-cell-3\" "
                  "class=\"full-table-test-cell\">Pending sync verification</td></tr>",
                  id, id, r, id, ((r - 1) % 7) + 1, id, r, id);
      InsertRow("body-scroll-full-table", -1, sRow);
    }
    SelectRow(FirstRow());
    SetFocusById(kBody);
    bPassOn = false;
  } else if (sEventId == "BodyKey") {
    if (OnBodyKey(pEvent)) bPassOn = false;
  } else if (sEventId == "BodyMouse") {
    if (OnBodyMouse(pEvent)) bPassOn = false;
  } else {
    CTavUINewHtmlDialog::HandleHtmlEvent(sEventId, pEvent, bPassOn);
  }
}

CStr CFullTableScrollTestDialog::FirstRow() {
  CTavUIDomElement* pBody = GetElementById(kBody);
  CTavUIDomElement* pFirst = pBody != nullptr ? pBody->GetFirstChild() : nullptr;
  return pFirst != nullptr ? pFirst->GetAttribute(haId) : CStr();
}

CStr CFullTableScrollTestDialog::NextRow(const CStr& sRow, bool bDown) {
  CTavUIDomElement* pRow = sRow.IsEmpty() ? nullptr : GetElementById(sRow);
  CTavUIDomElement* pParent = pRow != nullptr ? pRow->GetParent() : nullptr;
  if (pParent == nullptr) return CStr();
  CTavUIDomElement::CIterHolder it;
  if (!pParent->FindChildElement(pRow, it) || !it || !it->IsValid()) return CStr();
  if (bDown)
    it->Next();
  else
    it->Prev();
  return it->IsValid() ? it->GetElement()->GetAttribute(haId) : CStr();
}

int CFullTableScrollTestDialog::RowHeight(const CStr& sRow) {
  CTavUIDomElement* pRow = sRow.IsEmpty() ? nullptr : GetElementById(sRow);
  CTavUIDomElement* pCell = pRow != nullptr ? pRow->GetFirstChild() : nullptr;
  if (pCell == nullptr) return 0;
  return GetElementPosition(pCell->GetAttribute(haId)).Height();
}

CStr CFullTableScrollTestDialog::PageRow(const CStr& sRow, bool bDown) {
  if (sRow.IsEmpty()) return CStr();
  const int H = GetElementPosition(kBody).Height();
  if (H <= 0) return NextRow(sRow, bDown);
  CStr sAt = sRow;
  int nSum = 0;
  while (nSum < H) {
    const CStr sNext = NextRow(sAt, bDown);
    if (sNext.IsEmpty()) break;
    int h = RowHeight(sAt);
    if (h <= 0) h = RowHeight(sNext);
    if (h <= 0) h = H;
    nSum += h;
    sAt = sNext;
  }
  return sAt;
}

bool CFullTableScrollTestDialog::SelectRow(const CStr& sRow) {
  CTavUIDomElement* pRow = sRow.IsEmpty() ? nullptr : GetElementById(sRow);
  if (pRow == nullptr) return false;
  auto setCells = [](CTavUIDomElement* p, const char* pszClass) {
    for (CTavUIDomElement* c = p->GetFirstChild(); c != nullptr;) {
      c->SetClass(pszClass);
      const int n = p->GetIndexOfChild(c);
      c = n >= 0 ? p->GetChildAtIndex(n + 1) : nullptr;
    }
  };
  if (!m_sSelected.IsEmpty() && m_sSelected != sRow)
    if (CTavUIDomElement* pOld = GetElementById(m_sSelected)) setCells(pOld, kCell);
  setCells(pRow, kCellSelected);
  m_sSelected = sRow;
  if (CTavUIDomElement* pCell = pRow->GetFirstChild()) ScrollToElement(pCell->GetAttribute(haId));
  return true;
}

CStr CFullTableScrollTestDialog::HitRow(CTavUIEvent* pEvent) {
  CTavUIDomElementBase* pHit = GetElementFromPoint(kBody, pEvent->m_nX, pEvent->m_nY);
  auto* p = static_cast<CTavUIDomElement*>(pHit);
  while (p != nullptr && !(p->IsTag() && p->GetTag() == htTr)) p = p->GetParent();
  if (p == nullptr || p->GetParent() != GetElementById(kBody)) return CStr();
  return p->GetAttribute(haId);
}

bool CFullTableScrollTestDialog::OnBodyKey(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nEventCode != ITavUIElement::enEvent_Keyboard ||
      !pEvent->m_bDown)
    return false;
  const int k = pEvent->m_nKeyCode;
  if (k != 38 && k != 40 && k != 136 && k != 137) return false;
  if (m_sSelected.IsEmpty() || GetElementById(m_sSelected) == nullptr) {
    SelectRow(FirstRow());
    return true;
  }
  const CStr sTo = k == 38   ? NextRow(m_sSelected, false)
                   : k == 40 ? NextRow(m_sSelected, true)
                             : PageRow(m_sSelected, k == 137);
  if (!sTo.IsEmpty()) SelectRow(sTo);
  return true;
}

bool CFullTableScrollTestDialog::OnBodyMouse(CTavUIEvent* pEvent) {
  if (!IsButtonPress(pEvent)) return false;
  SetFocusById(kBody);
  const CStr sRow = HitRow(pEvent);
  if (!sRow.IsEmpty()) SelectRow(sRow);
  return true;
}

// --- the context menu ------------------------------------------------------------------

CHtmlMenuTestDialog::CHtmlMenuTestDialog() {
  SetInitialSizeMin(640, 480);
  content()->OnEvent(this, &CHtmlMenuTestDialog::OnContentEvent);
}

CHtmlMenuTestDialog::~CHtmlMenuTestDialog() { content()->m_OnEvent.RemoveAll(); }

bool CHtmlMenuTestDialog::OnContentEvent(CTavUIEvent* pEvent) {
  if (pEvent->m_nEventCode == ITavUIElement::enEvent_Initialized)
    LoadMarkup(*this, kMenuDialogMarkup);
  return false;
}

void CHtmlMenuTestDialog::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent,
                                          bool& bPassOn) {
  if (sEventId == "OnMouseEvent" && IsButtonPress(pEvent)) {
    bPassOn = false;
    CTavUIHtmlMenu menu;
    TavTermErr err;
    CStr sErr;
    if (!menu.LoadFromHtml(kZmHtmlMenuTestMarkup, err, sErr)) {
      TavAssertFailedLine("ttables-html", __LINE__, 0, "FALSE", 0);
      return;
    }
    menu.ShowItem("invisible_item", false);
    menu.EnableItem("disabled_item", false);
    TavPoint pt(pEvent->m_nX, pEvent->m_nY);
    if (ITavUIElementNativeInterface* pNative = TavNativeInterface(GetWidget("content")))
      pt = pNative->ToScreen(pt);
    menu.ShowAt(pt, GetHandle(), this);
  } else if (sEventId == "OnCmdPlainItem" || sEventId == "OnCmdSubItem1") {
    bPassOn = false;
    CStr sLine;
    sLine.Format("<div>%s</div>", sEventId.GetRawString());
    AddChild("content", sLine);
  } else {
    CTavUINewHtmlDialog::HandleHtmlEvent(sEventId, pEvent, bPassOn);
  }
}
