// tav-ui-popup-menu.h: pop-up menus of the toolkit's menu model, shown at
// the pointer, synchronously: the handler of the chosen command runs
// before `ShowAt` returns.
//
// `CTavUIPopupMenuTracker` builds a `CTavUIMenu` and tracks it, answering
// the chosen command id; `CTavUIPopupMenuDelegate` hears the choice (of the
// menu or any of its submenus) and records the item's tag;
// `CTavUIPopupMenu::FillMenuTracker` turns a menu level into tracker items
// (separators at section borders, submenus, disabled and checked items,
// icons). Menus work while a modal loop runs.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include "ui/core/tav-ui-geometry.h"
#include "ui/core/tav-ui-menu-template.h"
#include "ui/qt/tav-ui-native-menu.h"

class QAction;
class CTavUIImage;

// The choice of a tracked menu.
class CTavUIPopupMenuDelegate : public QObject {
  Q_OBJECT

 public:
  long selectedItemTag = -1;
  bool worksWhenModal = true;

 public slots:
  void onCommand(QAction* pSender);
};

class CTavUIPopupMenuTracker {
 public:
  CTavUIPopupMenuTracker();
  // A tracker for a submenu: its own menu, the other's delegate.
  explicit CTavUIPopupMenuTracker(CTavUIPopupMenuTracker& other);
  ~CTavUIPopupMenuTracker();
  CTavUIPopupMenuTracker& operator=(const CTavUIPopupMenuTracker&) = delete;

  bool AppendItem(unsigned nFlags, unsigned long nId, const char16_t* pszText, CTavUIImage* pImage);
  // The id is the current number of items.
  bool AppendItem(unsigned nFlags, const char16_t* pszText, CTavUIImage* pImage);
  // Shows the menu at the pointer; the chosen tag, or 0xFFFFFFFF when
  // nothing was chosen (or there is no menu). The arguments do not change
  // the answer.
  unsigned TrackEx(unsigned nFlags, int x, int y, long nWindow, const TavRect* pRect);
  CTavUIMenu& Menu() { return m_menu; }
  CTavUIPopupMenuDelegate* Delegate() const { return m_delegate; }

 private:
  CTavUIMenu m_menu;
  QPointer<CTavUIPopupMenuDelegate> m_delegate;
  bool m_bOwnsDelegate = false;
};

class CTavUIPopupMenu
    : public CTavUIMenuT<CTavUIMenuCommandItem, CTavUIMenuSubmenuItemT<CTavUIMenuItem>> {
 public:
  // Appends the visible items of the level to the tracker.
  void FillMenuTracker(CTavUIPopupMenuTracker& tracker, ITavUIMenuLevel& level);
  // Shows the menu at the pointer and runs the chosen command's handler.
  virtual void ShowAt(const TavPoint& point, long nWindow);
};
