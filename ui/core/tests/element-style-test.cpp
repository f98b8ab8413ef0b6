// Style application through real trees: selector paths, inheritance,
// Enabled under a disabled parent, pseudo-classes driven by mouse and
// focus, dynamic layers replaced, scaling, and which changes reset layout.
#include <gtest/gtest.h>

#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CTestElement;
using zemo::test::CTestPane;

// The selector text with the markers shortened: "\3__TOP__" as T, "\3."
// as ".", a pseudo-class as its letter.
std::string Narrow(const TAV::CStringT<char16_t>& s) {
  // Works on a narrow copy. The cast keeps only the low byte of a character, which is enough for
  // the class names and markers used here.
  std::string out;
  for (int i = 0; i < s.GetLength(); i++) out += static_cast<char>(s[i]);
  for (auto [from, to] : {std::pair<std::string, std::string>{"\3__TOP__", "T"}, {"\3.", "."}, {"\4", ""}}) {
    // Searches from the start after each replacement. This ends because no replacement text
    // contains the marker it stands for.
    for (size_t p = out.find(from); p != std::string::npos; p = out.find(from)) out.replace(p, from.size(), to);
  }
  return out;
}

// root "dlg" > pane "box" > leaf "lbl", styled with the fixture's sheet
// and initialised.
class ElementStyleTest : public ::testing::Test {
 protected:
  // Only builds the tree and names the classes. A test adds its rules and early properties first
  // and then calls Start.
  void SetUp() override {
    m_spRoot = new CTestPane();
    m_spPane = new CTestPane();
    m_spLeaf = new CTestElement();
    m_spRoot->SetClass("dlg");
    m_spPane->SetClass("box");
    m_spLeaf->SetClass("lbl");
    m_spRoot->AddElement(m_spPane);
    m_spPane->AddElement(m_spLeaf);
  }
  void TearDown() override {
    m_spPane->DisconnectChildren();
    m_spRoot->DisconnectChildren();
  }
  // The sheet is handed over at the root before the tree is initialised, and the layout comes last
  // because it needs the styled sizes.
  void Start() {
    m_spRoot->InitializeStyle(&m_sheet, nullptr, nullptr);
    m_spRoot->InitializeTree();
    LayOut();
  }
  void LayOut() {
    for (CTestElement* p : {static_cast<CTestElement*>(m_spRoot), static_cast<CTestElement*>(m_spPane),
                            static_cast<CTestElement*>(m_spLeaf)}) {
      p->GetMinSize();
      p->UpdateLayout(TavRect(0, 0, 40, 40), true);
    }
    // Cleared last, so a test counts only the layout resets since its latest LayOut. Calling
    // LayOut again also makes the tree valid, which lets the next reset climb to the root once
    // more.
    m_spRoot->m_nLayoutChanged = 0;
  }
  // Sent without bubbling, since a bubbling mouse event raises an assertion. bDown matters for
  // enMouse_Button; the other codes leave it false.
  static void Mouse(CTestElement* p, int nCode, bool bDown = false) {
    CTavUIEvent event(ITavUIElement::enEvent_Mouse, false, nCode, ITavUIElement::enButton_Left, bDown);
    p->FireEvent(&event);
  }
  // Reads the unscaled style value as an integer.
  int Prop(CTestElement* p, int nId) { return p->GetStyleProp(nId)->GetInt(); }

  // Declared before the elements and so destroyed after them. They are given its address in Start,
  // so keep this order.
  CTavUIStyleSheet m_sheet;
  CRefCountingPtr<CTestPane> m_spRoot;
  CRefCountingPtr<CTestPane> m_spPane;
  CRefCountingPtr<CTestElement> m_spLeaf;
};

TEST_F(ElementStyleTest, SelectorPathsThroughTheTree) {
  m_sheet.Class("dlg")->Descendant()->Class("lbl")->Prop(FontWeight, 9);
  m_sheet.Class("box")->Child()->Class("lbl")->Prop(Border, 1);
  // The leaf's direct parent is "box", so this rule must not match and MinWidth stays 0. The first
  // rule does match, because a descendant may be further down.
  m_sheet.Class("dlg")->Child()->Class("lbl")->Prop(MinWidth, 99);  // not a direct child
  Start();
  EXPECT_EQ(Prop(m_spLeaf, FontWeight), 9);
  EXPECT_EQ(Prop(m_spLeaf, Border), 1);
  EXPECT_EQ(Prop(m_spLeaf, MinWidth), 0);
  CTavUIStyleSelector path;
  m_spLeaf->ComputeEffectiveStyleSelector(nullptr, path);
  // The path runs from the root to the leaf, with the state after the classes of each element. [i]
  // appears where an element is neither disabled, hovered nor pressed.
  EXPECT_EQ(Narrow(TavUIStyleSelectorToString(path)), "[T][dlg][i][.][box][i][.][lbl][i]");
}

