// tav-ui-button.cpp: the button elements' widget, clicks, style and check
// state, the push button, and the Return key's default button.
#include "ui/qt/tav-ui-button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "ui/qt/tav-push-button.h"
#include "ui/qt/tav-ui-color.h"

namespace {

// Wraps a Qt button in a toolkit element: the element keeps the text, colours and check state, and
// writes them to the widget whenever views are made or styles renewed. User input comes back
// through two signals, one updating `m_bChecked` and one passing through the receiver to the click
// listeners. The widget is made on the first `CreateViews` and kept across `DestroyViews`, so most
// methods must work with and without it. Two event filters add the default button for Return and
// the toolbar hover look.
QString ToQString(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

constexpr const char* kDefaultProperty = "tavDefaultButton";

// Clicks the window's default button when a Return or Enter press reaches
// the window itself: no widget inside took it.
class CDefaultButtonFilter : public QObject {
 public:
  using QObject::QObject;

  static void Install() {
    // Goes with the application; a later application gets a new one.
    static QPointer<CDefaultButtonFilter> s_pFilter;
    if (s_pFilter || !qApp) return;
    s_pFilter = new CDefaultButtonFilter(qApp);
    qApp->installEventFilter(s_pFilter);
  }

 protected:
  // Being installed on the application, this sees events for every object. Qt offers a key press
  // to the focus widget and then to its parents until one accepts it, so the check for a window
  // lets editors and other inner widgets use Return first.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::KeyPress || !pWatched->isWidgetType()) return false;
    auto* pKey = static_cast<QKeyEvent*>(pEvent);
    if (pKey->key() != Qt::Key_Return && pKey->key() != Qt::Key_Enter) return false;
    auto* pWindow = static_cast<QWidget*>(pWatched);
    if (!pWindow->isWindow()) return false;
    for (QAbstractButton* pButton : pWindow->findChildren<QAbstractButton*>()) {
      // `findChildren` also descends into child windows such as dialogs, so the button's own
      // window is compared too.
      if (pButton->window() != pWindow || !pButton->property(kDefaultProperty).toBool()) continue;
      // A hidden or disabled default button is passed over and the search goes on.
      if (!pButton->isVisible() || !pButton->isEnabled()) continue;
      // `click` emits the same signals as a mouse click, so listeners need no separate path for
      // the key.
      pButton->click();
      return true;
    }
    return false;
  }
};

// Shows a push button's border only while the pointer is over it.
class CToolbarHover : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    auto* pButton = qobject_cast<QPushButton*>(pWatched);
    if (pButton && pEvent->type() == QEvent::Enter) pButton->setFlat(false);
    if (pButton && pEvent->type() == QEvent::Leave) pButton->setFlat(true);
    return false;
  }
};

}  // namespace

CTavUIButtonCore::CTavUIButtonCore(const char16_t* pszText) : CTavUIGenericTextElement(pszText) {
  Construct();
}

CTavUIButtonCore::CTavUIButtonCore(int nTextId) : CTavUIGenericTextElement(nTextId) { Construct(); }

void CTavUIButtonCore::Construct() {
  SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::WordWrap, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::EndEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::PathEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::WordEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(0));
  SetProperty(EnTavUIStyleId::MinHeightChars, CTavUIVariant(0));
  // Must exist before `CreateViews`, which uses it as the context object of both signal
  // connections.
  m_receiver = std::make_unique<ActionReciever>(static_cast<IActionDelegate*>(this));
}

CTavUIButtonCore::~CTavUIButtonCore() {
  if (m_button) {
    // Disconnecting first keeps signals from reaching an element already being destroyed. If a
    // parent widget deleted the button earlier, the guarded pointer is null and this block is
    // skipped.
    QObject::disconnect(m_button.data(), nullptr, m_receiver.get(), nullptr);
    delete m_button.data();
  }
}

bool CTavUIButtonCore::OnButtonClick() { return m_OnClick.Invoke(); }

bool CTavUIButtonCore::respondsToClick() { return m_OnClick.GetCount() > 0; }

QAbstractButton* CTavUIButtonCore::CreateButtonView() { return new QPushButton; }

void CTavUIButtonCore::SetPushLike_(bool b) {
  // Set this before the first `CreateViews`: the flag picks the widget class there, and a later
  // change does not replace an existing widget.
  m_bPushLike = b;
  RenewStyle();
}

void CTavUIButtonCore::SetToolbarButton_(bool b) {
  // The flat look and the hover filter are applied in `CreateViews`, so the flag has to be set
  // before that call.
  m_bToolbarButton = b;
  RenewStyle();
}

