// Menus from markup: the menu dialect's parser, the walk that builds the
// pop-up menu's items, icons from SVG constants, and the choice handed to a
// markup document.
#include "ui/markup/ttables-html-menu.h"

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-stream.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-event.h"
#include "ui/markup/tav-ui-html-url.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-popup-menu.h"

namespace {

using CStr = TAV::CStringT<char>;
using CElem = CTavUIHtmlMenuElement;

// Execution continues after the report, so callers return on their own.
void Soft(const char* pszWhat) { TavAssertFailedLine(__FILE__, __LINE__, 0, pszWhat, 0); }

CStr NameOf(EnHtmlTag e) { return SimpleDOM::TagName(e); }

bool IsOneOf(EnHtmlTag e, std::initializer_list<EnHtmlTag> tags) {
  for (EnHtmlTag t : tags) {
    if (t == e) return true;
  }
  return false;
}

// Takes the string by value. An empty string is not a false word, which lets a missing attribute
// keep its default.
bool IsFalseWord(CStr s) { return s.CompareNoCase("0") == 0 || s.CompareNoCase("false") == 0; }

using CItemHandler = CTavReferenceCountingT<
    CTavDelegateImpl_NoRet1T<ITavReference, CTavUIHtmlMenu, ITavUIMenuItem*>,
    CTavDelegateImpl_NoRet1T<ITavReference, CTavUIHtmlMenu, ITavUIMenuItem*>>;

}  // namespace

// --- The parser

bool CTavUIHtmlMenuParser::OnElementStart(CElement* pElement, CStr& sErr) {
  // Text is accepted under any parent; whether it shows up in a title is decided later by
  // SetMenuText.
  if (pElement->IsText()) return true;
  const EnHtmlTag eTag = pElement->GetTag();
  // The first start tag names the document itself: the root.
  CElement* pParent = pElement->GetParent();
  const CStr sTag = CStr("<") + NameOf(eTag) + ">";
  if (pParent == nullptr) {
    if (eTag == htHtml) return true;
    sErr.Format("%s is not allowed under document root", sTag.GetRawString());
    return false;
  }
  if (eTag == htHtml) {
    sErr = "<html> is only allowed under document root";
    return false;
  }
  // A parent that is no tag becomes htNone, which matches none of the allowed parents below.
  const EnHtmlTag eParent = pParent->IsTag() ? pParent->GetTag() : htNone;
  switch (eTag) {
    case htHead:
    case htBody:
      if (eParent == htHtml) return true;
      sErr.Format("%s is not allowed under %s", sTag.GetRawString(),
                  (CStr("<") + NameOf(eParent) + ">").GetRawString());
      return false;
    case htConst:
      return true;
    case htP:
    case htDiv:
    case htHr:
      // Paragraphs may nest, which is how submenus are written. A `p` inside an `img` or `hr` is
      // refused, since neither is in the list.
      if (IsOneOf(eParent, {htBody, htDiv, htP})) return true;
      sErr.Format("%s only allowed under <body>, <div> or <p>", sTag.GetRawString());
      return false;
    case htImg:
      if (IsOneOf(eParent, {htDiv, htP})) return true;
      sErr = "<img> only allowed under <div> or <p>";
      return false;
    default:
      sErr.Format("unsupported tag %s", sTag.GetRawString());
      return false;
  }
}

bool CTavUIHtmlMenuParser::OnNonHTMLContent(TavStream& stream, CElement* pElement, CStr& sErr) {
  // True without touching the stream leaves the content of other elements alone; only a constant's
  // block is read raw, so that its SVG is not taken for menu tags.
  if (!pElement->IsTag() || pElement->GetTag() != htConst) return true;
  return ReadConstBlock(stream, pElement, sErr);
}

// --- The menu

CTavUIHtmlMenu::CTavUIHtmlMenu() : m_pMenu(new CTavUIPopupMenu) {}

// m_pMenu belongs to this class and would be destroyed before the base class part, so the cleanup
// has to be called explicitly here.
CTavUIHtmlMenu::~CTavUIHtmlMenu() {
  // The elements point at items the menu owns: the tree goes first.
  Cleanup();
}

CTavUIMenuLevel& CTavUIHtmlMenu::GetMenu() { return *m_pMenu; }

void CTavUIHtmlMenu::Init() {
  // Same order as in the destructor: the elements with their item pointers go before the items.
  // The icon size is reset as well, so that a menu without `iconsize` does not inherit the one
  // loaded before.
  Cleanup();
  RemoveAllConsts();
  m_pMenu->RemoveAllItems();
  m_sResult.Empty();
  m_iconSize = TavSize(16, 16);
}