TEST_F(ElementStyleTest, InheritedAndNotInheritedProperties) {
  m_spPane->SetProperty(FontSize, CTavUIVariant(14));
  m_spPane->SetProperty(BackgroundColor, CTavUIVariant(0x123456));
  Start();
  EXPECT_EQ(Prop(m_spLeaf, FontSize), 14);
  EXPECT_EQ(Prop(m_spLeaf, BackgroundColor), 0xFFFFFF);  // the global default
  // A later change on the pane reaches the child, and it is a font change.
  m_spPane->SetProperty(FontSize, CTavUIVariant(16));
  EXPECT_EQ(Prop(m_spLeaf, FontSize), 16);
  // The pane and the leaf both change their font size, yet the root is told once.
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
}

TEST_F(ElementStyleTest, EnabledUnderADisabledParent) {
  m_sheet.Class("lbl")->Prop(Enabled, false);
  m_spPane->SetProperty(Enabled, CTavUIVariant(false));
  m_spLeaf->SetProperty(Enabled, CTavUIVariant(true));
  Start();
  // The leaf has its own value true, but the pane's false wins.
  EXPECT_FALSE(m_spLeaf->IsEnabled());
  // Enabling the child itself does not beat the parent.
  m_spLeaf->SetProperty(Enabled, CTavUIVariant(true));
  EXPECT_FALSE(m_spLeaf->IsEnabled());
  m_spPane->SetEnabled(true);
  EXPECT_TRUE(m_spLeaf->IsEnabled());  // its own value again
  // Without an own value the sheet's value applies, then true.
  m_spLeaf->SetProperty(Enabled, CTavUIVariant());
  EXPECT_FALSE(m_spLeaf->IsEnabled());
  // Switching the parent off and on makes the leaf work out its state again. It must come back to
  // the sheet's value and not simply to true.
  m_spPane->SetEnabled(false);
  m_spPane->SetEnabled(true);
  EXPECT_FALSE(m_spLeaf->IsEnabled());  // the sheet says false
}

TEST_F(ElementStyleTest, DisabledByTheParentTakesTheDisabledRules) {
  m_sheet.Class("lbl")->DisabledState()->Prop(ForegroundColor, 0x808080);
  Start();
  EXPECT_EQ(Prop(m_spLeaf, ForegroundColor), 0xFFFFFF);
  // Nothing is set on the leaf itself. Its disabled rule applies only because the parent's state
  // reaches it, and is taken back when the pane is enabled again.
  m_spPane->SetEnabled(false);
  EXPECT_EQ(Prop(m_spLeaf, ForegroundColor), 0x808080);
  m_spPane->SetEnabled(true);
  EXPECT_EQ(Prop(m_spLeaf, ForegroundColor), 0xFFFFFF);
}

TEST_F(ElementStyleTest, PseudoClassesFollowTheMouse) {
  m_sheet.Class("lbl")->HoverState()->Prop(Border, 2);
  m_sheet.Class("lbl")->PressedState()->Prop(PaddingLeft, 3);
  Start();
  EXPECT_EQ(Prop(m_spLeaf, Border), 0);
  Mouse(m_spLeaf, ITavUIElement::enMouse_Entered);
  EXPECT_EQ(Prop(m_spLeaf, Border), 2);
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);  // Border needs a new layout
  Mouse(m_spLeaf, ITavUIElement::enMouse_Button, true);
  EXPECT_EQ(Prop(m_spLeaf, PaddingLeft), 3);
  EXPECT_TRUE(m_spLeaf->IsPressed());
  // Makes the layout valid and clears the counter, so the zero below belongs to the mouse move
  // alone.
  LayOut();
  Mouse(m_spLeaf, ITavUIElement::enMouse_Moved);  // changes nothing, no restyle
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 0);
  // No button release is sent. Leaving the element is enough to end the pressed state too, and
  // dropping both rules costs a single layout reset.
  Mouse(m_spLeaf, ITavUIElement::enMouse_Exited);  // both flags clear, layer replaced
  EXPECT_FALSE(m_spLeaf->IsHovered());
  EXPECT_FALSE(m_spLeaf->IsPressed());
  EXPECT_EQ(Prop(m_spLeaf, Border), 0);
  EXPECT_EQ(Prop(m_spLeaf, PaddingLeft), 0);
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
}

