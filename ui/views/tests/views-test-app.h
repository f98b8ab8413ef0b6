// views-test-app.h: the one offscreen application the tests that measure
// or draw need (Fusion style, DejaVu Sans at 12 pixels), made on first
// use and shared by every test unit.
#pragma once

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace zemo::test {

inline QApplication& ViewsTestApp() {
  static int argc = 1;
  static char arg0[] = "zemo_ui_views_tests";
  static char* argv[] = {arg0, nullptr};
  static QApplication* pApp = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* p = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    return p;
  }();
  return *pApp;
}

}  // namespace zemo::test
