// qt-test-support.h: the application, windows, elements and checks that
// the native layer's tests share.
//
// One QApplication for the test program: the offscreen platform unless the
// environment names another (the Xvfb runs set xcb), the Fusion style,
// DejaVu Sans set in pixels. Conditions are waited for by processing
// events, bounded; screenshots are saved beside the test run on failure.
#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QTimer>
#include <QMenu>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/core/tav-ui-delegates.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-native.h"

namespace zemo::test {

// Processes events until the condition holds (at most the bound).
inline bool WaitFor(const std::function<bool()>& condition, int nMs = 2000) {
  return QTest::qWaitFor(condition, nMs);
}

// Runs the events queued now (timers of 10 ms and zero-time calls).
inline void Settle() {
  QTest::qWait(30);
  QApplication::processEvents();
}

// A top-level window of the size, shown and exposed.
inline std::unique_ptr<QWidget> MakeWindow(int nWidth, int nHeight) {
  TestApp();
  auto pWindow = std::make_unique<QWidget>();
  pWindow->resize(nWidth, nHeight);
  pWindow->setAttribute(Qt::WA_DontShowOnScreen, false);
  pWindow->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(pWindow.get()));
  return pWindow;
}

// Saves the image as <name>.png in the working folder (called when a check
// fails; `CheckShot` also when ZEMO_SAVE_SHOTS is set, to look at them).
inline void SaveShot(const QImage& image, const char* pszName) {
  image.save(QDir::current().filePath(QString::fromLatin1(pszName) + QStringLiteral(".png")));
}

// Saves the shot when the check failed or ZEMO_SAVE_SHOTS is set.
inline void CheckShot(const QImage& image, const char* pszName, bool bOk) {
  if (!bOk || !qEnvironmentVariableIsEmpty("ZEMO_SAVE_SHOTS")) SaveShot(image, pszName);
}

// The plainest native element: its background view is its view.
class CPlainNativeElement : public CTavUIElementNativeBase {
 public:
  explicit CPlainNativeElement(ITavUIElement* pParent = nullptr)
      : CTavUIElementNativeBase(pParent) {}
  QWidget* GetView() override { return BackgroundView(); }
  using CTavUIElementNativeBase::DoUpdateLayout;
  int m_nDoUpdateLayout = 0;

 protected:
  void DoUpdateLayout(const TavRect& rc, bool bShown) override {
    m_nDoUpdateLayout++;
    CTavUIElementNativeBase::DoUpdateLayout(rc, bShown);
  }
};

// Records every event a listener of an element sees; answers a fixed value.
struct CEventLog {
  std::vector<CTavUIEvent> events;
  bool bAnswer = false;
  bool Listen(CTavUIEvent* pEvent) {
    events.push_back(*pEvent);
    return bAnswer;
  }
  int Count(int nCode, int nMouseCode = -1) const {
    int n = 0;
    for (const CTavUIEvent& e : events) {
      if (e.m_nEventCode == nCode && (nMouseCode < 0 || e.m_nMouseEventCode == nMouseCode)) n++;
    }
    return n;
  }
};

// Adds a listener for the code (4, 5, 6 or 8) that records into the log.
inline void Listen(ITavUIElement* pElement, int nCode, CEventLog* pLog) {
  pElement->AddEventListener(nCode, new CTav1ArgEventHandlerT<CEventLog, CTavUIEvent*>(
                                        pLog, &CEventLog::Listen));
}

// Records every event that reaches the element's all-events listeners.
inline void ListenAll(CTavUIElementBase* pElement, CEventLog* pLog) {
  CRefCountingPtr<ITavUIEventListener> sp(
      new CTav1ArgEventHandlerT<CEventLog, CTavUIEvent*>(pLog, &CEventLog::Listen));
  pElement->m_OnEvent.AddListener(sp);
}

// A plain element of a fixed size.
class CSizedElement : public CPlainNativeElement {
 public:
  CSizedElement(int nWidth, int nHeight) { SetSize(TavSize(nWidth, nHeight)); }
};

// Runs fn on the open pop-up menu once there is one (inside its loop);
// past the bound it gives up and closes whatever pop-up is open.
inline void WhenPopup(std::function<void(QMenu*)> fn) {
  auto* pPoll = new QTimer;
  auto pDeadline = std::make_shared<QDeadlineTimer>(5000);
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, fn, pDeadline] {
    auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (pDeadline->hasExpired()) {
      pPoll->stop();
      pPoll->deleteLater();
      ADD_FAILURE() << "no pop-up menu came up";
      if (QWidget* pPopup = QApplication::activePopupWidget()) pPopup->close();
      return;
    }
    if (!pMenu || !pMenu->isVisible()) return;
    pPoll->stop();
    pPoll->deleteLater();
    fn(pMenu);
  });
  pPoll->start(5);
}

// Runs fn on the next application-modal window once it is up (from inside
// its loop); past the bound it closes whatever modal window is open.
inline void WhenModal(std::function<void(QWidget*)> fn, int nBoundMs = 10000) {
  auto* pPoll = new QTimer;
  auto nLeft = std::make_shared<int>(nBoundMs / 10);
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, fn, nLeft] {
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal == nullptr || !pModal->isVisible()) {
      if (--*nLeft > 0) return;
    }
    pPoll->stop();
    pPoll->deleteLater();
    if (pModal == nullptr) return;
    if (*nLeft <= 0) {
      ADD_FAILURE() << "no modal window answered in time";
      pModal->close();
      return;
    }
    fn(pModal);
  });
  pPoll->start(10);
}

inline void Keys(QMenu* pMenu, std::initializer_list<Qt::Key> keys) {
  for (Qt::Key key : keys) {
    QWidget* pTarget = QApplication::activePopupWidget();
    QTest::keyClick(pTarget ? pTarget : pMenu, key);
  }
}


}  // namespace zemo::test
