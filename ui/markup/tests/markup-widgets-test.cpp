// Markup documents loaded into live widgets (offscreen, Fusion): the widget
// each tag gets, the data children give their parents, attributes passed to
// widgets, nesting errors, companions, elements without a widget, the
// id-based calls on the wrong kind, rows taken out of table sections, and
// a screenshot of a loaded body.
#include <QPalette>

#include "portable/streams/tav-stream.h"
#include "testsupport/assert-capture.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-html-pane.h"
#include "ui/qt/tav-ui-password-edit.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using S = EnTavUIStyleId;

// A document that records the markup events it sees and keeps the ones
// named in `sTake`.
class CRecordingDocument : public CTavUIHtmlDocument {
 public:
  std::vector<std::pair<std::string, int>> events;
  CStr sTake;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override {
    events.emplace_back(sId.GetRawString(), pEvent->m_nEventCode);
    if (sId == sTake) bPassOn = false;
  }
};

// One loaded document with its loader.
struct Loaded {
  CRecordingDocument doc;
  CTavUIHtmlParser parser;
  CTavUIStyleSheet sheet;
  CStr sErr;
  bool bOk = false;

  explicit Loaded(const char* pszMarkup) {
    zemo::test::TestApp();
    CStr sText(pszMarkup);
    TAV::CTavAutoPtr<TavStream> pStream;
    TavOpenStrRead(sText, pStream);
    TavHtmlTextRange range;
    TavTermErr err;
    bOk =
        parser.ParseHTML(*pStream, &doc, range, err, sErr) && parser.ApplyStyle(doc, &sheet, sErr);
  }
  CTavUIElementBase* W(const char* pszId) { return doc.GetWidget(pszId); }
  CTavUIDomElement* E(const char* pszId) { return doc.GetElementById(pszId); }
};

int IntProp(ITavUIElement* p, int nId) { return p->GetStyleProp(nId)->GetInt(); }

// The children a pane holds (-1 for a widget that is no pane).
int Count(CTavUIElementBase* p) {
  auto* pContainer = dynamic_cast<CTavUIContainer*>(p);
  return pContainer != nullptr ? pContainer->GetCount() : -1;
}
ITavUIElement* Item(CTavUIElementBase* p, int i) {
  return dynamic_cast<CTavUIContainer*>(p)->GetItem(i);
}

CStr Wrap(const char* pszBody) {
  return CStr("<html><head><title>T</title></head><body>") + pszBody + "</body></html>";
}

}  // namespace

