// tav-ui-frame.cpp: the frames' targets and the button frame's setters.
#include "ui/qt/tav-ui-frame.h"

#include "portable/core/tav-base.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-image-button.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

// --- CTavUIFrame

CTavUIFrame::CTavUIFrame(ITavUIElement* pElement) : CTavUIFrameElementBase(pElement) {
  // A null element skips this and leaves the frame without a target, so `GetTarget` answers null.
  if (m_pWrapped) Initialize();
}

CTavUIFrame::CTavUIFrame(int nUnused, ITavUIElement* pElement) : CTavUIFrame(pElement) {
  (void)nUnused;
}

void CTavUIFrame::Initialize() {
  if (!m_pWrapped) return;
  m_pSelf = m_pWrapped.operator ITavUIElement*();
  // Released only after `m_pSelf` has taken its own reference. In the other order the element
  // could be destroyed here if the frame held the last one.
  m_pWrapped.Release();
  TAV_ASSERT_EX(m_pSelf != nullptr, 0, "m_pSelf != NULL", 1);
}

// --- CTavUIButtonFrame

CTavUIButtonFrame::CTavUIButtonFrame(ITavUIElement* pElement) : CTavUIFrameElementBase(pElement) {
  // A virtual call inside a constructor runs this class's `Initialize`; an override in a derived
  // class is not reached from here.
  if (m_pWrapped) Initialize();
}

CTavUIButtonFrame::~CTavUIButtonFrame() {
  if (m_pSelf) {
    // Other holders may keep the target alive after the frame is gone, so its parent is cleared
    // before the reference is dropped. The check covers a frame made with a null element.
    m_pSelf->SetParentElement(nullptr);
    m_pSelf.Release();
  }
}

// Unlike `CTavUIFrame`, this keeps `m_pWrapped` after choosing the target, so the original element
// stays alive as long as the frame does, also when it has become the child of a new button.
void CTavUIButtonFrame::Initialize() {
  ITavUIElement* pWrapped = m_pWrapped;
  if (pWrapped == nullptr) return;
  if (auto* pPicture = dynamic_cast<CTavUIPicture*>(pWrapped)) {
    // The cast gives null when the picture has no image or one of another class. The assertion
    // reports that, and the line below still handles null by making the button without an image.
    auto* pImage = dynamic_cast<CTavUIQtImage*>(pPicture->GetImage());
    TAV_ASSERT_EX(pImage != nullptr, 0, "img != NULL", 1);
    auto* pButton =
        new CTavUIImageButton(pImage ? new CTavUIQtImage(*pImage) : nullptr, nullptr, TavSize());
    m_pSelf = pButton;
    pPicture->SetParentElement(pButton);
  } else if (auto* pStatic = dynamic_cast<CTavUIStatic*>(pWrapped)) {
    // A nonzero text id wins over the literal text, so the button receives the id itself and not
    // one translation of it. With id 0 the static's current text is copied.
    CTavUIButton* pButton = pStatic->GetTextId() != 0
                                ? new CTavUIButton(pStatic->GetTextId())
                                : new CTavUIButton(pStatic->GetText().GetRawString());
    m_pSelf = pButton;
    // This parent link is what `CTavUIGenericTextElement::SetText` looks up later, so changing the
    // static's text also changes the button's caption.
    pStatic->SetParentElement(pButton);
  } else if (dynamic_cast<CTavUITablePane*>(pWrapped) != nullptr) {
    // Both pointers now refer to one object, with a reference each. `Apply` finds no button in it,
    // so the fluent setters have no effect.
    m_pSelf = pWrapped;
  } else {
    auto* pButton = new CTavUIButton(u"Button");
    m_pSelf = pButton;
    pWrapped->SetParentElement(pButton);
  }
  TAV_ASSERT_EX(m_pSelf != nullptr, 0, "m_pSelf != NULL", 1);
}

// A `dynamic_cast` of null gives null, so this and `GetImageButton` also work for a frame without
// a target.
CTavUIButton* CTavUIButtonFrame::GetButton() const {
  return dynamic_cast<CTavUIButton*>(m_pSelf.operator ITavUIElement*());
}

CTavUIImageButton* CTavUIButtonFrame::GetImageButton() const {
  return dynamic_cast<CTavUIImageButton*>(m_pSelf.operator ITavUIElement*());
}

// `f` is a generic lambda compiled for both button classes, so whatever it calls must exist on
// each of them, although at most one branch runs. The frame is returned even when no button was
// found, which keeps call chains going.
template <class F>
CTavUIButtonFrame* CTavUIButtonFrame::Apply(F f) {
  if (CTavUIImageButton* pImage = GetImageButton()) {
    f(pImage);
  } else if (CTavUIButton* pButton = GetButton()) {
    f(pButton);
  }
  return this;
}

void CTavUIButtonFrame::SetPressed(bool b) {
  Apply([b](auto* p) { p->SetCheck(b); });
}
CTavUIButtonFrame* CTavUIButtonFrame::Checked(bool b) {
  return Apply([b](auto* p) { p->SetCheck(b); });
}
CTavUIButtonFrame* CTavUIButtonFrame::TooltipTextID(int nId) {
  return Apply([nId](auto* p) { p->TooltipTextID(nId); });
}
CTavUIButtonFrame* CTavUIButtonFrame::Tooltip(const char16_t* pszText) {
  return Apply([pszText](auto* p) { p->Tooltip(pszText); });
}
CTavUIButtonFrame* CTavUIButtonFrame::Visible(bool b) {
  return Apply([b](auto* p) { p->SetVisible(b); });
}
CTavUIButtonFrame* CTavUIButtonFrame::Enabled(bool b) {
  return Apply([b](auto* p) { p->SetEnabled(b); });
}
CTavUIButtonFrame* CTavUIButtonFrame::PushLike(bool b) {
  return Apply([b](auto* p) { p->PushLike(b); });
}
CTavUIButtonFrame* CTavUIButtonFrame::ToolbarButton() {
  return Apply([](auto* p) { p->ToolbarButton(true); });
}
CTavUIButtonFrame* CTavUIButtonFrame::Size(int w, int h) {
  return Apply([w, h](auto* p) { p->Width(w)->Height(h); });
}
CTavUIButtonFrame* CTavUIButtonFrame::ClosesWindow(int nCode) {
  return Apply([nCode](auto* p) { p->ClosesWindow(CTavUIVariant(nCode)); });
}
CTavUIButtonFrame* CTavUIButtonFrame::ID(int nId) {
  return Apply([nId](auto* p) { p->ID(nId); });
}
CTavUIButtonFrame* CTavUIButtonFrame::Focusable(const CTavUIVariant& v) {
  // Capturing by reference is enough because `Apply` calls the lambda before it returns.
  return Apply([&v](auto* p) { p->Focusable(v); });
}
CTavUIButtonFrame* CTavUIButtonFrame::Tag(const char16_t* pszText) {
  return Apply([pszText](auto* p) { p->Tag(pszText); });
}
