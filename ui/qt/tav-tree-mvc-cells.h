// tav-tree-mvc-cells.h: small native elements inside tree cells.
//
// `CTavUITreeMVCPaneRenderer` draws a table pane of elements into a cell:
// one pane per column serves every row; the column's data function sets
// the elements' values for the row before the pane is laid out to the
// cell and painted into the tree's widget (the pane has no widget shown
// of its own). `CTavUITreeMVCPaneController` gives the cell's mouse and
// key events to the pane's element under the pointer (or its focused
// element). `CTavUITreeMVCCheckBox` is a tick box drawn from two built-in
// vector icons that toggles a model value when pressed.
// Threads: the GUI thread only.
#pragma once

#include "portable/core/tav-auto-ptr.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/views/tav-tree-mvc-renderer.h"

class CTavUITreeMVCPaneController : public CTavUITreeMVCController {
 public:
  // The pane is the renderer's; not counted here.
  explicit CTavUITreeMVCPaneController(CTavUITablePane* pPane) : m_pPane(pPane) {}
  bool OnMouseEvent(CTavUIEvent* pEvent) override;
  bool OnKeyboardEvent(CTavUIEvent* pEvent) override;

 private:
  CTavUITablePane* m_pPane;
};

class CTavUITreeMVCPaneRenderer
    : public CTavReferenceCountingT<CTavUITreeMVCPaneRenderer, CTavUITreeMVCRenderer> {
 public:
  CTavUITreeMVCPaneRenderer();
  ~CTavUITreeMVCPaneRenderer() override;

  CTavUITablePane* Pane() const { return m_spPane; }
  // The sheet the pane takes its style from when it is first made ready.
  CTavUIStyleSheet& StyleSheet() { return m_styleSheet; }
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
  // The elements carry the values: nothing to keep.
  void SetCellValue(const TAV::CStringT<char>& sValue) override { (void)sValue; }
  bool GetCellPreferredSize(TavSize& size) override;

 protected:
  void MakeReady();

  CRefCountingPtr<CTavUITablePane> m_spPane;
  CTavUIStyleSheet m_styleSheet;
};

class CTavUITreeMVCCheckBox : public CTavUIElementNativeBase {
 public:
  enum IconType { kUnticked = 0, kTicked = 1 };

  // -1: the column of the cell that received the click.
  explicit CTavUITreeMVCCheckBox(int nModelColumn = -1);

  CTavUIVariant GetValue() override { return CTavUIVariant(m_bTicked); }
  void SetValue(const CTavUIVariant& value) override { m_bTicked = value.GetBool(); }
  bool DoGetPreferredSize(TavSize& size) override;
  bool DoDraw(TavRect& rc, CTavUIElementDrawContext& context) override;
  using CTavUIElementNativeBase::DoDraw;
  // No widget of its own: it is drawn into the cells of its pane.
  QWidget* GetView() override { return nullptr; }
  bool CreateViews(QWidget* pParentView) override {
    (void)pParentView;
    return true;
  }
  bool HandleMouse(CTavUIEvent* pEvent);
  void LoadIcons();
  static void LoadIconFromHardcodedSVG(TAV::CTavAutoPtr<CTavUIQtImage>& spImage, IconType type,
                                       bool bDark);
  static bool IsDarkAppearance();
  void ConsiderCurrentAppearance();
  bool IsTicked() const { return m_bTicked; }

 protected:
  ~CTavUITreeMVCCheckBox() override;

 private:
  TAV::CTavAutoPtr<CTavUIQtImage> m_spUnticked;
  TAV::CTavAutoPtr<CTavUIQtImage> m_spTicked;
  bool m_bIconsDark = false;
  TavSize m_preferredSize{0, 0};
  int m_nModelColumn = -1;
  bool m_bIconsLoaded = false;
  bool m_bTicked = false;
};
