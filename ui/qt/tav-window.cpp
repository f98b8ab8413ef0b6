// tav-window.cpp: the window registry, the focus chain, the modal service
// and centring.
#include "ui/qt/tav-window.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace {

// Keeps track of the application's top-level windows: their numbers, activation order, tab chain,
// modal runs and sheets. Numbers and flags live as dynamic properties on the window itself, while
// activation order comes from an event filter on the application. Modal runs form a stack whose
// last entry is the innermost loop, the one `StopModal` ends. A sheet with a visible parent runs
// without blocking until `EndSheet`; otherwise `BeginSheet` falls back to `RunModal`.
constexpr const char* kNumberProperty = "tavWindowNumber";
constexpr const char* kDisableKeyLoopProperty = "tavDisableRecalcKeyViewLoop";
constexpr const char* kKeyLoopTimerName = "tavKeyViewLoopTimer";

// Watches activations; front first.
class CActivationOrder : public QObject {
 public:
  QList<QPointer<QWidget>> m_order;

  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::WindowActivate && pObject->isWidgetType()) {
      auto* pWidget = static_cast<QWidget*>(pObject);
      if (pWidget->isWindow()) {
        // Removing first keeps a window listed once: with A, B, C, activating C gives C, A, B.
        // Destroyed windows leave null entries, which readers must skip.
        m_order.removeAll(QPointer<QWidget>(pWidget));
        m_order.prepend(pWidget);
      }
    }
    return false;
  }
};

// Created on first use, because it needs the application object; null while there is none. The
// application owns it, and the guarded pointer lets a later application get a new one.
CActivationOrder* ActivationOrder() {
  static QPointer<CActivationOrder> s_pOrder;
  if (!s_pOrder && qApp) {
    s_pOrder = new CActivationOrder;
    s_pOrder->setParent(qApp);
    qApp->installEventFilter(s_pOrder);
  }
  return s_pOrder;
}

// Starts at 1, since 0 stands for no window.
int g_nNextWindowNumber = 1;

struct CModalRun {
  QPointer<QWidget> pWindow;
  // Points to a local of `RunModal`, so the entry must be removed before that function returns.
  QEventLoop* pLoop;
};
QList<CModalRun> g_modalRuns;

struct CSheet {
  QPointer<QWidget> pSheet;
  QPointer<QWidget> pParent;
  std::function<void(int)> completion;
};
QList<CSheet> g_sheets;

// Depth first, pre-order; answers the last widget linked.
QWidget* MakeKeyViewLoop(QWidget* pView, QWidget* pLast) {
  if (pView->focusPolicy() & Qt::TabFocus) {
    if (pLast) QWidget::setTabOrder(pLast, pView);
    pLast = pView;
  }
  // A line edit's inner widgets stay out of the chain.
  if (qobject_cast<QLineEdit*>(pView)) return pLast;
  for (QObject* pChild : pView->children()) {
    if (!pChild->isWidgetType()) continue;
    auto* pWidget = static_cast<QWidget*>(pChild);
    // A child that is a window has a tab chain of its own.
    if (pWidget->isWindow()) continue;
    pLast = MakeKeyViewLoop(pWidget, pLast);
  }
  return pLast;
}

}  // namespace

int TavWindowNumber(QWidget* pWindow) {
  if (!pWindow) return 0;
  pWindow = pWindow->window();
  // Called for its side effect: it starts the activation watch if none runs yet.
  ActivationOrder();
  const QVariant v = pWindow->property(kNumberProperty);
  if (v.isValid()) return v.toInt();
  const int n = g_nNextWindowNumber++;
  pWindow->setProperty(kNumberProperty, n);
  return n;
}

QWidget* TavWindowFromNumber(int nNumber) {
  if (nNumber <= 0) return nullptr;
  for (QWidget* p : QApplication::topLevelWidgets()) {
    const QVariant v = p->property(kNumberProperty);
    if (v.isValid() && v.toInt() == nNumber) return p;
  }
  return nullptr;
}

// Orders windows by latest activation, then those never seen active by number, and picks the match
// at `nIndex`, counted from 0.
QWidget* TavTopWindowWithClassNameIn(const QStringList& classNames, unsigned int nIndex,
                                     bool bAllowMinimized) {
  CActivationOrder* pOrder = ActivationOrder();
  QList<QWidget*> windows;
  if (pOrder) {
    for (const QPointer<QWidget>& p : pOrder->m_order) {
      if (p) windows.append(p);
    }
  }
  QList<QWidget*> rest;
  for (QWidget* p : QApplication::topLevelWidgets()) {
    if (!windows.contains(p)) rest.append(p);
  }
  std::stable_sort(rest.begin(), rest.end(), [](QWidget* a, QWidget* b) {
    const QVariant va = a->property(kNumberProperty), vb = b->property(kNumberProperty);
    // Windows without a number sort last and, the sort being stable, keep their relative order.
    const int na = va.isValid() ? va.toInt() : INT_MAX, nb = vb.isValid() ? vb.toInt() : INT_MAX;
    return na < nb;
  });
  windows.append(rest);
  // The active window is in front, also when it was activated before the
  // registry watched.
  if (QWidget* pActive = QApplication::activeWindow()) {
    windows.removeAll(pActive);
    windows.prepend(pActive);
  }
  unsigned int nCount = 0;
  for (QWidget* p : windows) {
    // Compares the exact class name, so naming a base class does not find its subclasses.
    if (!classNames.contains(QString::fromLatin1(p->metaObject()->className()))) continue;
    const bool bCounts = (p->isMinimized() && bAllowMinimized) ||
                         (p->isVisible() && !p->isMinimized());
    if (!bCounts) continue;
    if (nCount < nIndex) {
      nCount++;
      continue;
    }
    return p;
  }
  return nullptr;
}

