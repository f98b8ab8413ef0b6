// qt-test-app.h: the one QApplication of a test program that shows or
// draws widgets: the offscreen platform unless the environment names
// another (the Xvfb runs set xcb), the Fusion style, DejaVu Sans at 12
// pixels; made on first use and shared by every test unit.
#pragma once

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace zemo::test {

inline QApplication& TestApp() {
  static int argc = 1;
  static char arg0[] = "zemo-test";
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
