// tav-ui-native-menu.cpp: the Win32-shaped menu over QMenu.
#include "ui/qt/tav-ui-native-menu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMetaObject>

#include "portable/core/tav-base.h"
#include "ui/core/tav-ui-geometry.h"
#include "ui/qt/tav-ui-image.h"

struct CTavUIMenu::CHolder {
  QPointer<QMenu> pMenu;
  bool bOwned = true;  // false once detached
  ~CHolder() {
    if (bOwned && pMenu && !pMenu->parent()) delete pMenu.data();
  }
};

namespace {

QPointer<QMenu> g_pCurrentMenu;
bool g_bDoNotShowMenuWhenCallingTrackPopupMenu = false;

QString MenuTitle(const char16_t* pszText) {
  QString s = QString::fromUtf16(pszText ? pszText : u"");
  const int nTab = s.lastIndexOf(QLatin1Char('\t'));
  if (nTab >= 0) s.truncate(nTab);
  return s;
}

QString ToQString(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

unsigned StateOf(const QAction* p) {
  unsigned n = 0;
  if (p->isChecked()) n |= MFS_CHECKED;
  if (!p->isEnabled()) n |= MF_DISABLED;
  if (p->isSeparator()) n |= MF_SEPARATOR;
  return n;
}

void SetChecked(QAction* p, bool bChecked) {
  if (bChecked) p->setCheckable(true);
  p->setChecked(bChecked);
}

}  // namespace

CTavUIMenu::CTavUIMenu(QMenu* pMenu) {
  if (pMenu) {
    m_spHolder = std::make_shared<CHolder>();
    m_spHolder->pMenu = pMenu;
  }
}

CTavUIMenu::CTavUIMenu(const CTavUIMenu& other) = default;
CTavUIMenu& CTavUIMenu::operator=(const CTavUIMenu& other) = default;
CTavUIMenu::~CTavUIMenu() = default;

QMenu* CTavUIMenu::Menu() const { return m_spHolder ? m_spHolder->pMenu.data() : nullptr; }

bool CTavUIMenu::CreateMenu() {
  if (Menu()) return false;
  m_spHolder = std::make_shared<CHolder>();
  m_spHolder->pMenu = new QMenu(QStringLiteral("CTavUIMenu"));
  return true;
}

QMenu* CTavUIMenu::Detach() {
  QMenu* p = Menu();
  if (m_spHolder) m_spHolder->bOwned = false;
  m_spHolder.reset();
  return p;
}

int CTavUIMenu::GetMenuItemCount() const {
  QMenu* p = Menu();
  return p ? static_cast<int>(p->actions().size()) : 0;
}

void GfClearMenu(CTavUIMenu menu) {
  if (QMenu* p = menu.Menu()) p->clear();
}

// ------------------------------------------------------------ changing

void CTavUIMenu::Place(unsigned nPosition, QAction* pAction) {
  QMenu* pMenu = Menu();
  const QList<QAction*> actions = pMenu->actions();
  if (nPosition >= static_cast<unsigned>(actions.size())) {
    pMenu->addAction(pAction);
  } else {
    pMenu->insertAction(actions[nPosition], pAction);
  }
}

bool CTavUIMenu::AppendMenu(unsigned nFlags, uintptr_t nIdOrSubmenu, const char16_t* pszText) {
  return Menu() &&
         InsertMenu(static_cast<unsigned>(GetMenuItemCount()), nFlags, nIdOrSubmenu, pszText);
}

bool CTavUIMenu::AppendMenu(unsigned nFlags, CTavUIMenu& submenu, const char16_t* pszText) {
  if (!(nFlags & MF_POPUP)) return false;
  return AppendMenu(nFlags, reinterpret_cast<uintptr_t>(submenu.Menu()), pszText);
}

bool CTavUIMenu::InsertMenu(unsigned nPosition, unsigned nFlags, CTavUIMenu& submenu,
                            const char16_t* pszText) {
  if (!(nFlags & MF_POPUP)) return false;
  return InsertMenu(nPosition, nFlags, reinterpret_cast<uintptr_t>(submenu.Menu()), pszText);
}

bool CTavUIMenu::InsertMenu(unsigned nPosition, unsigned nFlags, uintptr_t nIdOrSubmenu,
                            const char16_t* pszText) {
  QMenu* pMenu = Menu();
  if (!pMenu) return false;
  const QString sTitle = MenuTitle(pszText);
  const bool bInRange = nPosition <= static_cast<unsigned>(GetMenuItemCount());
  TAV_ASSERT_EX(bInRange, 0, "nPosition <= [m_hMenu numberOfItems]", 0);
  if (!bInRange) return false;
  if (nFlags & MF_SEPARATOR) {
    auto* pSeparator = new QAction(pMenu);
    pSeparator->setSeparator(true);
    Place(nPosition, pSeparator);
    return true;
  }
  QAction* pAction = nullptr;
  switch (nFlags & (MF_BITMAP | MF_POPUP | MF_OWNERDRAW)) {
    case 0:
      pAction = new QAction(sTitle, pMenu);
      pAction->setData(static_cast<int>(nIdOrSubmenu));
      break;
    case MF_POPUP: {
      auto* pSubmenu = reinterpret_cast<QMenu*>(nIdOrSubmenu);
      pAction = new QAction(sTitle, pMenu);
      if (pSubmenu) {
        pSubmenu->setTitle(sTitle);
        // The menu that shows a submenu owns it.
        pSubmenu->setParent(pMenu, pSubmenu->windowFlags());
        pAction->setMenu(pSubmenu);
      }
      break;
    }
    default:
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      return false;
  }
  if (nFlags & MF_CHECKED) SetChecked(pAction, true);
  pAction->setEnabled(!(nFlags & (MF_GRAYED | MF_DISABLED)));
  Place(nPosition, pAction);
  return true;
}

int CTavUIMenu::InsertMenuItems(unsigned nPosition, ITavUIMenuLevel& level, QObject* pTarget,
                                const char* pszAction, ITavUIMenuItemFilter* pFilter) {
  QMenu* pMenu = Menu();
  if (!pMenu || nPosition > static_cast<unsigned>(GetMenuItemCount())) return 0;
  int nInserted = 0;
  bool bAny = false;
  ITavUIMenuSection* pLastSection = nullptr;
  for (CTavUIMenuLevelIterator it(level); it; it.Next()) {
    ITavUIMenuItem* pItem = it.GetItem();
    if (!pItem->IsVisible() || (pFilter && !pFilter->Invoke(pItem))) continue;
    ITavUIMenuSection* pSection = it.GetSection();
    if (bAny && pSection != pLastSection) {
      auto* pSeparator = new QAction(pMenu);
      pSeparator->setSeparator(true);
      Place(nPosition + nInserted++, pSeparator);
    }
    bAny = true;
    pLastSection = pSection;
    auto* pAction = new QAction(ToQString(pItem->GetText()), pMenu);
    pAction->setEnabled(pItem->IsEnabled());
    SetChecked(pAction, pItem->IsChecked());
    if (auto* pImage = dynamic_cast<CTavUIQtImage*>(pItem->GetIconImage())) {
      if (!pImage->GetImage().isNull())
        pAction->setIcon(QIcon(QPixmap::fromImage(pImage->GetImage())));
    }
    if (pItem->HasSubmenu() && pItem->Submenu()) {
      CTavUIMenu submenu;
      submenu.CreateMenu();
      submenu.Menu()->setTitle(pAction->text());
      submenu.InsertMenuItems(0, *pItem->Submenu(), pTarget, pszAction, pFilter);
      submenu.Menu()->setParent(pMenu, submenu.Menu()->windowFlags());
      pAction->setMenu(submenu.Menu());
    } else if (!pItem->GetAssociatedString().IsEmpty()) {
      pAction->setProperty("representedObject",
                           QString::fromUtf8(pItem->GetAssociatedString().GetRawString()));
      if (pTarget && pszAction) {
        const QPointer<QObject> target(pTarget);
        const QByteArray sAction(pszAction);
        QObject::connect(pAction, &QAction::triggered, pAction, [target, sAction, pAction] {
          if (target)
            QMetaObject::invokeMethod(target, sAction.constData(), Q_ARG(QAction*, pAction));
        });
      }
    }
    Place(nPosition + nInserted++, pAction);
  }
  return nInserted;
}

bool CTavUIMenu::DeleteMenu(unsigned nItem, unsigned nFlags) {
  QAction* p = GetItem(nItem, (nFlags & MF_BYPOSITION) != 0);
  if (!p) return false;
  Menu()->removeAction(p);
  delete p;
  return true;
}

bool CTavUIMenu::DeleteMenuItems(unsigned nStart, unsigned nCount) {
  const unsigned n = static_cast<unsigned>(GetMenuItemCount());
  if (!Menu() || n < nStart || n - nStart < nCount) return false;
  for (unsigned i = 0; i < nCount; i++) DeleteMenu(nStart, MF_BYPOSITION);
  return true;
}

// ------------------------------------------------------------- states

QAction* CTavUIMenu::GetItem(unsigned nItem, bool bByPosition) const {
  QMenu* pMenu = Menu();
  if (!pMenu) return nullptr;
  const QList<QAction*> actions = pMenu->actions();
  if (bByPosition) return nItem < static_cast<unsigned>(actions.size()) ? actions[nItem] : nullptr;
  for (QAction* p : actions) {
    if (p->data().toInt() == static_cast<int>(nItem)) return p;
  }
  return nullptr;
}

unsigned CTavUIMenu::EnableMenuItem(unsigned nItem, unsigned nFlags) {
  QAction* p = GetItem(nItem, (nFlags & MF_BYPOSITION) != 0);
  if (!p) return kTavMenuNoItem;
  const unsigned nBefore = p->isEnabled() ? 0u : static_cast<unsigned>(MF_DISABLED);
  p->setEnabled(!(nFlags & (MF_GRAYED | MF_DISABLED)));
  return nBefore;
}

unsigned CTavUIMenu::CheckMenuItem(unsigned nItem, unsigned nFlags) {
  QAction* p = GetItem(nItem, (nFlags & MF_BYPOSITION) != 0);
  if (!p) return kTavMenuNoItem;
  const unsigned nBefore = p->isChecked() ? static_cast<unsigned>(MF_CHECKED) : 0u;
  SetChecked(p, (nFlags & MF_CHECKED) != 0);
  return nBefore;
}

unsigned CTavUIMenu::GetMenuState(unsigned nItem, unsigned nFlags) const {
  QAction* p = GetItem(nItem, (nFlags & MF_BYPOSITION) != 0);
  return p ? StateOf(p) : kTavMenuNoItem;
}

bool CTavUIMenu::GetMenuItemInfo(unsigned nItem, bool bByPosition, tagMENUITEMINFO* pInfo) const {
  QAction* p = pInfo ? GetItem(nItem, bByPosition) : nullptr;
  if (!p) return false;
  if (pInfo->fMask & (MIIM_TYPE | MIIM_FTYPE)) pInfo->fType = p->isSeparator() ? static_cast<unsigned>(MFT_SEPARATOR) : 0u;
  if (pInfo->fMask & MIIM_ID) pInfo->wID = static_cast<uint32_t>(p->data().toInt());
  if (pInfo->fMask & MIIM_STATE) pInfo->fState = StateOf(p);
  if (pInfo->fMask & MIIM_SUBMENU) pInfo->hSubMenu = p->menu();
  return true;
}

bool CTavUIMenu::SetMenuItemInfo(unsigned nItem, bool bByPosition, const tagMENUITEMINFO* pInfo) {
  QAction* p = pInfo ? GetItem(nItem, bByPosition) : nullptr;
  if (!p) return false;
  if (pInfo->fMask & MIIM_ID) p->setData(static_cast<int>(pInfo->wID));
  if (pInfo->fMask & MIIM_STATE) {
    SetChecked(p, (pInfo->fState & MFS_CHECKED) != 0);
    p->setEnabled(!(pInfo->fState & MF_DISABLED));
  }
  return true;
}

// ------------------------------------------------------------ tracking

bool CTavUIMenu::TrackPopupMenu(unsigned, int, int, long, const TavRect*) {
  QMenu* pMenu = Menu();
  if (!pMenu) return false;
  if (g_bDoNotShowMenuWhenCallingTrackPopupMenu) {
    // The current pop-up slot keeps the menu from now on.
    m_spHolder->bOwned = false;
    SetCurrentPopupMenu(pMenu);
    return true;
  }
  pMenu->exec(QCursor::pos());
  return true;
}

bool CTavUIMenu::TrackPopupMenu(QWidget* pView) {
  QMenu* pMenu = Menu();
  if (!pMenu) return true;
  // Below the view: its global bottom-left corner, one point in.
  const QPoint at = pView ? pView->mapToGlobal(QPoint(1, pView->height() + 5)) : QCursor::pos();
  pMenu->exec(at);
  return true;
}

namespace {

// The slot owns its menu: one it lets go of unclaimed is deleted.
void ReplaceCurrentMenu(QMenu* pMenu) {
  QMenu* pOld = g_pCurrentMenu;
  g_pCurrentMenu = pMenu;
  if (pOld && pOld != pMenu && !pOld->parent()) pOld->deleteLater();
}

}  // namespace

void CTavUIMenu::DoNotShowMenuAndSetCurrentWhenCallingTrackPopupMenu() {
  ReplaceCurrentMenu(nullptr);
  g_bDoNotShowMenuWhenCallingTrackPopupMenu = true;
}

void CTavUIMenu::SetCurrentPopupMenu(QMenu* pMenu) {
  ReplaceCurrentMenu(pMenu);
  g_bDoNotShowMenuWhenCallingTrackPopupMenu = false;
}

QMenu* CTavUIMenu::DetachCurrentPopupMenu() {
  QMenu* p = g_pCurrentMenu;
  g_pCurrentMenu = nullptr;
  g_bDoNotShowMenuWhenCallingTrackPopupMenu = false;
  return p;
}
