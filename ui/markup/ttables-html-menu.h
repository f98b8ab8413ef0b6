// ttables-html-menu.h: pop-up menus written in markup.
//
//   <html><head><const name="open-icon"><svg .../></const></head>
//   <body iconsize="16">
//     <p onclick="OnOpen"><img src="const://?name=open-icon">Open</p>
//     <hr>
//     <p>Recent<p onclick="OnRecent1">one</p></p>   (a submenu)
//     <p id="wrap" onclick="OnWrap" value="1">Wrap</p>   (checked)
//   </body></html>
//
// `CTavUIHtmlMenu` parses such markup into its own document and builds one
// item per `p` or `div` (a submenu when it holds a `p`, `div` or `hr`),
// separators for `hr`, titles from the texts (localised) and icons from SVG
// constants, a `media="dark"` image replacing the plain one in the dark
// theme. `ShowAt` runs the menu; the chosen item's `onclick` becomes the
// result id and goes to a markup document's `HandleHtmlEvent`. Items stay
// reachable by `id` to be enabled, hidden or checked before showing.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "portable/core/tav-auto-ptr.h"
#include "ui/core/tav-ui-geometry.h"
#include "ui/core/tav-ui-menu.h"
#include "ui/markup/tav-html-parser.h"
#include "ui/markup/tav-html.h"

class CTavUIHtmlDocument;
class CTavUIPopupMenu;

class CTavUIHtmlMenuElementBase : public SimpleDOM::IDomElementBase<CTavUIHtmlMenuElementBase> {
 public:
  ITavUIMenuItem* m_pItem = nullptr;  // not owned: the menu level owns its items
  TAV::CStringT<char> m_sIcon;        // the icon's constant name, or empty
};

using CTavUIHtmlMenuElement = SimpleDOM::Element<CTavUIHtmlMenuElementBase>;

class CTavUIHtmlMenuParser : public SimpleDOM::Parser<CTavUIHtmlMenuElementBase> {
 public:
  bool OnElementStart(CElement* pElement, CStr& sErr) override;
  bool OnNonHTMLContent(TavStream& stream, CElement* pElement, CStr& sErr) override;
};

class CTavUIHtmlMenu : public SimpleDOM::ConstDocument<CTavUIHtmlMenuElementBase> {
 public:
  using CStr = TAV::CStringT<char>;

  CTavUIHtmlMenu();
  ~CTavUIHtmlMenu() override;

  // Replaces whatever the menu held. Failures: `TavTErr_Failure` and a text
  // that begins "parsing HTML menu: ", "generating HTML menu: " or
  // "HTML menu: ".
  bool LoadFromHtml(const CStr& sMarkup, TavTermErr& err, CStr& sErr);
  // Runs the menu at the point (blocking); the chosen item's `onclick` goes
  // to the document's `HandleHtmlEvent` when one is given.
  void ShowAt(const TavPoint& point, long nOwnerWindow, CTavUIHtmlDocument* pDoc);
  const CStr& GetResultEventId() const { return m_sResult; }

  // By the id of an item's element; an unknown id: a soft assertion, no
  // change (false).
  void EnableItem(const CStr& sId, bool bEnable);
  void ShowItem(const CStr& sId, bool bShow);
  void SetChecked(const CStr& sId, bool bCheck);
  bool GetChecked(const CStr& sId);
  ITavUIMenuItem* GetItemById(const CStr& sId);
  CTavUIMenuLevel& GetMenu();
  TavSize GetIconSize() const { return m_iconSize; }

 private:
  void Init();
  bool GenerateMenu(CTavUIHtmlMenuElement* pElement, CTavUIMenuStructureBuilder* pBuilder,
                    CStr& sErr);
  void SetMenuText(CTavUIHtmlMenuElement* pText);
  bool ComputeMenuIcon(CTavUIHtmlMenuElement* pImg, CStr& sErr);
  ITavUIMenuItem* ItemOf(const CStr& sId);
  void HandleMenuCommand(ITavUIMenuItem* pItem);

  bool m_bDark = false;
  TavSize m_iconSize{16, 16};
  CStr m_sResult;
  TAV::CTavAutoPtr<CTavUIPopupMenu> m_pMenu;
};
