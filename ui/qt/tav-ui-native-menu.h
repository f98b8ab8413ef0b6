// tav-ui-native-menu.h: `CTavUIMenu`, the menu functions of the Win32 menu
// API (create, append, insert, delete, enable, check, query, item info,
// track as a pop-up) over a `QMenu`, with the Win32 flag values and item
// ids, and the filling of a menu from a level of the toolkit's menu model.
//
// Items are `QAction`s; an item's id (tag) is its `data()` as an int
// (separators and submenu items answer 0, like an untagged item). Items
// addressed by id are found among the menu's own items (not its
// submenus), the first with that id. Checked items are checkable actions.
//
// Ownership: wrappers share one QMenu (copies and assignment share it);
// the last wrapper deletes it unless another menu holds it as a submenu
// (a submenu is owned by the menu it was inserted into) or it was handed
// out with `Detach` (then the caller owns it).
//
// Items made by `InsertMenu` have no target: choosing one emits the menu's
// `triggered` signal (a pop-up tracker listens to it). Items made by
// `InsertMenuItems` call the target's method (a slot taking a `QAction*`)
// and carry the item's associated string as the action's
// "representedObject" property.
//
// Tracking is synchronous (`QMenu::exec`): it returns once the user chose
// an item or dismissed the menu. Capture mode (for a view that must hand a
// context menu to its owner instead of showing it): after
// `DoNotShowMenuAndSetCurrentWhenCallingTrackPopupMenu`, the next
// `TrackPopupMenu` stores its menu as the current pop-up menu and shows
// nothing; `DetachCurrentPopupMenu` hands it out and ends the mode.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>

#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-menu.h"

class QAction;
class QMenu;
class QObject;
class QWidget;
struct TavRect;

// Win32 menu flags.
enum : unsigned {
  MF_STRING = 0x0000,
  MF_ENABLED = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_BYCOMMAND = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_BITMAP = 0x0004,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_OWNERDRAW = 0x0100,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
};

enum : unsigned {
  MIIM_STATE = 0x1,
  MIIM_ID = 0x2,
  MIIM_SUBMENU = 0x4,
  MIIM_TYPE = 0x10,
  MIIM_FTYPE = 0x100,
  MFT_SEPARATOR = 0x800,
  MFS_CHECKED = 0x8,
};

// The answer of the state queries for an item that does not exist.
constexpr unsigned kTavMenuNoItem = 0xFFFFFFFFu;

struct tagMENUITEMINFO {
  uint32_t cbSize = sizeof(tagMENUITEMINFO);
  uint32_t fMask = 0;
  uint32_t fType = 0;
  uint32_t fState = 0;
  uint32_t wID = 0;
  QMenu* hSubMenu = nullptr;
  void* hbmpChecked = nullptr;  // not used here
  void* hbmpUnchecked = nullptr;
  uintptr_t dwItemData = 0;
  char16_t* dwTypeData = nullptr;
  uint32_t cch = 0;
  void* hbmpItem = nullptr;
};
using MENUITEMINFO = tagMENUITEMINFO;

class CTavUIMenu {
 public:
  explicit CTavUIMenu(QMenu* pMenu = nullptr);
  CTavUIMenu(const CTavUIMenu& other);
  CTavUIMenu& operator=(const CTavUIMenu& other);
  ~CTavUIMenu();

  // False when a menu is held already (it is kept).
  bool CreateMenu();
  bool CreatePopupMenu() { return CreateMenu(); }
  // Whether a menu is held; destroys nothing.
  bool DestroyMenu() const { return Menu() != nullptr; }
  // Hands the menu to the caller, who owns it from now on; empty after.
  QMenu* Detach();
  operator QMenu*() const { return Menu(); }
  QMenu* Menu() const;
  int GetMenuItemCount() const;

  bool AppendMenu(unsigned nFlags, uintptr_t nIdOrSubmenu, const char16_t* pszText);
  bool AppendMenu(unsigned nFlags, CTavUIMenu& submenu, const char16_t* pszText);
  // Text up to its last tab (the accelerator text goes). A position
  // beyond the items is refused (soft assertion). MF_BITMAP and
  // MF_OWNERDRAW are not supported (soft assertion "FALSE").
  bool InsertMenu(unsigned nPosition, unsigned nFlags, uintptr_t nIdOrSubmenu,
                  const char16_t* pszText);
  bool InsertMenu(unsigned nPosition, unsigned nFlags, CTavUIMenu& submenu,
                  const char16_t* pszText);
  // The visible items of the level that the filter (when given) accepts,
  // with separators between sections; submenus recursively. The target's
  // method (a slot name taking a QAction*) is called for items with an
  // associated string. Answers the number of items inserted at this
  // level, separators included; 0 for a position beyond the items.
  int InsertMenuItems(unsigned nPosition, ITavUIMenuLevel& level, QObject* pTarget,
                      const char* pszAction, ITavUIMenuItemFilter* pFilter);
  bool DeleteMenu(unsigned nItem, unsigned nFlags);
  bool DeleteMenuItems(unsigned nStart, unsigned nCount);

  QAction* GetItem(unsigned nItem, bool bByPosition) const;
  // Previous state: 0x2 disabled, 0 enabled; kTavMenuNoItem without item.
  unsigned EnableMenuItem(unsigned nItem, unsigned nFlags);
  // Previous state: 0x8 checked, else 0; kTavMenuNoItem without item.
  unsigned CheckMenuItem(unsigned nItem, unsigned nFlags);
  // 0x8 checked | 0x2 disabled | 0x800 separator; kTavMenuNoItem.
  unsigned GetMenuState(unsigned nItem, unsigned nFlags) const;
  bool GetMenuItemInfo(unsigned nItem, bool bByPosition, tagMENUITEMINFO* pInfo) const;
  bool SetMenuItemInfo(unsigned nItem, bool bByPosition, const tagMENUITEMINFO* pInfo);

  // Shows the menu at the pointer and returns when it closes; true unless
  // no menu is held. The arguments do not change where it opens.
  bool TrackPopupMenu(unsigned nFlags, int x, int y, long nWindow, const TavRect* pRect);
  // Shows the menu just below the view (left edges aligned).
  bool TrackPopupMenu(QWidget* pView);

  static void DoNotShowMenuAndSetCurrentWhenCallingTrackPopupMenu();
  static void SetCurrentPopupMenu(QMenu* pMenu);
  static QMenu* DetachCurrentPopupMenu();

 private:
  struct CHolder;
  // Inserts the action at the position (the end when it equals the count).
  void Place(unsigned nPosition, QAction* pAction);

  std::shared_ptr<CHolder> m_spHolder;
};

// Empties the menu.
void GfClearMenu(CTavUIMenu menu);
