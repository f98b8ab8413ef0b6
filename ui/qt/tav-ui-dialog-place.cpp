// tav-ui-dialog-place.cpp: re-fitting and re-placing a dialog's window,
// the frame memory, the pointer tests, the menu-action screen and caller
// activation.
//
// Frame memory format ("window-frames.ini" in the profile folder):
//   [<autosave name>]
//   x=120
//   y=80
//   width=400
//   height=300
// Values are the window's client rectangle in screen coordinates.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "portable/files/tav-ini-file.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-events.h"
#include "ui/qt/tav-window.h"

namespace {

// A `QPointer` goes null by itself when its screen is destroyed, for example when a monitor is
// unplugged, so a remembered screen that no longer exists reads as none. The value is shared by
// all dialogs.
QPointer<QScreen> g_menuActionScreen;

TAV::CStringT<char16_t> FromQString(const QString& s) {
  return TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

// $XDG_CONFIG_HOME/Zemo/window-frames.ini (default ~/.config/Zemo).
QString FramesFilePath() {
  // An unset and an empty variable both give an empty string here, so both fall back to the home
  // folder.
  QString sBase = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (sBase.isEmpty()) sBase = QDir::homePath() + QStringLiteral("/.config");
  return sBase + QStringLiteral("/Zemo/window-frames.ini");
}

// Only the position changes. A 400 wide rectangle in a 1920 wide area at x=0 lands at x=760; one
// wider than the area sticks out on both sides, 1000 in 800 giving x=-100.
void CenterIn(QRect& rc, const QRect& area) {
  rc.moveTo(area.x() + (area.width() - rc.width()) / 2,
            area.y() + (area.height() - rc.height()) / 2);
}

}  // namespace

// ------------------------------------------------------------- re-fitting

void CTavUIDialog::AdjustWindowPos(int nFlags) {
  if (!m_pWindow) return;
  const QRect current = m_pWindow->geometry();
  TavSize size = GetPreferredSize();
  const TavSize min = GetMinSize();
  // Each direction needs its own permission: 4 lets the width shrink, 16 lets it grow, 8 and 32 do
  // the same for the height. With a current width of 400, a preferred 500 and only flag 4 set, the
  // width stays 400.
  if ((size.Width() < current.width() && !(nFlags & 4)) ||
      (size.Width() > current.width() && !(nFlags & 16))) {
    size.SetWidth(current.width());
  }
  if ((size.Height() < current.height() && !(nFlags & 8)) ||
      (size.Height() > current.height() && !(nFlags & 32))) {
    size.SetHeight(current.height());
  }
  // This runs after the flags, so the initial minimum or the element may still widen a width the
  // flags have just kept.
  AdjustDefaultSize(size);
  QRect rc(current.topLeft(), QSize(size.Width(), size.Height()));
  const int nW = std::max(size.Width(), m_szInitialMin.Width());
  const int nH = std::max(size.Height(), m_szInitialMin.Height());
  // The right edge stays where it was (the window grows to the left).
  if (current.x() > 0) {
    // `setX` moves only the left edge and so changes the width, which is why `setWidth` must
    // follow. From x=300 and width 400 to a new width of 500: x becomes 200, the width is briefly
    // 600, then 500, and the right edge is at 700 as before.
    rc.setX(current.x() - (nW - current.width()));
    rc.setWidth(nW);
  }
  // The top edge stays (screen coordinates grow downwards, so the origin
  // keeps its y).
  if (current.y() > 0) rc.setHeight(nH);
  // From here each placement overrides the one before it: centred on the screen, centred on the
  // parent, docked, and last the menu-action screen.
  if ((nFlags & 64) && m_pWindow->screen()) CenterIn(rc, m_pWindow->screen()->availableGeometry());
  if (nFlags & 256) {
    if (QWidget* pParent = toNSWindow(m_hParent)) CenterIn(rc, pParent->window()->geometry());
  }
  if (IsDocked()) {
    const TavRect docked =
        CalculateDockedWindowRect(TavRect::FromDoubles(rc.x(), rc.y(), rc.width(), rc.height()));
    rc = QRect(docked.Left(), docked.Top(), std::max(docked.Width(), min.Width()), docked.Height());
  }
  // Reading the screen also clears it, so it places one adjustment only.
  if (QScreen* pScreen = GetAndForgetAboutMenuActionScreen()) {
    CenterIn(rc, pScreen->availableGeometry());
  }
  // A fixed-size window has equal minimum and maximum sizes. They must change before
  // `setGeometry`, because Qt clamps the new geometry to the limits in force.
  if (!m_bResize) {
    m_pWindow->setMinimumSize(rc.size());
    m_pWindow->setMaximumSize(rc.size());
  }
  m_pWindow->setGeometry(rc);
}

// Works on `size` in place. Without a window the current size counts as 0 by 0, so a set maximum
// width then always applies.
bool CTavUIDialog::AdjustDefaultSize(TavSize& size) {
  const QSize current = m_pWindow ? m_pWindow->size() : QSize(0, 0);
  if (size.Width() < m_szInitialMin.Width()) size.SetWidth(m_szInitialMin.Width());
  // A maximum of 0 means no limit. A window already wider than the wanted size escapes the cut:
  // with maximum 600 and wanted 700, a current width of 650 gives 600, but 800 leaves 700.
  if (m_szInitialMax.Width() > 0 && size.Width() > m_szInitialMax.Width() &&
      size.Width() >= current.width()) {
    size.SetWidth(m_szInitialMax.Width());
  }
  TavSize adjusted = size;
  element()->AdjustSize(adjusted);
  // The element's answer is taken whole or not at all: if it is narrower, its height is dropped
  // too. The maximum is not applied again afterwards.
  if (adjusted.Width() >= size.Width()) size = adjusted;
  return true;
}

// ---------------------------------------------------------- frame memory

void CTavUIDialog::SetFrameAutosaveName(const TAV::CStringT<char16_t>& sName) {
  if (!m_pWindow) return;
  m_sAutosaveName = sName;
}

// On false the window keeps the geometry it had.
bool CTavUIDialog::LoadFrameSize() {
  if (!m_pWindow || m_sAutosaveName.IsEmpty()) return false;
  CTavIniFile ini(FromQString(FramesFilePath()));
  CTavIniFile::CWStr sValue;
  // The presence of `width` tells whether a frame was stored under this name.
  if (!ini.GetValue(m_sAutosaveName, u"width", sValue)) return false;
  ini.SetSection(m_sAutosaveName);
  const int nX = ini.GetInt(u"x", 0), nY = ini.GetInt(u"y", 0);
  const int nWidth = ini.GetInt(u"width", 0), nHeight = ini.GetInt(u"height", 0);
  // A missing height reads as 0 and is rejected here. Negative x and y are accepted, since a
  // screen left of or above the primary one has such coordinates.
  if (nWidth <= 0 || nHeight <= 0) return false;
  m_pWindow->setGeometry(nX, nY, nWidth, nHeight);
  return true;
}

void CTavUIDialog::SaveFrameSize() {
  if (!m_pWindow || m_sAutosaveName.IsEmpty()) return;
  const QString sPath = FramesFilePath();
  QDir().mkpath(QFileInfo(sPath).absolutePath());
  CTavIniFile ini(FromQString(sPath));
  ini.SetSection(m_sAutosaveName);
  // `geometry()` leaves out the window frame, as does `setGeometry` in `LoadFrameSize`; mixing in
  // a frame-inclusive rectangle would shift the window at each save and load.
  const QRect rc = m_pWindow->geometry();
  ini.SetInt(u"x", rc.x());
  ini.SetInt(u"y", rc.y());
  ini.SetInt(u"width", rc.width());
  ini.SetInt(u"height", rc.height());
  ini.Store();
}

// ---------------------------------------------------------------- pointer

bool CTavUIDialog::IsUnderCursor() const {
  if (!m_pWindow || !m_pWindow->isVisible()) return false;
  // Asks for the topmost widget of this application at the pointer, so a part covered by another
  // of its windows does not count. The non-const overload tests the rectangle only, and the
  // constness of the object picks between them.
  QWidget* pAt = QApplication::widgetAt(QCursor::pos());
  return pAt && pAt->window() == m_pWindow;
}

bool CTavUIDialog::IsUnderCursor() {
  if (!m_pWindow) return false;
  TavPoint pt;
  if (!GetCursorPos(&pt)) return false;
  return m_pWindow->geometry().contains(pt.X(), pt.Y());
}

// ---------------------------------------------------- menu-action screen

void CTavUIDialog::SetMenuActionScreen(QScreen* pScreen) { g_menuActionScreen = pScreen; }

// Leaves the screen remembered. `DoModal` places its window with it and clears it only after the
// loop, so an `AdjustWindowPos` during the run can still use it.
QScreen* CTavUIDialog::GetMenuActionScreen() { return g_menuActionScreen; }

void CTavUIDialog::ForgetAboutMenuActionScreen() { g_menuActionScreen = nullptr; }

QScreen* CTavUIDialog::GetAndForgetAboutMenuActionScreen() {
  QScreen* p = g_menuActionScreen;
  g_menuActionScreen = nullptr;
  return p;
}

// ------------------------------------------------------- caller activation

void CTavUIDialog::SetCallerParams(const TAV::CStringT<char>& sBundleId, int nPid) {
  m_strCallerBundleId = sBundleId;
  m_nCallerPid = nPid;
}

// Another program's window cannot be told apart portably here; the
// application only activates its own window.
void CTavUIDialog::SaveCallerAndActivate() {
  if (m_pWindow && !m_pWindow->isActiveWindow()) m_pWindow->activateWindow();
}

// Drops the saved caller. False says that no other program was activated, and
// `CloseAfterDelayToPreventWindowBlinking` then schedules no close.
bool CTavUIDialog::ActivateCaller() {
  m_strCallerBundleId = TAV::CStringT<char>();
  m_nCallerPid = 0;
  return false;
}

bool CTavUIDialog::CloseAfterDelayToPreventWindowBlinking(signed char bUseOnClose) {
  if (!ActivateCaller()) return false;
  QTimer::singleShot(300, m_windowDelegate, [this, bUseOnClose] {
    if (bUseOnClose) {
      OnClose();
    } else {
      Close();
    }
  });
  return true;
}