TEST_F(ElementStyleTest, HoverOfAnAncestorReachesDescendants) {
  // The pane passes a state change down through its own changed style:
  // it needs a rule of its own for the state.
  m_sheet.Class("box")->HoverState()->Prop(BackgroundColor, 1);
  m_sheet.Class("box")->HoverState()->Descendant()->Class("lbl")->Prop(Border, 4);
  Start();
  // Only the pane gets the mouse event. The leaf is never hovered itself, so its border of 4 can
  // come only from the rule about its ancestor.
  Mouse(m_spPane, ITavUIElement::enMouse_Entered);
  EXPECT_EQ(Prop(m_spLeaf, Border), 4);
  Mouse(m_spPane, ITavUIElement::enMouse_Exited);
  EXPECT_EQ(Prop(m_spLeaf, Border), 0);
}

TEST_F(ElementStyleTest, FocusDrivesTheFocusedState) {
  m_sheet.Class("lbl")->FocusedState()->Prop(Border, 5);
  m_spLeaf->SetProperty(Focusable, CTavUIVariant(true));
  Start();
  // Returns the element that took the focus, which needs the Focusable property set above.
  EXPECT_EQ(m_spLeaf->SetFocus(), m_spLeaf);
  EXPECT_EQ(Prop(m_spLeaf, Border), 5);
  // Called on the root, yet the leaf loses its focused rule: the reset follows the focus down the
  // tree.
  m_spRoot->ResetFocusState(false);
  EXPECT_EQ(Prop(m_spLeaf, Border), 0);
}

TEST_F(ElementStyleTest, DisabledElementHasOnlyTheDisabledState) {
  m_sheet.Class("x")->Prop(Border, 1);  // paths exist only under a sheet with rules
  Start();
  Mouse(m_spLeaf, ITavUIElement::enMouse_Entered);
  Mouse(m_spLeaf, ITavUIElement::enMouse_Button, true);
  // The hover and pressed flags are set at this point. The path must show [d] in their place,
  // while the flags themselves are kept.
  m_spLeaf->SetEnabled(false);
  CTavUIStyleSelector path;
  m_spLeaf->ComputeEffectiveStyleSelector(nullptr, path);
  EXPECT_EQ(Narrow(TavUIStyleSelectorToString(path)), "[T][dlg][i][.][box][i][.][lbl][d]");
  m_spLeaf->SetEnabled(true);
  // Emptied so that the second path is read on its own.
  path.RemoveAll();
  m_spLeaf->ComputeEffectiveStyleSelector(nullptr, path);
  // Both states are back without a new mouse event, so disabling only hid them.
  EXPECT_EQ(Narrow(TavUIStyleSelectorToString(path)), "[T][dlg][i][.][box][i][.][lbl][p][h]");
}

TEST_F(ElementStyleTest, WhichChangesResetTheLayout) {
  m_sheet.Class("other")->Prop(ReadOnly, true)->Prop(Visible, true);
  Start();
  // ReadOnly has no effect on size or position, so the root hears nothing. The font size below
  // does.
  m_spLeaf->SetProperty(ReadOnly, CTavUIVariant(true));
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 0);
  m_spLeaf->SetProperty(FontSize, CTavUIVariant(20));
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
  LayOut();
  // A class change that alters only ReadOnly still resets: the unchanged
  // Visible of the new style counts as changed.
  m_spLeaf->SetClass("other");
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
  LayOut();
  CTavUIStyleSelector add;
  add.AddTail(TAV::CStringT<char>("other"));
  CTavUIStyleSelector remove;
  remove.AddTail(TAV::CStringT<char>("absent"));
  // "other" is already there and "absent" never was, so the class list stays the same and no
  // restyling takes place.
  m_spLeaf->ReplaceClasses(&add, &remove);  // nothing changes
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 0);
  // The same list is now passed as the classes to remove, which really takes "other" away and
  // resets the layout.
  m_spLeaf->ReplaceClasses(nullptr, &add);
  EXPECT_EQ(m_spLeaf->GetStyleSelector().Find(TAV::CStringT<char>("other")), nullptr);
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
}

