// resources-app.h: the one QApplication of the widget tests: offscreen
// unless the caller chose a platform, Fusion, DejaVu Sans at 13 pixels.
#pragma once

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QStyleFactory>
#include <string>

#include <gtest/gtest.h>

namespace zemo::test {

inline QApplication* TavResourcesTestApp() {
  if (auto* pApp = qobject_cast<QApplication*>(QCoreApplication::instance())) return pApp;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int s_argc = 1;
  static char s_arg0[] = "zemo_ui_qt_tests";
  static char* s_argv[] = {s_arg0, nullptr};
  auto* pApp = new QApplication(s_argc, s_argv);  // lives until the process ends
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  QApplication::setFont(font);
  return pApp;
}

// Saves `image` under the test's name in the build folder when the test
// has failed, so the pixels can be looked at.
inline void SaveIfFailed(const QImage& image, const char* pszWhat) {
  if (!::testing::Test::HasFailure()) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string sName =
      std::string(info->test_suite_name()) + "." + info->name() + "." + pszWhat + ".png";
  image.save(QString::fromStdString(sName));
}

}  // namespace zemo::test