void TavRecalculateKeyViewLoop(QWidget* pWindow) {
  if (!pWindow) return;
  MakeKeyViewLoop(pWindow->window(), nullptr);
}

void TavScheduleRecalculateKeyViewLoop(QWidget* pWindow) {
  if (!pWindow) return;
  QWidget* pTop = pWindow->window();
  // The timer is found by name among the window's direct children, so each window has at most one,
  // and it is destroyed with the window.
  auto* pTimer = pTop->findChild<QTimer*>(QString::fromLatin1(kKeyLoopTimerName),
                                         Qt::FindDirectChildrenOnly);
  if (!pTimer) {
    pTimer = new QTimer(pTop);
    pTimer->setObjectName(QString::fromLatin1(kKeyLoopTimerName));
    pTimer->setSingleShot(true);
    pTimer->setInterval(10);
    QObject::connect(pTimer, &QTimer::timeout, pTop,
                     [pTop] { TavRecalculateKeyViewLoop(pTop); });
  }
  pTimer->start();  // restarts a pending request
}

bool TavIsKeyViewLoopPending(QWidget* pWindow) {
  if (!pWindow) return false;
  auto* pTimer = pWindow->window()->findChild<QTimer*>(QString::fromLatin1(kKeyLoopTimerName),
                                                      Qt::FindDirectChildrenOnly);
  return pTimer && pTimer->isActive();
}

void TavSetDisableRecalcKeyViewLoop(QWidget* pWindow, bool bDisable) {
  if (pWindow) pWindow->window()->setProperty(kDisableKeyLoopProperty, bDisable);
}

bool TavDisableRecalcKeyViewLoop(QWidget* pWindow) {
  // A property that was never set converts to false.
  return pWindow && pWindow->window()->property(kDisableKeyLoopProperty).toBool();
}

void TavCenterOnScreen(QWidget* pWindow, QScreen* pScreen) {
  if (!pWindow) return;
  if (!pScreen) pScreen = pWindow->screen();
  if (!pScreen) return;
  const QRect area = pScreen->availableGeometry();
  // The frame size includes the title bar and borders, and `move` places the frame. An 800 × 600
  // frame in a 1920 × 1040 area at (0, 0) goes to (560, 220).
  const QSize size = pWindow->frameGeometry().size();
  pWindow->move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2);
}

// Blocks until the run is stopped and answers its code. The window is not hidden here; that is
// left to others.
int CTavModalService::RunModal(QWidget* pWindow) {
  if (!pWindow) return kTavModalAbortResponse;
  QEventLoop loop;
  QPointer<QWidget> guard(pWindow);
  g_modalRuns.append({pWindow, &loop});
  const Qt::WindowModality oldModality = pWindow->windowModality();
  // Qt applies a modality change only when a window is next shown, so a visible window is left as
  // it is.
  if (!pWindow->isVisible()) pWindow->setWindowModality(Qt::ApplicationModal);
  pWindow->show();
  pWindow->raise();
  pWindow->activateWindow();
  const int nCode = loop.exec(QEventLoop::DialogExec);
  for (int i = g_modalRuns.size() - 1; i >= 0; i--) {
    if (g_modalRuns[i].pLoop == &loop) {
      g_modalRuns.removeAt(i);
      break;
    }
  }
  // The window may have gone while the loop ran (a nested loop ran the
  // deferred deletes).
  if (guard && !guard->isVisible()) guard->setWindowModality(oldModality);
  return nCode;
}

void CTavModalService::StopModal(int nCode) {
  if (g_modalRuns.isEmpty()) return;
  // Only asks the loop to end; the entry stays listed until `RunModal` continues.
  g_modalRuns.last().pLoop->exit(nCode);
}

void CTavModalService::AbortModal() { StopModal(kTavModalAbortResponse); }

QWidget* CTavModalService::ModalWindow() {
  return g_modalRuns.isEmpty() ? nullptr : g_modalRuns.last().pWindow.data();
}

// With a visible parent this returns at once and `EndSheet` calls the completion. Otherwise it
// blocks, and the completion has run by the time it returns.
void CTavModalService::BeginSheet(QWidget* pSheet, QWidget* pParent,
                                  std::function<void(int)> completion) {
  if (!pSheet) return;
  if (pParent && pParent->isVisible()) {
    pSheet->setWindowModality(Qt::WindowModal);
    g_sheets.append({pSheet, pParent, std::move(completion)});
    pSheet->show();
    pSheet->raise();
    pSheet->activateWindow();
    return;
  }
  TavCenterOnScreen(pSheet, nullptr);
  RunModal(pSheet);
  if (completion) completion(kTavModalStopResponse);
}

void CTavModalService::EndSheet(QWidget* pSheet, int nCode) {
  for (int i = 0; i < g_sheets.size(); i++) {
    if (g_sheets[i].pSheet == pSheet) {
      // Taken out and unlisted before the call, because the completion may begin or end sheets and
      // so change the list.
      std::function<void(int)> completion = std::move(g_sheets[i].completion);
      g_sheets.removeAt(i);
      if (pSheet) pSheet->hide();
      if (completion) completion(nCode);
      return;
    }
  }
}

bool CTavModalService::IsSheet(QWidget* pWindow) { return SheetParent(pWindow) != nullptr; }

QWidget* CTavModalService::SheetParent(QWidget* pWindow) {
  for (const CSheet& sheet : g_sheets) {
    // The first test skips entries whose sheet was destroyed, which would otherwise match a null
    // `pWindow`.
    if (sheet.pSheet && sheet.pSheet == pWindow) return sheet.pParent;
  }
  return nullptr;
}
