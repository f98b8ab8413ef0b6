// accountui-test-support.h: what the account dialogs' tests share: the
// test application, elements of a markup dialog by id, answering a modal
// window from inside its loop, and screenshots (ZEMO_SAVE_SHOTS=1 saves
// each as <name>.png in the build folder; a failed check saves it too).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "backends/local/local-fs-registry.h"
#include "backends/webdav/dav-registry.h"
#include "backends/zip/zip-fs-registry.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"
#include "ui/markup/ttables-html-dialog.h"
#include "ui/qt/tav-ui-main-queue.h"
#include "ui/qt/tests/qt-test-support.h"

namespace zemo::accountui_test {

using zemo::test::CheckShot;

// The test application with the GUI thread's task queues running.
inline QApplication& AppWithQueues() {
  QApplication& app = zemo::test::TestApp();
  TavUIInstallMainQueueTimer();
  return app;
}

// The file-system registry with the local kinds, WebDAV and the zip
// adapter, once per test program.
inline void InitFsRegistry() {
  static zemo::test::CTempDir profile;
  static bool bDone = [] {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    const bool b = QzLocalFileSysInit(profile.Path().c_str(), nullptr, kQzDavFileSysMakers,
                                      kQzDavFileSysMakerCount, err, sErr) &&
                   QzZipFileSysInit(err, sErr);
    EXPECT_TRUE(b) << sErr.GetRawString();
    return b;
  }();
  (void)bDone;
}

inline CTavUIElementBase* El(CTavUINewHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementBase*>(dlg.GetElementToUpdateById(pszId));
  EXPECT_NE(p, nullptr) << pszId;
  return p;
}

inline bool IsShown(CTavUINewHtmlDialog& dlg, const char* pszId) {
  CTavUIElementBase* p = El(dlg, pszId);
  return p != nullptr && p->IsVisible();
}

// The number of lines the shown label of `sText` in `pWindow` needs at its
// width (one when the whole text fits), or
// 0 when no label shows it.
inline int LinesOfLabel(QWidget* pWindow, const QString& sText) {
  for (QLabel* p : pWindow->findChildren<QLabel*>()) {
    if (p->text() != sText || !p->isVisible()) continue;
    const int nText = p->fontMetrics().horizontalAdvance(sText);
    const int nWidth = p->contentsRect().width();
    return nWidth <= 0 ? 0 : nText <= nWidth ? 1 : nText / nWidth + 1;
  }
  ADD_FAILURE() << "no label " << sText.toStdString();
  return 0;
}

using zemo::test::WhenModal;

// Clicks the child button of that object name.
inline void ClickChild(QWidget* pParent, const char* pszName) {
  auto* pButton = pParent->findChild<QAbstractButton*>(QString::fromLatin1(pszName));
  ASSERT_NE(pButton, nullptr) << pszName;
  pButton->click();
}

}  // namespace zemo::accountui_test