bool CTavUIHtmlMenu::LoadFromHtml(const CStr& sMarkup, TavTermErr& err, CStr& sErr) {
  // The old menu is dropped before parsing, so a failed load does not leave the previous one in
  // place.
  Init();
  CStr sText = sMarkup;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUIHtmlMenuParser parser;
  TavHtmlTextRange range;
  if (!parser.ParseHTML(*pStream, this, range, err, sErr)) {
    err = TavTErr_Failure;
    sErr = CStr("parsing HTML menu: ") + sErr;
    return false;
  }
  CElem::CList bodies;
  // Only the first body is built; further ones are ignored.
  GetElementsByTag(htBody, bodies);
  if (bodies.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "HTML menu: missing <body> element";
    return false;
  }
  if (bodies.GetHead() == nullptr) {
    err = TavTErr_Failure;
    sErr = "HTML menu: NULL <body> element";
    return false;
  }
  // Read once per load and before the walk, because ComputeMenuIcon compares each image with it. A
  // later theme change shows only after another load.
  m_bDark = TavIsDarkTheme();
  if (!GenerateMenu(bodies.GetHead(), m_pMenu->Structure(), sErr)) {
    err = TavTErr_Failure;
    sErr = CStr("generating HTML menu: ") + sErr;
    return false;
  }
  return true;
}

// Walks the tree depth first and appends to pBuilder in document order. Texts and images create
// nothing themselves: they complete the item of their parent, which must therefore exist before
// its children are visited. On false, sErr holds the reason and the items built so far remain.
bool CTavUIHtmlMenu::GenerateMenu(CElem* pElement, CTavUIMenuStructureBuilder* pBuilder,
                                  CStr& sErr) {
  if (pElement->IsText()) {
    SetMenuText(pElement);
    return true;
  }
  const EnHtmlTag eTag = pElement->GetTag();
  auto generateChildren = [&](CTavUIMenuStructureBuilder* pChildBuilder, const char* pszNull) {
    for (int i = 0; i < pElement->GetNumberOfChildren(); i++) {
      CElem* pChild = pElement->GetChildAtIndex(i);
      if (pChild == nullptr) {
        sErr = pszNull;
        return false;
      }
      if (!GenerateMenu(pChild, pChildBuilder, sErr)) return false;
    }
    return true;
  };
  if (eTag == htImg) {
    if (!ComputeMenuIcon(pElement, sErr)) {
      sErr = CStr("<img>: ") + sErr;
      return false;
    }
    return true;
  }
  if (eTag == htHr) {
    pBuilder->Section();
    return true;
  }
  if (eTag == htBody) {
    CStr sSize = pElement->GetAttribute(haIconSize);
    if (!sSize.IsEmpty()) {
      // Must be set before the children are walked, as their icons are sized from it during the
      // walk.
      const int n = tav_atoi(sSize.GetRawString(), nullptr, 10);
      m_iconSize = TavSize(n, n);
    }
    if (!generateChildren(pBuilder, "NULL child element")) return false;
    pBuilder->EndStructure();
  } else {
    // One block child is enough to make a submenu. `<p>Recent<p>one</p></p>` has a text and a `p`,
    // so Recent opens a submenu holding one; `<p>Open</p>` has only text and becomes a command.
    bool bSubmenu = false;
    for (int i = 0; i < pElement->GetNumberOfChildren(); i++) {
      CElem* pChild = pElement->GetChildAtIndex(i);
      if (pChild == nullptr) {
        sErr = "NULL child element";
        return false;
      }
      if (pChild->IsTag() && SimpleDOM::IsBlockElementTag(pChild->GetTag())) {
        bSubmenu = true;
        break;
      }
    }
    if (bSubmenu) {
      pBuilder->Submenu(&pElement->m_pItem);
      if (pElement->m_pItem == nullptr) {
        sErr = "failed to create menu item";
        return false;
      }
      // The children get the submenu's own builder, while a text among them still becomes the
      // title of the submenu item through the parent pointer. This structure is closed here, the
      // outer one by the body.
      CTavUIMenuStructureBuilder* pSub = pBuilder->Structure();
      if (!generateChildren(pSub, "NULL child element (2)")) return false;
      pSub->EndStructure();
    } else {
      pBuilder->Command(&pElement->m_pItem);
      if (pElement->m_pItem == nullptr) {
        sErr = "failed to create menu item";
        return false;
      }
      if (pElement->HasAttribute(haOnClick)) {
        auto* pHandler = new CItemHandler;
        pHandler->SetHandler(this, &CTavUIHtmlMenu::HandleMenuCommand);
        pBuilder->Handler(static_cast<ITavUIMenuItemHandler*>(pHandler));
        // The `onclick` id travels with the item as its associated string, so one handler serves
        // all commands and reads the id back from the chosen item.
        pBuilder->AssociatedString(pElement->GetAttribute(haOnClick).GetRawString());
      }
      CStr sValue = pElement->GetAttribute(haValue);
      // Any other non-empty value checks the item, "no" included. `enabled` works the other way
      // round: only "0" or "false" disables, and a missing attribute leaves the item enabled.
      if (!sValue.IsEmpty() && !IsFalseWord(sValue)) pBuilder->Checked(true);
      if (IsFalseWord(pElement->GetAttribute(haEnabled))) pBuilder->Enabled(false);
      if (!generateChildren(pBuilder, "NULL child element (2)")) return false;
    }
  }
  // Has to follow the children, since the `img` among them fills m_sIcon. The image is made here
  // once, after the choice between plain and dark is settled.
  if (pElement->m_pItem != nullptr && !pElement->m_sIcon.IsEmpty() && HasConst(pElement->m_sIcon)) {
    auto* pImage = new CTavUIQtImage;
    pImage->SetSourceSVG(GetConstContent(pElement->m_sIcon));
    pImage->SetSizeSVG(static_cast<int>(m_iconSize.width), static_cast<int>(m_iconSize.height));
    pElement->m_pItem->SetIconImage(pImage);
  }
  return true;
}

