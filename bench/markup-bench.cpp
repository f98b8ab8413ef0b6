// markup-bench.cpp: building a dialog of 200 widgets from markup
// (`CTavUIHtmlDialog::LoadFromHtml`, then its widgets made) beside Qt's
// `QUiLoader::load` of the same dialog as a Designer .ui file. Rows of a
// label, a text field, a number field and a check box, 50 rows.
//
// Both sides build the dialog unshown under the Fusion style, lay it out
// (the markup side's content view sizes and places its tree; the loaded
// form gets `adjustSize` and an activated layout) and destroy it within
// the iteration. The .ui form's number field is a `QSpinBox` (Designer
// has no plain number field); the markup's is a text field taking digits.
// The counter "widgets" is the number of QWidgets each side made.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QLayout>
#include <QUiLoader>
#include <QWidget>

#include "ui/markup/tav-ui-html-dialog.h"

namespace {

constexpr int kRows = 50;  // four widgets a row

QApplication& MarkupApp() {
  static int argc = 1;
  static char name[] = "zemo_bench";
  static char* argv[] = {name, nullptr};
  if (auto* pApp = qobject_cast<QApplication*>(QCoreApplication::instance())) return *pApp;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));  // both sides, as the GUI tests run
  return app;
}

TAV::CStringT<char> Markup() {
  TAV::CStringT<char> s = "<html><head><title>Form</title></head><body><table gaps=\"4\">";
  for (int i = 0; i < kRows; ++i) {
    TAV::CStringT<char> row;
    row.Format("<tr><td>Field %d</td><td><input type=\"text\" id=\"t%d\"></td>"
               "<td><input type=\"number\" max=\"99\" id=\"n%d\"></td>"
               "<td><input type=\"checkbox\" id=\"c%d\">On</td></tr>",
               i, i, i, i);
    s += row;
  }
  s += "</table></body></html>";
  return s;
}

QByteArray UiFile() {
  QByteArray s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>Form</class>"
      "<widget class=\"QWidget\" name=\"Form\"><property name=\"windowTitle\"><string>Form</string>"
      "</property><layout class=\"QGridLayout\" name=\"grid\">"
      "<property name=\"spacing\"><number>4</number></property>";
  for (int i = 0; i < kRows; ++i) {
    s += QStringLiteral(
             "<item row=\"%1\" column=\"0\"><widget class=\"QLabel\" name=\"l%1\"><property "
             "name=\"text\"><string>Field %1</string></property></widget></item>"
             "<item row=\"%1\" column=\"1\"><widget class=\"QLineEdit\" name=\"t%1\"/></item>"
             "<item row=\"%1\" column=\"2\"><widget class=\"QSpinBox\" name=\"n%1\"><property "
             "name=\"maximum\"><number>99</number></property></widget></item>"
             "<item row=\"%1\" column=\"3\"><widget class=\"QCheckBox\" name=\"c%1\"><property "
             "name=\"text\"><string>On</string></property></widget></item>")
             .arg(i)
             .toUtf8();
  }
  s += "</layout></widget><resources/><connections/></ui>";
  return s;
}

// What the markup side's content view does before it is shown: the size
// from the layout's preferred size and every widget placed.
void LayOut(QWidget* pTop) {
  pTop->adjustSize();
  if (QLayout* pLayout = pTop->layout()) pLayout->activate();
}

// Widgets in a built dialog, the top one included.
double WidgetCount(QWidget* pTop) {
  return pTop ? 1.0 + static_cast<double>(pTop->findChildren<QWidget*>().size()) : 0.0;
}

void MarkupLoad200_tav(benchmark::State& state) {
  MarkupApp();
  const TAV::CStringT<char> sMarkup = Markup();
  {
    CTavUIHtmlDialog dialog;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    if (dialog.LoadFromHtml(sMarkup, err, sErr)) {
      state.counters["widgets"] = WidgetCount(dialog.CreateContentView());
    }
  }
  for (auto _ : state) {
    CTavUIHtmlDialog dialog;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    if (!dialog.LoadFromHtml(sMarkup, err, sErr)) {
      state.SkipWithError(sErr.GetRawString());
      break;
    }
    benchmark::DoNotOptimize(dialog.CreateContentView());
  }
}

void MarkupLoad200_std(benchmark::State& state) {
  MarkupApp();
  const QByteArray ui = UiFile();
  QUiLoader loader;
  {
    QBuffer buffer;
    buffer.setData(ui);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<QWidget> pWidget(loader.load(&buffer));
    state.counters["widgets"] = WidgetCount(pWidget.get());
  }
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(ui);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<QWidget> pWidget(loader.load(&buffer));
    if (!pWidget) {
      state.SkipWithError("QUiLoader failed");
      break;
    }
    LayOut(pWidget.get());
    benchmark::DoNotOptimize(pWidget.get());
  }
}

}  // namespace

BENCHMARK(MarkupLoad200_tav)->Name("MarkupLoad200/tav")->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkupLoad200_std)->Name("MarkupLoad200/std")->Unit(benchmark::kMicrosecond);
