// tav-ui-popup-menu.cpp: pop-up menus from the menu model.
#include "ui/qt/tav-ui-popup-menu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "ui/qt/tav-ui-image.h"

// Builds a native menu from a level of the menu model, shows it at the pointer and runs the chosen
// item's handler. `ShowAt` makes the top tracker; `FillMenuTracker` parses the level, and a filler
// appends separators, commands and submenus, calling `FillMenuTracker` again for a submenu's own
// level. While `TrackEx` sits in the menu's `exec`, the `triggered` signal reaches the delegate,
// which stores the action's data as the tag. `TrackEx` returns that tag and `ShowAt` finds the
// item by it, so the id appended for a command must be the one `GetItemByID` looks up.
void CTavUIPopupMenuDelegate::onCommand(QAction* pSender) {
  if (pSender) selectedItemTag = pSender->data().toInt();
}

CTavUIPopupMenuTracker::CTavUIPopupMenuTracker() {
  if (!m_menu.CreatePopupMenu()) return;
  m_delegate = new CTavUIPopupMenuDelegate;
  m_bOwnsDelegate = true;
  m_delegate->selectedItemTag = -1;
  m_delegate->worksWhenModal = true;
  // A submenu's choice reaches its top menu's signal too.
  QObject::connect(m_menu.Menu(), &QMenu::triggered, m_delegate.data(),
                   &CTavUIPopupMenuDelegate::onCommand);
}

CTavUIPopupMenuTracker::CTavUIPopupMenuTracker(CTavUIPopupMenuTracker& other)
    : m_delegate(other.m_delegate) {
  // `m_bOwnsDelegate` stays false, so a submenu's tracker can end while the top tracker goes on
  // using the delegate.
  m_menu.CreatePopupMenu();
}

CTavUIPopupMenuTracker::~CTavUIPopupMenuTracker() {
  if (m_bOwnsDelegate) delete m_delegate.data();
}

bool CTavUIPopupMenuTracker::AppendItem(unsigned nFlags, unsigned long nId, const char16_t* pszText,
                                        CTavUIImage* pImage) {
  if (!m_menu.AppendMenu(nFlags, nId, pszText)) return false;
  auto* pQtImage = dynamic_cast<CTavUIQtImage*>(pImage);
  if (pQtImage && !pQtImage->GetImage().isNull()) {
    // The item appended just above is the last action, so the icon lands on it.
    QAction* pAction = m_menu.Menu()->actions().last();
    pAction->setIcon(QIcon(QPixmap::fromImage(pQtImage->GetImage())));
  }
  return true;
}

bool CTavUIPopupMenuTracker::AppendItem(unsigned nFlags, const char16_t* pszText,
                                        CTavUIImage* pImage) {
  // The count is taken before the append: the first item gets id 0, the fourth gets 3.
  return AppendItem(nFlags, static_cast<unsigned long>(m_menu.GetMenuItemCount()), pszText, pImage);
}

unsigned CTavUIPopupMenuTracker::TrackEx(unsigned, int, int, long, const TavRect*) {
  QMenu* pMenu = m_menu.Menu();
  if (!pMenu || !m_delegate) return kTavMenuNoItem;
  // Forgets the choice of an earlier run, as the delegate outlives a single `exec`.
  m_delegate->selectedItemTag = -1;
  QAction* pChosen = pMenu->exec(QCursor::pos());
  if (!pChosen) return kTavMenuNoItem;
  return static_cast<unsigned>(m_delegate->selectedItemTag);
}

namespace {

class CMenuTrackerFiller : public CTavUIMenuLevelParser::IElementHandlers {
 public:
  CMenuTrackerFiller(CTavUIPopupMenu* pMenu, CTavUIPopupMenuTracker* pTracker)
      : m_pMenu(pMenu), m_pTracker(pTracker) {}

  bool WillShowItem(ITavUIMenuItem* pItem) { return pItem->IsVisible(); }
  void OnSectionBorder() override { m_pTracker->AppendItem(MF_SEPARATOR, 0, u"", nullptr); }
  bool OnSubmenu(CTavUIMenuItem* pItem) override {
    if (!pItem) return true;
    CTavUIPopupMenuTracker sub(*m_pTracker);
    // An item without a level of its own still gets its entry, with an empty menu.
    if (pItem->Submenu()) m_pMenu->FillMenuTracker(sub, *pItem->Submenu());
    m_pTracker->Menu().AppendMenu(MF_POPUP, sub.Menu(), pItem->GetText());
    return true;
  }
  bool OnCommand(CTavUIMenuItem* pItem) override {
    if (!pItem) return true;
    unsigned nFlags = 0;
    if (!pItem->IsEnabled()) nFlags |= MF_DISABLED;
    if (pItem->IsChecked()) nFlags |= MF_CHECKED;
    m_pTracker->AppendItem(nFlags, m_pMenu->GetIdForItem(pItem), pItem->GetText(),
                           pItem->GetIconImage());
    return true;
  }

 private:
  CTavUIPopupMenu* m_pMenu;
  CTavUIPopupMenuTracker* m_pTracker;
};

}  // namespace

void CTavUIPopupMenu::FillMenuTracker(CTavUIPopupMenuTracker& tracker, ITavUIMenuLevel& level) {
  CMenuTrackerFiller filler(this, &tracker);
  CTavUIMenuLevelParser parser(&filler);
  parser.SetItemFilterFunc(new CTav1ArgEventHandlerT<CMenuTrackerFiller, ITavUIMenuItem*>(
      &filler, &CMenuTrackerFiller::WillShowItem));
  parser.Parse(level);
}

void CTavUIPopupMenu::ShowAt(const TavPoint& point, long nWindow) {
  CTavUIPopupMenuTracker tracker;
  FillMenuTracker(tracker, *this);
  const unsigned nId = tracker.TrackEx(0, point.X(), point.Y(), nWindow, nullptr);
  // Runs after `TrackEx` has returned, so the menu's own event loop has ended by then; an id
  // without an item runs nothing.
  if (ITavUIMenuItem* pItem = GetItemByID(nId)) pItem->InvokeHandler();
}