void CTavUIHtmlMenu::SetMenuText(CElem* pText) {
  CElem* pParent = pText->GetParent();
  // Text directly under the body has no item to belong to and is dropped, which covers the white
  // space between items.
  if (pParent == nullptr || pParent->m_pItem == nullptr) return;
  // Appends instead of replacing, so a title split by an image is joined from its pieces. Each
  // piece is localised separately, before joining.
  TAV::CStringT<char16_t> sTitle = pParent->m_pItem->GetText();
  sTitle += TavUIHtmlLocalizeText(GfUtf8ToUnicode(pText->GetText()));
  pParent->m_pItem->SetText(sTitle.GetRawString());
}

// Only records the constant's name on the parent; GenerateMenu creates the image later. An image
// without `src` is no error, but an unknown constant or another kind of URL fails the whole menu.
bool CTavUIHtmlMenu::ComputeMenuIcon(CElem* pImg, CStr& sErr) {
  CElem* pParent = pImg->GetParent();
  if (pParent == nullptr) {
    sErr = "NULL parent";
    return false;
  }
  if (pParent->m_pItem == nullptr) {
    sErr = "NULL parent menu item";
    return false;
  }
  CStr sSrc = pImg->GetAttribute(haSrc);
  if (sSrc.IsEmpty()) return true;
  CTavUIHtmlUrl url;
  TavTermErr err;
  if (!url.Parse(sSrc, err, sErr)) return false;
  if (url.m_eType != CTavUIHtmlUrl::enUrl_Const) {
    sErr.Format("unsupported src '%s'", sSrc.GetRawString());
    return false;
  }
  if (!HasConst(url.m_sName)) {
    sErr.Format("src refers to non-existent constant '%s'", url.m_sName.GetRawString());
    return false;
  }
  const bool bDarkImage = pImg->GetAttribute(haMedia).CompareNoCase("dark") == 0;
  // The first image is taken whatever its kind, a later one only if it fits the theme. In the
  // light theme, plain then dark keeps plain, and dark then plain ends with plain too. A single
  // image thus serves both themes.
  if (pParent->m_sIcon.IsEmpty() || bDarkImage == m_bDark) pParent->m_sIcon = url.m_sName;
  return true;
}

void CTavUIHtmlMenu::HandleMenuCommand(ITavUIMenuItem* pItem) {
  if (pItem == nullptr) {
    Soft("a menu command without its item");
    return;
  }
  // Only stores the id; ShowAt passes it on once the menu has returned.
  m_sResult = pItem->GetAssociatedString();
}

void CTavUIHtmlMenu::ShowAt(const TavPoint& point, long nOwnerWindow, CTavUIHtmlDocument* pDoc) {
  // Cleared first, so a menu closed without a choice leaves an empty result and not the id from
  // the last time.
  m_sResult.Empty();
  m_pMenu->ShowAt(point, nOwnerWindow);
  if (pDoc != nullptr && !m_sResult.IsEmpty()) {
    CTavUIEvent event;
    bool bPassOn = false;
    // The document gets a default event, as no widget event stands behind a menu choice, and its
    // pass-on answer is not used.
    pDoc->HandleHtmlEvent(m_sResult, &event, bPassOn);
  }
}

// Reports an id without an item, be it unknown or that of a separator. GetItemById does the same
// lookup silently, for callers that only want to test.
ITavUIMenuItem* CTavUIHtmlMenu::ItemOf(const CStr& sId) {
  CElem* p = GetElementById(sId);
  if (p == nullptr || p->m_pItem == nullptr) {
    Soft("no menu item has the id");
    return nullptr;
  }
  return p->m_pItem;
}

ITavUIMenuItem* CTavUIHtmlMenu::GetItemById(const CStr& sId) {
  CElem* p = GetElementById(sId);
  return p != nullptr ? p->m_pItem : nullptr;
}

void CTavUIHtmlMenu::EnableItem(const CStr& sId, bool bEnable) {
  if (ITavUIMenuItem* p = ItemOf(sId)) p->SetEnabled(bEnable);
}

void CTavUIHtmlMenu::ShowItem(const CStr& sId, bool bShow) {
  if (ITavUIMenuItem* p = ItemOf(sId)) p->SetVisible(bShow);
}

void CTavUIHtmlMenu::SetChecked(const CStr& sId, bool bCheck) {
  if (ITavUIMenuItem* p = ItemOf(sId)) p->SetChecked(bCheck);
}

bool CTavUIHtmlMenu::GetChecked(const CStr& sId) {
  ITavUIMenuItem* p = ItemOf(sId);
  // An unknown id reads as unchecked, after the report from ItemOf.
  return p != nullptr && p->IsChecked();
}