void CTavUIButtonCore::SetPushLikeColors(const TAV::CStringT<char16_t>& sBg,
                                         const TAV::CStringT<char16_t>& sBgHighlighted,
                                         const TAV::CStringT<char16_t>& sFg,
                                         const TAV::CStringT<char16_t>& sFgHighlighted) {
  // The strings are only stored here; `UpdateStyle` parses them, and one that gives no valid
  // colour leaves the widget's current colour in place.
  m_sBgColor = sBg;
  m_sBgHighlightedColor = sBgHighlighted;
  m_sFgColor = sFg;
  m_sFgHighlightedColor = sFgHighlighted;
  RenewStyle();
}

void CTavUIButtonCore::SetControlText(const char16_t* pszText) {
  // Changes the widget only, not `m_sText`, and does nothing before the widget exists. Null clears
  // the text.
  if (m_button) m_button->setText(QString::fromUtf16(pszText ? pszText : u""));
}

void CTavUIButtonCore::SetControlTextA(const char* pszText) {
  if (m_button) m_button->setText(QString::fromUtf8(pszText ? pszText : ""));
}

bool CTavUIButtonCore::CreateViews(QWidget* pParentView) {
  // Made and connected once: a second `CreateViews` reuses the widget, so a click is not delivered
  // twice.
  if (!m_button) {
    m_button = m_bPushLike ? new TavPushButton : CreateButtonView();
    QAbstractButton* pButton = m_button;
    ActionReciever* pReceiver = m_receiver.get();
    // The element's state follows the user at once, so a later style pass
    // (which writes the element's state to the widget) keeps the click.
    QObject::connect(pButton, &QAbstractButton::toggled, pReceiver,
                     [this](bool bChecked) { m_bChecked = bChecked; });
    QObject::connect(pButton, &QAbstractButton::clicked, pReceiver,
                     [pReceiver, pButton] { pReceiver->onClick(pButton); });
  }
  if (!CTavUIGenericTextElement::CreateViews(pParentView)) return false;
  // With an empty element text the widget keeps what it has, for example a text given by
  // `SetControlText`.
  if (!m_sText.IsEmpty()) m_button->setText(ToQString(m_sText));
  RenewStyle();
  QWidget* pView = BackgroundView();
  m_button->setParent(pView);
  m_button->setGeometry(pView ? pView->rect() : QRect());
  if (m_bToolbarButton) {
    if (auto* pPush = qobject_cast<QPushButton*>(m_button.data())) {
      pPush->setFlat(true);
      // The filter is a child of the button and is deleted with it.
      pPush->installEventFilter(new CToolbarHover(pPush));
    }
  }
  const TAV::CStringT<char16_t>& sTooltip = GetTooltipText().GetString();
  if (!sTooltip.IsEmpty()) m_button->setToolTip(ToQString(sTooltip));
  m_button->show();
  return true;
}

bool CTavUIButtonCore::DestroyViews() {
  // The widget outlives the element's view: the next views take it again.
  if (m_button) {
    m_button->hide();
    // A Qt parent deletes its children, so the button has to leave the background view before the
    // base class tears the views down.
    m_button->setParent(nullptr);
  }
  return CTavUIGenericTextElement::DestroyViews();
}

void CTavUIButtonCore::UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                                   const CTavUIStylePropertySet* pParentStyle) {
  // The base runs first so that the `GetStyleProp` calls below read the renewed style.
  CTavUIGenericTextElement::UpdateStyle(pParentSelector, pParentStyle);
  if (m_bPushLike) m_nBezelStyle = 2;
  if (!m_button) return;
  if (m_bPushLike) {
    // Has to come before `setChecked` below, which Qt ignores on a button that is not checkable.
    m_button->setCheckable(true);
    if (auto* pPush = qobject_cast<TavPushButton*>(m_button.data())) {
      const QColor bg = QColorFromString(m_sBgColor);
      const QColor fg = QColorFromString(m_sFgColor);
      const QColor bgHi = QColorFromString(m_sBgHighlightedColor);
      const QColor fgHi = QColorFromString(m_sFgHighlightedColor);
      if (bg.isValid()) pPush->setBackgroundColor(bg);
      if (fg.isValid()) pPush->setForegroundColor(fg);
      if (bgHi.isValid()) pPush->setHighlightedBackgroundColor(bgHi);
      if (fgHi.isValid()) pPush->setHighlightedForegroundColor(fgHi);
    }
  }
  m_button->setEnabled(GetStyleProp(EnTavUIStyleId::Enabled)->GetBool());
  const bool bDefault = GetStyleProp(EnTavUIStyleId::Default)->GetBool();
  m_button->setProperty(kDefaultProperty, bDefault);
  if (bDefault) CDefaultButtonFilter::Install();
  m_button->setFocusPolicy(IsFocusable() ? Qt::StrongFocus : Qt::NoFocus);
  // If this changes the widget, `toggled` fires and stores the same value again, which is
  // harmless.
  m_button->setChecked(m_bChecked);
}