// Each tag gets the widget of its kind; captions, options and texts reach
// their widgets; a marker without id gets the fixed control id.
TEST(MarkupWidgets, TagsGetTheirWidgetsAndChildData) {
  Loaded l(
      Wrap("<div id='d'>Hello\tthere</div>"
           "<input id='t'><input id='pw' type='password'><input id='n' type='number' max='999'>"
           "<input id='c' type='checkbox'><label for='c'>Remember</label>"
           "<input id='r' type='radio' name='g'>"
           "<select id='s'><option>one</option><option>two</option></select>"
           "<button id='b' default='false'>Go</button>"
           "<progress id='p' max='50' value='5'></progress><hr>"
           "<fieldset id='f'><legend>Group</legend></fieldset>"
           "<dialogmark value='m'><picture id='pic'></picture>")
          .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  EXPECT_EQ(l.doc.GetTitle(), CStr("T"));
  EXPECT_NE(dynamic_cast<CTavUIHtmlPane*>(l.W("d")), nullptr);
  auto* pText = dynamic_cast<CTavUIStatic*>(l.E("d")->GetFirstChild()->GetWidget());
  ASSERT_NE(pText, nullptr);
  EXPECT_EQ(l.E("d")->GetFirstChild()->GetText(), CStr("Hello there"));
  auto* pEdit = dynamic_cast<CTavUIPasswordEdit*>(l.W("t"));
  ASSERT_NE(pEdit, nullptr);
  EXPECT_FALSE(IntProp(pEdit, S::Protected));
  EXPECT_TRUE(IntProp(l.W("pw"), S::Protected));
  EXPECT_TRUE(IntProp(l.W("n"), S::Number));
  auto* pCheck = dynamic_cast<CTavUICheckBox*>(l.W("c"));
  ASSERT_NE(pCheck, nullptr);
  EXPECT_EQ(pCheck->GetTextA(), CStr("Remember"));
  EXPECT_TRUE(IntProp(pCheck, S::Focusable));
  EXPECT_NE(dynamic_cast<CTavUIRadioButton*>(l.W("r")), nullptr);
  auto* pSelect = dynamic_cast<CTavUISelect*>(l.W("s"));
  ASSERT_NE(pSelect, nullptr);
  EXPECT_EQ(pSelect->GetItemCount(), 2);
  auto* pButton = dynamic_cast<CTavUIButton*>(l.W("b"));
  ASSERT_NE(pButton, nullptr);
  EXPECT_EQ(pButton->GetTextA(), CStr("Go"));
  EXPECT_TRUE(IntProp(pButton, S::Default));  // any value makes it the default
  EXPECT_NE(dynamic_cast<CTavUIProgressBar*>(l.W("p")), nullptr);
  EXPECT_EQ(IntProp(l.W("p"), S::MinHeight), 20);
  EXPECT_NE(dynamic_cast<CTavUIPicture*>(l.W("pic")), nullptr);
  // The marker: hidden, control id 13749.
  CTavUIDomElement::CList marks;
  l.doc.GetElementsByTag(htDialogMark, marks);
  ASSERT_EQ(marks.GetCount(), 1u);
  EXPECT_EQ(marks.GetHead()->GetWidget()->GetID(), 13749);
  // The body took every placed widget.
  auto* pBody = dynamic_cast<CTavUIHtmlPane*>(l.doc.GetBodyElement());
  ASSERT_NE(pBody, nullptr);
  EXPECT_GT(Count(pBody), 10);
  EXPECT_EQ(l.E("pw")->GetParent()->GetAttribute(haOnLoad), CStr("OnLoad"));
}

// Nesting and attribute errors end the load with their message.
TEST(MarkupWidgets, LoadFailures) {
  const struct {
    const char* pszBody;
    const char* pszErr;  // contained in the error text
  } cases[] = {
      {"<input type='Text'>", "unsupported input type 'Text'"},
      {"<label for='x'>a</label>", "<label> for attribute: no element with id 'x'"},
      {"<label>a</label>", "<label> for attribute not set"},
      {"<div id='x'></div><label for='x'>a</label>", "refers to non-input element <div>"},
      {"<option>a</option>", "<option> outside of <select>"},
      {"<legend>a</legend>", "<legend> outside of <fieldset>"},
      {"<div gaps='-1'></div>", "bad gaps: -1"},
      {"<table><tr><td colspan='0'></td></tr></table>", "bad colspan '0'"},
      {"<div align='middle'></div>", "bad align 'middle'"},
      {"<div cellheight='Flexy'></div>", "bad cellheight 'Flexy'"},
      {"<table><div></div></table>", "<div> not allowed under <table>"},
      {"<table><tbody><td></td></tbody></table>", "<td> not allowed under <tbody>"},
      {"<picture><img id='i' src=''></picture>", "id attribute not allowed"},
      {"<img width='wide'>", "bad <img> width 'wide'"},
      {"<div style='colour: red'></div>", "<div> style: "},
      {"<input size='x'>", "<input> size attribute: "},
      {"<input type='number' max='y'>", "<input> min/max attribute: max: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszBody);
    Loaded l(Wrap(c.pszBody).GetRawString());
    EXPECT_FALSE(l.bOk);
    EXPECT_NE(l.sErr.Find(c.pszErr), -1) << l.sErr.GetRawString();
  }
}

// Gaps, padding, cell sizes and alignment as the widget reads them.
TEST(MarkupWidgets, ContainerAndCellAttributes) {
  Loaded l(Wrap("<div id='a' gaps='5' rowgap='2' cellpadding='3px' cellheight='flexy' "
                "align='right' valign='middle' cellwidth='40'></div>"
                "<div id='b' gaps='' cellheight='12'></div>"
                "<table><tr><td id='c' colspan='2' align='left' valign='bottom' "
                "cellwidth='flexy'></td></tr></table>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIElementBase* a = l.W("a");
  EXPECT_EQ(IntProp(a, S::RowGap), 2);
  EXPECT_EQ(IntProp(a, S::ColumnGap), 5);
  EXPECT_EQ(IntProp(a, S::CellPaddingLeft), 3);
  EXPECT_EQ(IntProp(a, S::CellPaddingBottom), 3);
  EXPECT_EQ(IntProp(a, S::CellHeightLengthMode), 2);
  EXPECT_EQ(IntProp(a, S::HtmlItemAlignHorizontal), 2);
  EXPECT_EQ(IntProp(a, S::HtmlItemAlignVertical), 0);
  EXPECT_EQ(IntProp(a, S::HtmlItemWidthMode), 0);
  EXPECT_EQ(IntProp(a, S::CellWidthLengthValue), 40);
  CTavUIElementBase* b = l.W("b");
  EXPECT_EQ(IntProp(b, S::RowGap), 0);
  EXPECT_EQ(IntProp(b, S::CellHeightLengthMode), 0);
  EXPECT_EQ(IntProp(b, S::CellHeightLengthValue), 12);
  CTavUIElementBase* c = l.W("c");
  EXPECT_EQ(IntProp(c, S::CellColSpan), 2);
  EXPECT_EQ(IntProp(c, S::CellHorizontalAlign), 1);
  EXPECT_FALSE(IntProp(c, S::CellHorizontalFill));
  EXPECT_EQ(IntProp(c, S::CellVerticalAlign), 2);
  EXPECT_EQ(IntProp(c, S::CellWidthLengthMode), 2);
}

// Style, class and cursor attributes of an element without a widget are
// kept in the tree and reach no widget; the load goes on.
TEST(MarkupWidgets, ElementsWithoutWidgetSkipTheirWidgetAttributes) {
  Loaded l(Wrap("<table><tr id='row' style='color: red' class='x y' cursor='pointer' "
                "onclick='OnRow' onmouseevent='OnRowMouse'>"
                "<td id='cell'>a</td></tr></table>"
                "<picture id='pic'><img style='color: red' class='z' cursor='pointer' "
                "width='10' height='10' src=''></picture>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  EXPECT_EQ(l.W("row"), nullptr);
  EXPECT_NE(l.W("cell"), nullptr);
  l.E("row")->SetClass("y w");
  EXPECT_EQ(l.E("row")->GetAttribute(haClass), CStr("y w"));
  EXPECT_EQ(IntProp(l.W("pic"), S::MinWidth), 10);
}

// Progress and image calls on another kind change nothing.
TEST(MarkupWidgets, IdCallsOnTheWrongKindChangeNothing) {
  Loaded l(Wrap("<div id='d'></div><progress id='p' max='10'></progress>").GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIElementBase* pDiv = l.W("d");
  zemo::test::CAssertCapture capture;
  l.doc.SetProgressRange("d", 5);
  l.doc.SetProgressValue("d", 3);
  l.doc.SetImageName("d", "logo.png");
  // One soft assertion each (level 0), and the pane is untouched.
  EXPECT_EQ(capture.Levels(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(l.W("d"), pDiv);
  EXPECT_EQ(Count(pDiv), 0);
  capture.Clear();
  l.doc.SetProgressRange("p", 100);
  l.doc.SetProgressValue("p", 40);
  l.doc.SetProgressValue("missing", 1);
  EXPECT_EQ(l.W("missing"), nullptr);
}

// A stepped number input gets its generated id and an arrow pane after
// it; a summary gets its marker first, or last with iconpos right; the
// details element's own open and onload are replaced.
TEST(MarkupWidgets, CompanionElements) {
  Loaded l(Wrap("<div id='box'><input type='number' step='1' min='0' max='9'>"
                "<input type='number' step='1'></div>"
                "<details id='d1' open='1' onload='Mine'><summary id='s1'>One</summary></details>"
                "<details iconpos='RIGHT'><summary id='s2'>Two</summary></details>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  ASSERT_NE(l.E("_NumericInput0"), nullptr);
  ASSERT_NE(l.E("_NumericInput1"), nullptr);
  CTavUIDomElement* pBox = l.E("box");
  // Each input's arrow div is appended to the parent as the input closes.
  ASSERT_EQ(pBox->GetNumberOfChildren(), 4);
  CTavUIDomElement* pArrows = pBox->GetChildAtIndex(1);
  EXPECT_EQ(pArrows->GetTag(), htDiv);
  ASSERT_EQ(pArrows->GetNumberOfChildren(), 2);
  EXPECT_EQ(pArrows->GetFirstChild()->GetAttribute(haFor), CStr("_NumericInput0"));
  EXPECT_EQ(pArrows->GetFirstChild()->GetAttribute(haOnMouseEvent), CStr("_UpChevronMouse"));
  EXPECT_TRUE(pArrows->GetFirstChild()->GetAttribute(haSrc).IsEmpty());
  EXPECT_EQ(l.E("d1")->GetAttribute(haOpen), CStr("0"));
  EXPECT_EQ(l.E("d1")->GetAttribute(haOnLoad), CStr("_DetailsOnLoad"));
  EXPECT_EQ(l.E("s1")->GetFirstChild()->GetAttribute(haClass),
            CStr("tav-html-details-marker-closed"));
  EXPECT_EQ(l.E("s2")->GetLastChild()->GetAttribute(haOnMouseEvent), CStr("_DetailsMarkerMouse"));
  // Enabling the input reaches its arrows.
  l.E("_NumericInput0")->PassStateToCompanion(true, false, false, true);
  EXPECT_FALSE(pArrows->GetWidget()->IsEnabled());
}

// Cells of another platform are parsed but not placed; "mac" cells are.
TEST(MarkupWidgets, PlatformCells) {
  Loaded l(Wrap("<table id='t'><tr><td id='a' platform='windows'>w</td>"
                "<td id='b' platform='MAC'>m</td><td id='c'>c</td></tr></table>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  EXPECT_NE(l.W("a"), nullptr);
  EXPECT_EQ(Count(l.W("t")), 2);
}

// Taking a row out of a head, body or foot removes its cell widgets from
// the section's pane before the row goes.
TEST(MarkupWidgets, RemovingRowsDetachesTheirCells) {
  for (const char* pszSection : {"thead", "tbody", "tfoot"}) {
    SCOPED_TRACE(pszSection);
    CStr sBody;
    sBody.Format(
        "<table><%s id='sec'><tr id='r1'><td id='x'>1</td><td>2</td></tr>"
        "<tr id='r2'><td>3</td></tr></%s></table>",
        pszSection, pszSection);
    Loaded l(Wrap(sBody.GetRawString()).GetRawString());
    ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
    CTavUIElementBase* pPane = l.W("sec");
    ASSERT_EQ(Count(pPane), 3);
    CStr sErr;
    ASSERT_TRUE(CTavUIDomElementContainerGUI(*l.E("sec")).RemoveContainedElement(l.E("r1"), sErr))
        << sErr.GetRawString();
    EXPECT_EQ(Count(pPane), 1);
    EXPECT_EQ(l.E("x"), nullptr);
    EXPECT_EQ(l.E("r1"), nullptr);
  }
}

// Class changes add and remove only what differs.
TEST(MarkupWidgets, SetClassKeepsTheClassesThatStay) {
  Loaded l(Wrap("<div id='d' class='b c'></div>").GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  l.E("d")->SetClass("a b");
  EXPECT_EQ(l.E("d")->GetAttribute(haClass), CStr("a b"));
  TAV::CTavList<CStr> names;
  CTavUIHtmlParser::ParseClass("a  b a", names);
  EXPECT_EQ(names.GetCount(), 2u);
}

TEST(MarkupWidgets, AttributeReaders) {
  const struct {
    const char* psz;
    bool bPixels;
    int nPixels;
    bool bInt;
  } cases[] = {{"12px", true, 12, false},      {"12PX", true, 12, false}, {" 12 ", true, 12, true},
               {"", true, 0, false},           {"px", false, 0, false},   {"-1", false, 0, false},
               {"4294967296", false, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.psz);
    int n = -5;
    EXPECT_EQ(CTavUIHtmlParser::ParsePixels(c.psz, n), c.bPixels);
    if (c.bPixels) {
      EXPECT_EQ(n, c.nPixels);
    }
    EXPECT_EQ(CTavUIHtmlParser::ParseInt(c.psz, n), c.bInt);
  }
}

// A dark palette makes the loader's scheme dark: the dark source of a
// picture wins over the image that follows.
TEST(MarkupWidgets, DarkPaletteSelectsDarkSources) {
  zemo::test::TestApp();
  const QPalette old = QApplication::palette();
  QPalette dark = old;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  const char* pszBody =
      "<picture id='pic'><source media='(prefers-color-scheme: dark)' srcset='const://?name=d'>"
      "<img src='const://?name=l' width='8' height='8'></picture>";
  CStr sMarkup = CStr(
                     "<html><head><const name='d'><svg xmlns='http://www.w3.org/2000/svg' "
                     "viewBox='0 0 8 8'><rect width='8' height='8' fill='#ffffff'/></svg></const>"
                     "<const name='l'><svg/></const></head><body>") +
                 pszBody + "</body></html>";
  {
    Loaded l(sMarkup.GetRawString());
    EXPECT_EQ(l.parser.GetColorScheme(), CStr("dark"));
    ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
    EXPECT_TRUE(l.doc.HasConst("d"));
    EXPECT_EQ(IntProp(l.W("pic"), S::MinWidth), 8);
  }
  QApplication::setPalette(old);
  Loaded light(sMarkup.GetRawString());
  EXPECT_EQ(light.parser.GetColorScheme(), CStr("light"));
}

// On screen: a red block and a green block side by side in the body.
TEST(MarkupWidgets, LoadedBodyOnScreen) {
  auto pWindow = zemo::test::MakeWindow(200, 100);
  Loaded l(Wrap("<span id='r' style='background-color: #ff0000; min-width: 40px; "
                "min-height: 30px; preferred-width: 40px; preferred-height: 30px'></span>"
                "<span id='g' style='background-color: #00ff00; min-width: 50px; "
                "min-height: 30px; preferred-width: 50px; preferred-height: 30px'></span>"
                "<dialogmark id='12' value='hidden'>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIElementBase* pBody = l.doc.GetBodyElement();
  ASSERT_NE(pBody, nullptr);
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  pBody->UpdateLayout(TavRect(0, 0, 200, 100), true);
  zemo::test::Settle();
  QImage shot = pWindow->grab().toImage();
  const QRect r = TavNativeInterface(l.W("r"))->BackgroundView()->geometry();
  const QRect g = TavNativeInterface(l.W("g"))->BackgroundView()->geometry();
  const bool bOk = shot.pixelColor(r.center()) == QColor(255, 0, 0) &&
                   shot.pixelColor(g.center()) == QColor(0, 255, 0) && g.left() >= r.right();
  zemo::test::CheckShot(shot, "markup-body", bOk);
  // The marker is there for the dialog code only: styled hidden, id 12.
  CTavUIDomElement::CList marks;
  l.doc.GetElementsByTag(htDialogMark, marks);
  ASSERT_EQ(marks.GetCount(), 1u);
  EXPECT_EQ(marks.GetHead()->GetWidget()->GetID(), 12);
  EXPECT_FALSE(marks.GetHead()->GetWidget()->IsVisible());
  EXPECT_TRUE(bOk) << "red at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                   << " green at " << g.x() << "," << g.y() << " colour "
                   << shot.pixelColor(r.center()).name().toStdString();
  pBody->Uninitialize(true);
}

// The id-based calls read and change widgets, not the tree.
TEST(MarkupDocument, IdBasedTextsItemsAndImages) {
  Loaded l(
      "<html><head><const name='c'>first</const><const name='c'><svg "
      "xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'/></const></head><body>"
      "<table><tr id='row'><td>a</td><td></td><td>b</td></tr></table>"
      "<div id='empty'></div><textarea id='ta'>x</textarea><input id='in'>"
      "<select id='s'><option>one</option></select>"
      "<div id='imgs'><img src='const://?name=c' width='4' height='4'>"
      "<img src='const://?name=c'></div>"
      "<picture id='pic'></picture><span id='sp' cursor='pointer'>s</span></body></html>");
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  EXPECT_EQ(l.doc.GetText("row"), CStr("ab"));
  EXPECT_EQ(l.doc.GetText("empty"), CStr(""));
  // An empty container gets one text element; a second call reuses it.
  l.doc.SetText("empty", "one");
  EXPECT_EQ(l.E("empty")->GetNumberOfChildren(), 1);
  l.doc.SetText("empty", "two");
  EXPECT_EQ(l.E("empty")->GetNumberOfChildren(), 1);
  EXPECT_EQ(l.doc.GetText("empty"), CStr("two"));
  CStr sHtml;
  l.E("empty")->GetFirstChild()->GetHTML(sHtml);
  EXPECT_EQ(sHtml, CStr("one"));  // the tree keeps the first text
  // The text area: appended lines end in CR LF.
  l.doc.AppendLine("ta", "y");
  EXPECT_EQ(l.doc.GetText("ta"), CStr("xy\r\n"));
  l.doc.SetText("in", "typed");
  EXPECT_EQ(l.doc.GetText("in"), CStr("typed"));
  // Items: a select only; another kind answers -1.
  EXPECT_EQ(l.doc.GetItemCount("s"), 1);
  l.doc.AddItem("s", "two");
  l.doc.SetSelectedItem("s", 1);
  EXPECT_EQ(l.doc.GetItemCount("s"), 2);
  l.doc.RemoveItem("s", 0);
  EXPECT_EQ(l.doc.GetItemCount("s"), 1);
  EXPECT_EQ(l.doc.GetItemCount("in"), -1);
  EXPECT_EQ(l.doc.GetIndexOfSelectedItem("in"), -1);
  EXPECT_EQ(l.doc.GetImageSource("imgs"), CStr("const://?name=c, const://?name=c"));
  EXPECT_EQ(l.doc.GetImageSource("empty"), CStr(""));
  // The later const block of a name wins.
  EXPECT_NE(l.doc.GetConstContent("c").Find("svg"), -1);
  // A picture without a styled minimum size keeps its image.
  auto* pPicture = dynamic_cast<CTavUIPicture*>(l.W("pic"));
  ASSERT_NE(pPicture, nullptr);
  l.doc.SetImageName("pic", "c");
  EXPECT_EQ(pPicture->GetImage(), nullptr);
  l.doc.SetHtmlProperty("pic", "min-width", "4px");
  l.doc.SetHtmlProperty("pic", "min-height", "4px");
  l.doc.SetImageName("pic", "c");
  EXPECT_NE(pPicture->GetImage(), nullptr);
  EXPECT_TRUE(l.E("pic")->GetAttribute(haStyle).IsEmpty());
  // Cursor by name in any case writes the attribute.
  l.doc.SetHtmlProperty("sp", "CURSOR", "default");
  EXPECT_EQ(l.E("sp")->GetAttribute(haCursor), CStr("default"));
  l.doc.SetEnabled("sp", false);
  EXPECT_FALSE(l.W("sp")->IsEnabled());
  // A const block without a name is refused.
  CStr sErr;
  CTavUIDomElement* pConst = CTavUIHtmlDocument::CreateElement(htConst);
  l.doc.AppendChildElement(pConst);
  EXPECT_FALSE(pConst->RegisterInDocument(sErr));
  EXPECT_EQ(sErr, CStr("<const> should have a name"));
}

namespace {
bool Press(CTavUIElementBase* pWidget, bool bDown = true, int nMouseCode = 4) {
  CTavUIEvent event(4, false, nMouseCode, 1, bDown);
  return pWidget->FireEvent(&event);
}
}  // namespace

// A click on a real button reaches the document's handler with its id; a
// changed attribute sends the new id; an emptied one sends nothing.
TEST(MarkupEvents, ClickReachesTheDocument) {
  auto pWindow = zemo::test::MakeWindow(300, 100);
  Loaded l(Wrap("<button id='ok' onclick='OnOk'>OK</button>").GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  l.doc.sTake = "OnOk";
  CTavUIElementBase* pBody = l.doc.GetBodyElement();
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  pBody->UpdateLayout(TavRect(0, 0, 300, 100), true);
  zemo::test::Settle();
  // The body's own "OnLoad" came when its views were made.
  ASSERT_FALSE(l.doc.events.empty());
  EXPECT_EQ(l.doc.events.front().first, "OnLoad");
  l.doc.events.clear();
  QWidget* pButton = TavNativeInterface(l.W("ok"))->GetView();
  ASSERT_NE(pButton, nullptr);
  QTest::mouseClick(pButton, Qt::LeftButton);
  ASSERT_EQ(l.doc.events.size(), 1u);
  EXPECT_EQ(l.doc.events[0].first, "OnOk");
  EXPECT_EQ(l.doc.events[0].second, 1);
  l.E("ok")->SetAttribute(haOnClick, "OnOther");
  QTest::mouseClick(pButton, Qt::LeftButton);
  ASSERT_EQ(l.doc.events.size(), 2u);
  EXPECT_EQ(l.doc.events[1].first, "OnOther");
  l.E("ok")->SetAttribute(haOnClick, "");
  QTest::mouseClick(pButton, Qt::LeftButton);
  EXPECT_EQ(l.doc.events.size(), 2u);
  EXPECT_TRUE(l.E("ok")->HandleOnClickEvent() == false);
  pBody->Uninitialize(true);
}

// The arrows of a stepped number input: limits, empty text, a disabled
// input, pointer moves.
TEST(MarkupEvents, SpinArrows) {
  Loaded l(Wrap("<input id='n' type='number' step='1' min='2' max='5'>").GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIDomElement* pArrows = l.E("n")->GetParent()->GetChildAtIndex(1);
  ASSERT_NE(pArrows, nullptr);
  CTavUIElementBase* pUp = pArrows->GetChildAtIndex(0)->GetWidget();
  CTavUIElementBase* pDown = pArrows->GetChildAtIndex(1)->GetWidget();
  const struct {
    const char* pszLabel;
    const char* pszStart;
    bool bUp;
    int nExpected;
  } cases[] = {{"up at max", "5", true, 5},    {"up from empty", "", true, 2},
               {"up", "3", true, 4},           {"down below min", "0", false, 2},
               {"down at min", "2", false, 2}, {"down from text", "x", false, 2},
               {"down", "5", false, 4},        {"up above max", "9", true, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    l.doc.SetText("n", c.pszStart);
    EXPECT_TRUE(Press(c.bUp ? pUp : pDown));
    EXPECT_EQ(l.doc.GetNumericValue("n"), c.nExpected);
  }
  // A move changes nothing but is consumed; so is a press on a disabled
  // input.
  l.doc.SetText("n", "3");
  EXPECT_TRUE(Press(pUp, false, 2));
  EXPECT_EQ(l.doc.GetText("n"), CStr("3"));
  l.doc.SetEnabled("n", false);
  EXPECT_TRUE(Press(pUp));
  EXPECT_EQ(l.doc.GetText("n"), CStr("3"));
  EXPECT_TRUE(l.doc.events.empty());
}

// The marker of a details element toggles what follows the summary.
TEST(MarkupEvents, DetailsMarkerToggles) {
  auto pWindow = zemo::test::MakeWindow(300, 200);
  Loaded l(Wrap("<details id='d'><summary id='s'>More</summary><div id='c'>inside</div>"
                "</details>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIElementBase* pBody = l.doc.GetBodyElement();
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  zemo::test::Settle();
  // Closed from the start.
  EXPECT_FALSE(l.W("c")->IsVisible());
  CTavUIDomElement* pMarker = l.E("s")->GetFirstChild();
  EXPECT_TRUE(Press(pMarker->GetWidget(), true, 2));  // a move: nothing
  EXPECT_FALSE(l.W("c")->IsVisible());
  EXPECT_TRUE(Press(pMarker->GetWidget()));
  EXPECT_TRUE(l.W("c")->IsVisible());
  EXPECT_EQ(l.E("d")->GetAttribute(haOpen), CStr("1"));
  EXPECT_EQ(pMarker->GetAttribute(haClass), CStr("tav-html-details-marker-open"));
  EXPECT_TRUE(Press(pMarker->GetWidget()));
  EXPECT_FALSE(l.W("c")->IsVisible());
  EXPECT_EQ(l.E("d")->GetAttribute(haOpen), CStr("0"));
  EXPECT_EQ(pMarker->GetAttribute(haClass), CStr("tav-html-details-marker-closed"));
  pBody->Uninitialize(true);
}

// Checking one radio of a name unchecks the others of that name only.
TEST(MarkupEvents, RadioGroupsKeepOneOn) {
  Loaded l(Wrap("<input id='a' type='radio' name='g'><input id='b' type='radio' name='g'>"
                "<input id='c' type='radio' name='g'><input id='x' type='radio' name='h'>"
                "<input id='y' type='radio'>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  for (const char* psz : {"b", "c", "x", "y"}) l.doc.SetCheckBoxCheck(psz, true);
  l.doc.SetCheckBoxCheck("a", true);
  EXPECT_TRUE(l.E("a")->OnClick() == false);
  EXPECT_TRUE(l.doc.GetCheckBoxCheck("a"));
  EXPECT_FALSE(l.doc.GetCheckBoxCheck("b"));
  EXPECT_FALSE(l.doc.GetCheckBoxCheck("c"));
  EXPECT_TRUE(l.doc.GetCheckBoxCheck("x"));
  EXPECT_TRUE(l.doc.GetCheckBoxCheck("y"));
  // A click that leaves the radio off changes no other.
  l.doc.SetCheckBoxCheck("a", false);
  l.doc.SetCheckBoxCheck("b", true);
  l.E("a")->OnClick();
  EXPECT_TRUE(l.doc.GetCheckBoxCheck("b"));
}

// Keyboard listeners make the widget focusable and take arrows.
TEST(MarkupEvents, KeyboardAttributeMakesFocusable) {
  Loaded l(
      Wrap("<div id='k' onkeyboardevent='OnKey' style='focusable: false'></div>").GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  EXPECT_TRUE(IntProp(l.W("k"), S::Focusable));
  EXPECT_TRUE(IntProp(l.W("k"), S::WantArrows));
}

// Editing a loaded document: the tree, the ids and the panes follow.
TEST(MarkupEditing, FragmentsRowsRemovalAndReplacement) {
  Loaded l(Wrap("<div id='box'><span id='first'>a</span></div>"
                "<table id='t'><tr id='r0'><td>0</td></tr><tr id='r1'><td>1</td></tr></table>"
                "<table><tbody id='tb'><tr><td id='oldcell'>x</td><td>y</td></tr></tbody></table>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  auto* pBox = dynamic_cast<CTavUIHtmlPane*>(l.W("box"));
  ASSERT_NE(pBox, nullptr);
  // AddChild counts every child afterwards, texts included.
  EXPECT_EQ(l.doc.AddChild("box", "<span id='second'>b</span>tail"), 3);
  EXPECT_EQ(pBox->GetCount(), 3);
  EXPECT_EQ(l.doc.InsertBefore("box", "first", "<span id='zero'>z</span>"), 4);
  EXPECT_EQ(pBox->GetItem(0), static_cast<ITavUIElement*>(l.W("zero")));
  // An anchor of another parent appends.
  EXPECT_EQ(l.doc.InsertBefore("box", "r0", "<span id='end'>e</span>"), 5);
  EXPECT_EQ(l.E("box")->GetLastChild(), l.E("end"));
  EXPECT_EQ(l.doc.AddChild("first", "<b>no</b>"), 2);  // a span is a container
  EXPECT_EQ(l.doc.AddChild("missing", "<b>no</b>"), -1);
  EXPECT_EQ(l.doc.AddChild("box", "<input type='Bad'>"), -1);
  // Rows: index 0 inserts first, -1 and past the end append.
  CTavUIElementBase* pTable = l.W("t");
  EXPECT_EQ(l.doc.InsertRow("t", 0, "<tr id='rA'><td id='cA'>A</td></tr>"), 3);
  EXPECT_EQ(l.E("t")->GetFirstChild(), l.E("rA"));
  EXPECT_EQ(Item(pTable, 0), static_cast<ITavUIElement*>(l.W("cA")));
  EXPECT_EQ(l.doc.InsertRow("t", -1, "<tr id='rZ'><td>Z</td></tr>"), 4);
  EXPECT_EQ(l.doc.InsertRow("t", 4, "<tr><td>Y</td></tr>"), 5);
  EXPECT_EQ(Count(pTable), 5);
  EXPECT_EQ(l.doc.DeleteRow("t", 9), -1);
  EXPECT_EQ(l.doc.DeleteRow("t", 0), 4);
  EXPECT_EQ(l.E("cA"), nullptr);
  EXPECT_EQ(Count(pTable), 4);
  EXPECT_EQ(l.doc.DeleteRow("t", 3), 3);
  EXPECT_EQ(l.doc.GetText("r0"), CStr("0"));
  l.doc.RemoveElement("r1");
  EXPECT_EQ(l.E("r1"), nullptr);
  EXPECT_EQ(Count(pTable), 2);
  // Replacing content frees the old ids for the new markup.
  l.doc.ReplaceContent("box", "<span id='first'>new</span>");
  EXPECT_EQ(l.E("box")->GetNumberOfChildren(), 1);
  EXPECT_EQ(pBox->GetCount(), 1);
  EXPECT_EQ(l.E("zero"), nullptr);
  EXPECT_EQ(l.doc.GetText("first"), CStr("new"));
  EXPECT_EQ(l.doc.GetInnerHTML("box"), CStr("<span id=\"first\">new</span>"));
  EXPECT_EQ(l.doc.GetInnerHTML("first"), CStr("new"));
  // A table's content stays; a body section's old cells leave its pane.
  l.doc.ReplaceContent("t", "<tr><td>x</td></tr>");
  EXPECT_EQ(Count(pTable), 2);
  CTavUIElementBase* pBody = l.W("tb");
  ASSERT_EQ(Count(pBody), 2);
  l.doc.ReplaceContent("tb", "<tr><td id='oldcell'>n</td></tr>");
  EXPECT_EQ(Count(pBody), 1);
  EXPECT_EQ(Item(pBody, 0), static_cast<ITavUIElement*>(l.W("oldcell")));
}

namespace {
struct ChangeLog {
  std::vector<CTavUIDomChange> changes;
  void On(const CTavUIDomChange& c) { changes.push_back(c); }
};
}  // namespace

TEST(MarkupEditing, ChangeNoticesReachEveryListenerInOrder) {
  CTavUIHtmlDocument doc;
  ChangeLog log;
  using Impl = CTavReferenceCountingT<
      CTavDelegateImpl_NoRet1T<ITavReference, ChangeLog, const CTavUIDomChange&>,
      CTavDelegateImpl_NoRet1T<ITavReference, ChangeLog, const CTavUIDomChange&>>;
  CTavUIDomChange change;
  change.m_sId = "col";
  change.m_sProperty = "width";
  change.m_vOldValue = CTavUIVariant(40);
  change.m_vNewValue = CTavUIVariant(60);
  doc.NotifyDomChange(change);  // nobody listens
  for (int i = 0; i < 2; i++) {
    auto* p = new Impl;
    p->SetHandler(&log, &ChangeLog::On);
    doc.AddDomChangeListener(p);
  }
  doc.NotifyDomChange(change);
  ASSERT_EQ(log.changes.size(), 2u);
  EXPECT_EQ(log.changes[1].m_vNewValue.GetInt(), 60);
  doc.RemoveAllDomChangeListeners();
  doc.NotifyDomChange(change);
  EXPECT_EQ(log.changes.size(), 2u);
}

namespace {
bool Mouse(CTavUIElementBase* pWidget, int nMouseCode, int x, int y, bool bDown = false) {
  CTavUIEvent event(4, false, nMouseCode, 1, bDown);
  event.m_nX = x;
  event.m_nY = y;
  return pWidget->FireEvent(&event);
}
}  // namespace

// Dragging a full table's column delimiter resizes the column, never below
// its cells, and announces one change with the old and new width; a stored
// column the head no longer has ends the resize.
TEST(MarkupTables, DraggingADelimiterResizesTheColumn) {
  auto pWindow = zemo::test::MakeWindow(400, 200);
  Loaded l(Wrap("<table id='t' type='full-body-scroll' style='width: 300px; height: 150px'>"
                // Cells without children: no delimiter elements, so the
                // column borders themselves are the delimiters.
                "<thead id='h'><tr><th id='c0' style='min-width: 60px; min-height: 16px'></th>"
                "<th id='c1' style='min-width: 40px'></th></tr></thead>"
                "<tbody id='b'><tr><td>alpha</td><td>1</td></tr></tbody></table>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIDomElementTableGUI table(*l.E("t"));
  EXPECT_TRUE(table.IsBodyScrollFullTable());
  EXPECT_EQ(table.GetTableHead(), l.E("h"));
  EXPECT_EQ(table.GetTableBody(), l.E("b"));
  EXPECT_NE(l.E("h")->GetAttribute(haStyle).Find("width:flexy;min-width:0px"), -1);
  EXPECT_EQ(l.E("b")->GetAttribute(haType), CStr("scrollable"));
  std::vector<CTavUIDomChange> changes;
  struct Log {
    std::vector<CTavUIDomChange>* p;
    void On(const CTavUIDomChange& c) { p->push_back(c); }
  } log{&changes};
  using Impl =
      CTavReferenceCountingT<CTavDelegateImpl_NoRet1T<ITavReference, Log, const CTavUIDomChange&>,
                             CTavDelegateImpl_NoRet1T<ITavReference, Log, const CTavUIDomChange&>>;
  auto* pListener = new Impl;
  pListener->SetHandler(&log, &Log::On);
  l.doc.AddDomChangeListener(pListener);
  CTavUIElementBase* pBody = l.doc.GetBodyElement();
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  pBody->UpdateLayout(TavRect(0, 0, 400, 200), true);
  zemo::test::Settle();
  TAV::CTavArray<int> widths;
  ASSERT_TRUE(table.GetHeadColumnWidths(widths));
  ASSERT_EQ(widths.GetSize(), 2u);
  const int w0 = widths[0];
  ASSERT_GE(w0, 60);
  CTavUIElementBase* pHead = l.W("h");
  // A move over the first delimiter shows the resize cursor, no change.
  EXPECT_FALSE(Mouse(pHead, 2, w0 + 3, 5));
  EXPECT_EQ(l.E("h")->GetAttribute(haCursor), CStr("ew-resize"));
  // Drag: the resize starts, then the column's right border follows the
  // pointer.
  EXPECT_TRUE(Mouse(pHead, 5, w0 + 2, 5));
  EXPECT_TRUE(Mouse(pHead, 5, w0 + 22, 5));
  ASSERT_TRUE(table.GetHeadColumnWidths(widths));
  EXPECT_EQ(widths[0], w0 + 22);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].m_sId, CStr("c0"));
  EXPECT_EQ(changes[0].m_sProperty, CStr("width"));
  EXPECT_EQ(changes[0].m_vOldValue.GetInt(), w0);
  EXPECT_EQ(changes[0].m_vNewValue.GetInt(), w0 + 22);
  // Far to the left: no smaller than the cell's minimum width.
  EXPECT_TRUE(Mouse(pHead, 5, 1, 5));
  ASSERT_TRUE(table.GetHeadColumnWidths(widths));
  EXPECT_GE(widths[0], 60);
  EXPECT_LT(widths[0], w0 + 22);
  EXPECT_EQ(changes.size(), 2u);
  // The release ends the resize.
  EXPECT_FALSE(Mouse(pHead, 4, 1, 5, false));
  int nColumn = 0, nAnchor = 0;
  table.LoadColumnResizeState(nColumn, nAnchor);
  EXPECT_EQ(nColumn, -1);
  // A stored column beyond the head's columns ends the resize.
  table.StoreColumnResizeState(7, 10);
  EXPECT_FALSE(Mouse(pHead, 5, 500, 5));
  table.LoadColumnResizeState(nColumn, nAnchor);
  EXPECT_EQ(nColumn, -1);
  EXPECT_EQ(changes.size(), 2u);
  // Rows of a full table are its body's; inserted rows go there and line
  // up with the head.
  EXPECT_EQ(l.doc.GetRowCount("t"), 1);
  EXPECT_EQ(l.doc.InsertRow("t", -1, "<tr id='r2'><td>beta</td><td>2</td></tr>"), 2);
  EXPECT_EQ(l.doc.GetRowCount("t"), 2);
  TAV::CTavList<CStr> texts;
  l.doc.GetRowText("r2", texts);
  ASSERT_EQ(texts.GetCount(), 2u);
  EXPECT_EQ(texts.GetHead(), CStr("beta"));
  EXPECT_EQ(texts.GetTail(), CStr("2"));
  EXPECT_EQ(l.doc.DeleteRow("t", 0), 1);
  EXPECT_EQ(l.doc.DeleteRow("t", 5), -1);
  l.doc.RemoveAllDomChangeListeners();
  pBody->Uninitialize(true);
}

// Positions of rows and cells, and the child under a point.
TEST(MarkupTables, Geometry) {
  auto pWindow = zemo::test::MakeWindow(300, 200);
  Loaded l(Wrap("<table id='t'><tr id='r0'><td style='min-width: 50px; min-height: 20px'></td>"
                "<td style='min-width: 30px; min-height: 20px'></td></tr>"
                "<tr id='r1'><td style='min-width: 50px; min-height: 20px'></td></tr></table>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIElementBase* pBody = l.doc.GetBodyElement();
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  pBody->UpdateLayout(TavRect(0, 0, 300, 200), true);
  zemo::test::Settle();
  CTavUIDomElementGeometry geometry(*l.E("t"));
  const TavRect r0 = geometry.GetDescendantPosition(l.E("r0"));
  const TavRect r1 = geometry.GetDescendantPosition(l.E("r1"));
  EXPECT_GE(r0.Width(), 80);
  EXPECT_GE(r0.Height(), 20);
  EXPECT_GE(r1.Top(), r0.Bottom());
  EXPECT_EQ(l.doc.GetElementFromPoint("t", static_cast<int>(r1.Left()) + 1,
                                      static_cast<int>(r1.Top()) + 1),
            l.E("r1"));
  EXPECT_EQ(l.doc.GetElementFromPoint("t", 299, 199), nullptr);
  EXPECT_EQ(l.doc.GetRowCount("t"), 2);
  EXPECT_EQ(l.doc.GetRowCount("r0"), -1);
  pBody->Uninitialize(true);
}

// Style blocks: other platforms' blocks parse but do not apply; "mac" and
// unmarked blocks do; a later id rule wins; the dark block only in the dark
// scheme.
TEST(MarkupStyles, BlocksByPlatformAndScheme) {
  const char* pszMarkup =
      "<html><head>"
      "<style platform='windows'>#a { min-width: 11px; }</style>"
      "<style platform='MAC'>#b { min-width: 22px; }</style>"
      "<style>#c { min-width: 5px; } #c { min-width: 33px; }"
      "@media (prefers-color-scheme: dark) { #d { min-width: 44px; } }</style>"
      "</head><body><div id='a' style='min-width: 1px'></div><div id='b'></div>"
      "<div id='c' style='min-width: 2px'></div><div id='d'></div></body></html>";
  {
    Loaded l(pszMarkup);
    ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
    EXPECT_EQ(IntProp(l.W("a"), S::MinWidth), 1);
    EXPECT_EQ(IntProp(l.W("b"), S::MinWidth), 22);
    EXPECT_EQ(IntProp(l.W("c"), S::MinWidth), 33);
    EXPECT_NE(IntProp(l.W("d"), S::MinWidth), 44);
  }
  const QPalette old = QApplication::palette();
  QPalette dark = old;
  dark.setColor(QPalette::Window, QColor(20, 20, 20));
  dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
  QApplication::setPalette(dark);
  {
    Loaded l(pszMarkup);
    ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
    EXPECT_EQ(IntProp(l.W("d"), S::MinWidth), 44);
  }
  QApplication::setPalette(old);
  // A windows block must still parse.
  Loaded bad(
      "<html><head><style platform='windows'>#a { bogus-property: 1; }</style></head>"
      "<body></body></html>");
  EXPECT_FALSE(bad.bOk);
  EXPECT_EQ(bad.sErr.Find("CSS: "), 0) << bad.sErr.GetRawString();
}

namespace {
// What was set on the widget itself (a static text reads its style once
// when made, so its effective style shows own changes only once styled).
struct COwn : CTavUIElementBase {
  static int Prop(CTavUIElementBase* p, int nId) {
    const CTavUIStylePropertySet& own = (p->*(&COwn::GetOwnStyle))();
    for (__POSITION* pos = own.GetStartPosition(); pos != nullptr;) {
      const auto* pPair = own.GetNext(pos);
      if (pPair->m_key == nId) return pPair->m_value.GetInt();
    }
    return -1;
  }
};
}  // namespace

// Texts: white space folded, text ids localised, a flexible cell's text
// stretching unless the cell aligns its children.
TEST(MarkupStyles, TextsInCells) {
  Loaded l(Wrap("<table><tr><td id='f' cellwidth='flexy'>a\tb\nc %% IDS_NOT_THERE</td>"
                "<td id='g' cellwidth='flexy' style='text-align: center'>x</td></tr></table>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIDomElement* pText = l.E("f")->GetFirstChild();
  EXPECT_EQ(pText->GetText(), CStr("a b c % IDS_NOT_THERE"));
  EXPECT_EQ(COwn::Prop(pText->GetWidget(), S::CellWidthLengthMode), 2);
  EXPECT_EQ(COwn::Prop(pText->GetWidget(), S::HtmlItemWidthMode), 2);
  // "text-align" goes to the cell's children style as their alignment.
  CTavUIDomElement* pAligned = l.E("g")->GetFirstChild();
  EXPECT_EQ(COwn::Prop(pAligned->GetWidget(), S::HtmlItemWidthMode), -1);
}

// On screen: the picture shows the source of the scheme in force, and the
// four table modes each give their cells room, found back by id.
TEST(MarkupWidgets, PictureAndTableModesOnScreen) {
  auto pWindow = zemo::test::MakeWindow(400, 400);
  const char* pszMarkup =
      "<html><head><const name='red'><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'>"
      "<rect width='8' height='8' fill='#ff0000'/></svg></const>"
      "<const name='blue'><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'>"
      "<rect width='8' height='8' fill='#0000ff'/></svg></const></head><body>"
      "<picture id='pic'><source media='(prefers-color-scheme: dark)' srcset='const://?name=blue'>"
      "<img src='const://?name=red' width='24' height='24'></picture>"
      "<table id='plain'><tr><td id='p0' style='min-width: 30px; min-height: "
      "10px'></td></tr></table>"
      "<table id='scroll' type='scrollable' style='min-width: 60px; min-height: 30px'>"
      "<tr><td id='s0' style='min-width: 30px; min-height: 10px; background-color: "
      "#00ff00'></td></tr></table>"
      "<table id='full' type='full' style='min-height: 60px'><thead><tr><th id='f0' "
      "style='min-width: 30px; min-height: 10px'></th></tr></thead><tbody><tr><td id='f1' "
      "style='min-width: 30px; min-height: 10px; background-color: #0000ff'></td></tr></tbody>"
      "</table>"
      "<table id='bs' type='full-body-scroll' style='min-height: 60px'><thead><tr><th id='b0' "
      "style='min-width: 30px; min-height: 10px'></th></tr></thead><tbody><tr><td id='b1' "
      "style='min-width: 30px; min-height: 10px; background-color: #ff00ff'></td></tr></tbody>"
      "</table>"
      "</body></html>";
  Loaded l(pszMarkup);
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIElementBase* pBody = l.doc.GetBodyElement();
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  pBody->UpdateLayout(TavRect(0, 0, 400, 400), true);
  zemo::test::Settle();
  QImage shot = pWindow->grab().toImage();
  const QRect pic = TavNativeInterface(l.W("pic"))->BackgroundView()->geometry();
  bool bOk =
      pic.width() == 24 && pic.height() == 24 && shot.pixelColor(pic.center()) == QColor(255, 0, 0);
  for (const char* psz : {"plain", "scroll", "full", "bs"}) {
    const TavRect rc = l.W(psz)->GetPosition();
    SCOPED_TRACE(psz);
    EXPECT_GE(rc.Width(), 30);
    EXPECT_GE(rc.Height(), 10);
    bOk = bOk && rc.Width() >= 30;
  }
  for (const char* psz : {"p0", "s0", "f0", "f1", "b0", "b1"}) {
    SCOPED_TRACE(psz);
    EXPECT_GE(l.W(psz)->GetPosition().Width(), 30);
  }
  // Inside the scrolling panes: the coloured cells show, and the rest of
  // each pane has the window's colour (it was left unpainted, black).
  const auto At = [&](const char* pszId, int dx, int dy) {
    QWidget* pView = TavNativeInterface(l.W(pszId))->BackgroundView();
    return pView->mapTo(pWindow.get(), pView->rect().center() + QPoint(dx, dy));
  };
  const QColor window = pWindow->palette().color(QPalette::Window);
  const struct {
    const char* label;
    QPoint at;
    QColor expected;
  } samples[] = {
      {"scrollable table's cell", At("s0", 0, 0), QColor(0, 255, 0)},
      {"full table's body cell", At("f1", 0, 0), QColor(0, 0, 255)},
      {"body-scroll table's body cell", At("b1", 0, 0), QColor(255, 0, 255)},
      {"scrollable table beside its cell", At("s0", 100, 0), window},
      {"full table below its rows", At("f1", 0, 30), window},
      {"body-scroll table below its rows", At("b1", 100, 30), window},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.label);
    const QColor got = shot.pixelColor(sample.at);
    EXPECT_EQ(got, sample.expected) << sample.at.x() << "," << sample.at.y() << " "
                                    << got.name().toStdString();
    bOk = bOk && got == sample.expected;
  }
  zemo::test::CheckShot(shot, "markup-tables", bOk);
  EXPECT_TRUE(bOk) << pic.x() << "," << pic.y() << " " << pic.width() << "x" << pic.height() << " "
                   << shot.pixelColor(pic.center()).name().toStdString();
  pBody->Uninitialize(true);
}

// Splitters take the divider look; a text area is a multi-line edit of
// class "textarea", read-only on request, its text from the markup.
TEST(MarkupWidgets, SplittersAndTextAreas) {
  Loaded l(Wrap("<vsplitter id='v'><hsplitter id='h'>"
                "<textarea id='ta' readonly='x'>line</textarea>"
                "<input id='pw' type='password'><label for='pw'>ignored</label>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  EXPECT_EQ(IntProp(l.W("v"), S::MinWidth), 1);
  EXPECT_EQ(IntProp(l.W("v"), S::CellHeightLengthMode), 2);
  EXPECT_EQ(static_cast<unsigned>(IntProp(l.W("v"), S::ForegroundColor)), 0xFFC8C8C8u);
  EXPECT_EQ(IntProp(l.W("h"), S::MinHeight), 4);
  EXPECT_EQ(IntProp(l.W("h"), S::MinWidth), 1);
  EXPECT_EQ(IntProp(l.W("h"), S::CellWidthLengthMode), 2);
  EXPECT_TRUE(IntProp(l.W("ta"), S::Multiline));
  EXPECT_TRUE(IntProp(l.W("ta"), S::ReadOnly));
  EXPECT_EQ(l.doc.GetText("ta"), CStr("line"));
}

// Background images of inline styles and rules: constants, data URLs with
// their entities decoded once, a missing constant failing the load.
TEST(MarkupStyles, BackgroundImages) {
  {
    Loaded l(
        "<html><head><const name='img'><svg/></const>"
        "<style>#b { background-image: url('const://?name=img'); }</style></head>"
        "<body><div id='a' style=\"background-image: url('data:image/svg+xml;utf-8,"
        "<svg a=&amp;quot;1&amp;quot;/>')\"></div><div id='b'></div></body></html>");
    ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
    EXPECT_EQ(l.W("a")->GetStyleProp(S::BackgroundImageData)->GetString(),
              TAV::CStringT<char16_t>(u"<svg a=\"1\"/>"));
    EXPECT_EQ(l.W("b")->GetStyleProp(S::BackgroundImageData)->GetString(),
              TAV::CStringT<char16_t>(u"<svg/>"));
  }
  Loaded bad(
      Wrap("<div style=\"background-image: url('const://?name=nope')\"></div>").GetRawString());
  EXPECT_FALSE(bad.bOk);
  EXPECT_NE(bad.sErr.Find("background-image: refers to non-existent constant 'nope'"), -1)
      << bad.sErr.GetRawString();
}

// A widget that outlives its element (held elsewhere) no longer calls the
// destroyed element back.
TEST(MarkupEvents, AWidgetOutlivingItsElementCallsNothing) {
  Loaded l(Wrap("<button id='b' onclick='OnB' onblur='OnBlur'>B</button>").GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CRefCountingPtr<CTavUIElementBase> pKept(l.W("b"));
  l.doc.RemoveElement("b");
  EXPECT_EQ(l.E("b"), nullptr);
  CTavUIEvent click(1, false, 0, 0, false);
  pKept->FireEvent(&click);  // under the sanitizer a dangling call would show
  EXPECT_TRUE(l.doc.events.empty());
}

// A check box styled not focusable paints without a focus frame; a plain
// one keeps the application style.
TEST(MarkupWidgets, CheckBoxWithoutFocusFrame) {
  auto pWindow = zemo::test::MakeWindow(200, 100);
  Loaded l(Wrap("<input id='plain' type='checkbox'><input id='nofocus' type='checkbox' "
                "style='focusable: false'>")
               .GetRawString());
  ASSERT_TRUE(l.bOk) << l.sErr.GetRawString();
  CTavUIElementBase* pBody = l.doc.GetBodyElement();
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  QWidget* pPlain = TavNativeInterface(l.W("plain"))->GetView();
  QWidget* pNoFocus = TavNativeInterface(l.W("nofocus"))->GetView();
  ASSERT_NE(pPlain, nullptr);
  ASSERT_NE(pNoFocus, nullptr);
  EXPECT_EQ(pPlain->style(), QApplication::style());
  EXPECT_NE(pNoFocus->style(), QApplication::style());
  pBody->Uninitialize(true);
}
