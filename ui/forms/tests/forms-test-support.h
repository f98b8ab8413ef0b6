// forms-test-support.h: what the forms tests share: the application
// (offscreen, Fusion), input from inside a dialog's modal loop, the
// screenshot checks (nothing cut off by the window, no two controls over
// each other) and the second run of a screenshot test at scale 2.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "testsupport/child-process.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tests/qt-test-support.h"

namespace zemo::test {

// Runs `fn` once the dialog's window is up, from inside its loop.
inline void WhenUp(CTavUIDialog& dialog, std::function<void()> fn) {
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&dialog, pPoll, fn] {
    if (!dialog.IsElementInitialized() || !dialog.IsWindowVisible()) return;
    pPoll->stop();
    pPoll->deleteLater();
    Settle();
    fn();
  });
  pPoll->start(5);
}

// The scale of this run (2 in the child of `RunAtDoubleScale`).
inline int ShotScale() {
  const int n = qEnvironmentVariableIntValue("ZEMO_FORMS_SCALE");
  return n > 0 ? n : 1;
}

// The widget's rectangle in the window's coordinates.
inline QRect InWindow(QWidget* pWidget, QWidget* pWindow) {
  return QRect(pWidget->mapTo(pWindow, QPoint(0, 0)), pWidget->size());
}

// Every widget lies inside the window and no two overlap; saves the shot
// as <name>-<scale>00.png when a check fails or ZEMO_SAVE_SHOTS is set.
inline void CheckLayoutShot(QWidget* pWindow, const std::vector<QWidget*>& widgets,
                            const char* pszName) {
  bool bOk = true;
  const QRect rcWindow = pWindow->rect();
  for (size_t i = 0; i < widgets.size(); i++) {
    const QRect a = InWindow(widgets[i], pWindow);
    if (!rcWindow.contains(a)) {
      bOk = false;
      ADD_FAILURE() << pszName << ": widget " << i << " cut off";
    }
    for (size_t j = i + 1; j < widgets.size(); j++) {
      if (a.intersects(InWindow(widgets[j], pWindow))) {
        bOk = false;
        ADD_FAILURE() << pszName << ": widgets " << i << " and " << j << " overlap";
      }
    }
  }
  const QImage shot = pWindow->grab().toImage();
  EXPECT_EQ(shot.devicePixelRatio(), ShotScale());
  const std::string sName = std::string(pszName) + "-" + std::to_string(ShotScale()) + "00";
  CheckShot(shot, sName.c_str(), bOk);
}

// Runs one test of this program again in a child at QT_SCALE_FACTOR=2.
inline void RunAtDoubleScale(const char* pszFilter) {
  CChild child;
  char szSelf[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", szSelf, sizeof szSelf - 1), 0);
  ASSERT_TRUE(child.Start({szSelf, std::string("--gtest_filter=") + pszFilter},
                          {"QT_SCALE_FACTOR=2", "ZEMO_FORMS_SCALE=2"}));
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  EXPECT_NE(child.Out().find("[  PASSED  ] 1 test"), std::string::npos) << child.Out();
}

}  // namespace zemo::test