bool CTavUIButtonCore::ApplyStyleChanges(const CTavUIStyleChanges& changes) {
  const bool bLayout = CTavUIGenericTextElement::ApplyStyleChanges(changes);
  if (!m_button) return bLayout;
  bool bChanged = false;
  // Only the presence of the entry matters; the new value is read from the style, not from
  // `bChanged`.
  if (changes.Lookup(EnTavUIStyleId::Default, bChanged)) {
    const bool bDefault = GetStyleProp(EnTavUIStyleId::Default)->GetBool();
    m_button->setProperty(kDefaultProperty, bDefault);
    if (bDefault) CDefaultButtonFilter::Install();
  }
  if (changes.Lookup(EnTavUIStyleId::Focusable, bChanged)) {
    m_button->setFocusPolicy(IsFocusable() ? Qt::StrongFocus : Qt::NoFocus);
  }
  return bLayout;
}

void CTavUIButtonCore::DoUpdateLayout(const TavRect& rc, bool bShown) {
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  SetBackgroundFrame(rc, bVisible);
  if (!m_button) return;
  // Relative to the background view, which already sits at `rc`, hence the origin of 0, 0.
  m_button->setGeometry(0, 0, rc.Width(), rc.Height());
  m_button->setHidden(!bVisible);
  m_button->update();
}

void CTavUIButtonCore::SetCheck(bool bChecked) {
  // Stored first so the state survives without a widget; the next `UpdateStyle` writes it to the
  // button.
  m_bChecked = bChecked;
  if (m_button) m_button->setChecked(bChecked);
  if (m_bPushLike) QueueHighlight();
}

bool CTavUIButtonCore::GetCheck() {
  // A plain push button is not checkable and would always report unchecked, so the stored flag
  // answers for it.
  if (m_button && m_button->isCheckable()) m_bChecked = m_button->isChecked();
  return m_bChecked;
}

void CTavUIButtonCore::QueueHighlight() {
  // The queued step does nothing for an element that is not initialised;
  // one never put in a tree (no reference yet) is not queued at all, since
  // the step's reference would be its last and end it.
  if (!IsInitialized() && !IsInitializationBegun()) return;
  CRefCountingPtr<CTavUIButtonCore> spSelf(this);
  QMetaObject::invokeMethod(
      qApp,
      [spSelf] {
        if (!spSelf->IsInitialized() || !spSelf->m_button) return;
        // The flag is read when the step runs, not when it was queued: after `SetCheck(true)` and
        // `SetCheck(false)` in a row, both steps see false and the button ends up raised.
        spSelf->m_button->setDown(spSelf->m_bChecked);
      },
      Qt::QueuedConnection);
}

// --- CTavUIButton

CTavUIButton::CTavUIButton(const char16_t* pszText) : CTavUIButtonBase(pszText) {
  // A push-like button gets 2 instead once `UpdateStyle` runs.
  m_nBezelStyle = 1;
  SetClass("\3__BUTTON__");
}

CTavUIButton::CTavUIButton(unsigned int nTextId) : CTavUIButtonBase(static_cast<int>(nTextId)) {
  m_nBezelStyle = 1;
  SetClass("\3__BUTTON__");
}

bool CTavUIButton::OnButtonClick() {
  // Listeners come first, and one that handles the click prevents the closing below. Otherwise IDs
  // 1 to 7 close the window: ID 2 calls `OnCloseWindow`, while ID 8 returns false.
  if (CTavUIButtonCore::OnButtonClick()) return true;
  const int nId = GetID();
  if (nId >= 1 && nId <= 7) return OnCloseWindow();
  return false;
}

bool CTavUIButton::CreateViews(QWidget* pParentView) {
  const bool bOk = CTavUIButtonBase::CreateViews(pParentView);
  if (bOk) {
    // Set after every successful creation, 16 on each side and so 32 across, replacing left and
    // right insets set earlier.
    SetProperty(EnTavUIStyleId::InsetLeft, CTavUIVariant(16));
    SetProperty(EnTavUIStyleId::InsetRight, CTavUIVariant(16));
  }
  return bOk;
}