TEST(ElementStyleScalingTest, ScaledReads) {
  struct {
    const char* pszLabel;
    int nScale;
    int nValue;
    int nWant;
  } const aCases[] = {
      {"384 makes 100 into 150", 384, 100, 150},
      {"256 is one to one", 256, -3, -3},
      {"128 floors -1.5 to -2", 128, -3, -2},
      {"zero stays zero", 384, 0, 0},
  };
  // The scale is in 256ths and the result is rounded down: 100 * 384 / 256 = 150, and -3 * 128 /
  // 256 = -1.5 becomes -2.
  for (const auto& c : aCases) {
    CRefCountingPtr<CTestElement> sp(new CTestElement());
    sp->SetProperty(ScaleFactor, CTavUIVariant(c.nScale));
    sp->SetProperty(MinWidth, CTavUIVariant(c.nValue));
    EXPECT_EQ(sp->GetScaledStyleProp(MinWidth).GetInt(), c.nWant) << c.pszLabel;
  }
  CRefCountingPtr<CTestElement> sp(new CTestElement());
  sp->SetProperty(MinWidth, CTavUIVariant(7));
  EXPECT_EQ(sp->GetScaledStyleProp(MinWidth).GetInt(), 7);  // no scale factor: unchanged
  // A property that was never set stays undefined when read through the scaling and does not turn
  // into 0.
  EXPECT_TRUE(sp->GetScaledStyleProp(MinHeight).IsUndefined());
}

// A font with fixed answers, so that the properties written by SetFont can be checked one by one.
class CFixedFont : public CTavUIFont {
 public:
  void GetFontProperties(bool& bGeneric, TAV::CStringT<char16_t>& sFace, int& nSize, int& nWeight,
                         bool& bItalic, bool& bUnderline, bool& bStrikeOut) const override {
    bGeneric = false;
    sFace = u"Sans";
    nSize = 12;
    nWeight = 5;
    bItalic = true;
    bUnderline = false;
    bStrikeOut = true;
  }
};

TEST(ElementStyleColourFontTest, SetFontAndSetColor) {
  CRefCountingPtr<CTestElement> sp(new CTestElement());
  CFixedFont font;
  sp->SetFont(&font);
  EXPECT_EQ(sp->GetStyleProp(FontWeight)->GetInt(), 0);  // weight 5 is stored as 0
  EXPECT_EQ(sp->GetStyleProp(FontStyle)->GetInt(), 1 + 2 + 8);
  EXPECT_TRUE(sp->GetStyleProp(FontName)->GetString() == u"Sans");
  CTavUIImage image(4, 3);
  CTavUIColor colour;
  colour.m_sForeground = u"#FF000000";
  colour.m_pImage = &image;
  colour.m_bImageFlag = true;
  // Set before SetColor to show what it overwrites: the image id is cleared, while the effect
  // keeps its 2.
  sp->SetProperty(BackgroundEffect, CTavUIVariant(2));
  sp->SetProperty(BackgroundImageId, CTavUIVariant(9));
  sp->SetColor(&colour);
  // The image flag is true and the stored repeat is false, so the flag is stored inverted.
  EXPECT_FALSE(sp->GetStyleProp(BackgroundRepeat)->GetBool());
  EXPECT_EQ(sp->GetEffectiveImage(), &image);
  EXPECT_TRUE(sp->GetStyleProp(BackgroundImageId)->IsUndefined());
  // A null colour takes back the image and the repeat setting, which reads undefined again and not
  // false.
  sp->SetColor(nullptr);
  EXPECT_EQ(sp->GetEffectiveImage(), nullptr);
  EXPECT_TRUE(sp->GetStyleProp(BackgroundRepeat)->IsUndefined());
  EXPECT_EQ(sp->GetStyleProp(BackgroundEffect)->GetInt(), 2);  // the one it leaves
  // The text is the width, an x and the height, in the order given to the constructor.
  EXPECT_TRUE(image.ToString() == u"4x3");
}

}  // namespace
