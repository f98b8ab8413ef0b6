// tav-ui-dialog-base.h: what every dialog and window of the toolkit knows
// before and apart from its top-level widget: `CTavUIWindowImpl` (the
// default position flags and the listener sinks), `CTavUIDialogBase` (the
// title, the window-shape flags and the style mask they give, the size
// rules, the docking rectangle, the dialog's timers and its result code)
// and `TavUITtablesView`, the content widget that owns the root table
// pane and the style sheet, initialises the element tree against itself
// and lays it out.
//
// Geometry: window sizes are client areas (the window manager's frame is
// not ours), so the frame and content forms of a size are the same, and
// screen coordinates grow downwards.
//
// Layout: the content view lays the root pane out to its own rectangle at
// once when it is resized, and 10 ms after the last of a burst of layout
// requests (`onLayoutChanged`), on a timer of the main loop, so also while
// a modal loop or a menu runs.
//
// Timers (`InitTimer`, `KillInterval`, `KillTimeout`): intervals asked for
// before the window exists wait and start one period after `OnInit`; a
// timeout asked for then is dropped; intervals pause while the window is
// closed; every timer goes with the dialog. A callback may kill its own
// timer or close its dialog: the firing holds its own reference.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-event.h"
#include "ui/core/tav-ui-geometry.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/qt/tav-ui-table-pane.h"

class CTavUIImage;
class CTavUITablePane;

// Style-mask bits of a dialog's window (the values callers compare).
enum : int {
  kTavStyleMaskBorderless = 0,
  kTavStyleMaskTitled = 1,
  kTavStyleMaskClosable = 2,
  kTavStyleMaskMiniaturizable = 4,
  kTavStyleMaskResizable = 8,
  kTavStyleMaskNonactivatingPanel = 0x80,
  kTavStyleMaskFullSizeContentView = 0x8000,
};

// The standard title-bar buttons.
enum TavWindowButton : int {
  kTavWindowCloseButton = 0,
  kTavWindowMiniaturizeButton = 1,
  kTavWindowZoomButton = 2,
};

// Dock flags of `SetDockToRect` (the window's edge on the anchor, and the
// anchor on the dock rectangle's edge).
enum : unsigned {
  kTavDockLeftOnAnchor = 0x01,
  kTavDockRightOnAnchor = 0x02,
  kTavDockTopOnAnchor = 0x04,
  kTavDockBottomOnAnchor = 0x08,
  kTavDockAnchorLeft = 0x10,
  kTavDockAnchorRight = 0x20,
  kTavDockAnchorUpper = 0x40,
  kTavDockAnchorLower = 0x80,
};

using ITavUIDialogCommandListener = ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>;
using ITavUIDialogListener = ITavDelegate_Ret0T<ITavReference, bool>;
using CTavUIDialogCommandSink = CTavEventSinkT<CRefCountingPtr<ITavUIDialogCommandListener>>;
using CTavUIDialogSink = CTavEventSinkT<CRefCountingPtr<ITavUIDialogListener>>;
using ITavUITimerCallback = ITavDelegate_Ret0T<ITavReference, bool>;

// Told once, the first time any window becomes the active one after the
// delegate was set. Nothing in the system sets one; it is kept for code
// that embeds dialogs.
class ITavUIDialogDelegate {
 public:
  virtual void OnFirstWindowBecameKey() = 0;

 protected:
  ~ITavUIDialogDelegate() = default;
};

// The window part of a dialog: default position flags and the sinks other
// code listens to (a form dialog builds itself from `m_onBeforeWindowCreate`
// and commits from `m_onDialogCommand`).
class CTavUIWindowImpl {
 public:
  void SetDefaultWindowPosFlags(int nFlags) { m_nDefaultWindowPosFlags = nFlags; }
  void AttachRelatedWindow(long) {}
  void DetachRelatedWindows() {}

  int m_nDefaultWindowPosFlags = 255;
  CTavUIDialogCommandSink m_onDialogCommand;  // kind 8 events with the command id
  CTavUIDialogSink m_onElementsInitialized;
  CTavUIDialogSink m_onBeforeWindowCreate;
  CTavUIDialogSink m_onBeforeElementsInitialize;
  CTavUIDialogSink m_onCreate;
  CTavUIDialogSink m_onShowWindow;
  CTavUIDialogSink m_onWindowDestroyed;
};

// The content widget of a dialog window. It owns the root element (unless
// attached with own false) and the style sheet.
class TavUITtablesView : public QWidget {
  Q_OBJECT

 public:
  explicit TavUITtablesView(QWidget* pParent = nullptr);
  ~TavUITtablesView() override;

  // The root pane, made (and owned) on first use.
  CTavUITablePane* element();
  CTavUITablePane* currentElement() const { return m_pElement; }
  // Replaces the root; the tree counts as not initialised.
  void attachElement(CTavUITablePane* pElement, bool bOwn);
  // Lets the root go: its reference is dropped when owned.
  void releaseElement();
  // REQUIRES: not initialised. Styles the tree from the sheet and makes
  // its widgets inside this view.
  void initializeElements();
  // Uninitialises the tree (true: its widgets go); the elements stay.
  void uninitializeElements(bool bDestroyViews);
  bool isInitialized() const { return m_bInitialized; }
  // Initialises when needed, then lays the root out to this view's rect.
  void updateLayout();
  // One `updateLayout` 10 ms after the last request.
  void onLayoutChanged();
  bool isLayoutPending() const { return m_layoutTimer.isActive(); }
  int layoutCount() const { return m_nLayouts; }
  void setModalDelegate(ITavUIDialogDelegate* pDelegate) { m_pDelegate = pDelegate; }
  // The first activation of any window tells the modal delegate, once.
  void onWindowDidBecomeKey();

  CTavUIStyleSheet m_style_sheet;

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  CRefCountingPtr<CTavUITablePane> m_pElement;
  bool m_bInitialized = false;
  bool m_bOwn = true;
  ITavUIDialogDelegate* m_pDelegate = nullptr;  // not owned
  bool m_bOnInitCalled = false;
  int m_nLayouts = 0;
  QTimer m_layoutTimer;
};

class CTavUIDialogBase : public CTavUIWindowImpl {
 public:
  // The style words are accepted and not used.
  CTavUIDialogBase(const char16_t* pszTitle, unsigned nStyle, unsigned nExStyle);
  virtual ~CTavUIDialogBase();
  CTavUIDialogBase(const CTavUIDialogBase&) = delete;
  CTavUIDialogBase& operator=(const CTavUIDialogBase&) = delete;

  // Slots in this order; the dialog overrides them.
  virtual bool IsElementInitialized() = 0;
  // Sets the root's MinWidth and MinHeight from a window size.
  virtual void SetMinSize(const TavSize& size);
  virtual void Topmost(bool bTopmost) { m_bTopmost = bTopmost; }
  virtual void SetWindowTitle(const char16_t* pszTitle) { m_strTitle = pszTitle; }
  virtual void SetResize(bool bResize) { m_bResize = bResize; }
  virtual void NoResize() { SetResize(false); }
  virtual void NoStandardButton(TavWindowButton button);
  virtual void SetNonactivatingPanel(bool b) { m_bNonactivatingPanel = b; }
  virtual bool EndModalLoopKeepWindow() { return false; }
  virtual int GetStyleMask();
  virtual bool AdjustDefaultSize(TavSize&) { return false; }

  // Content: the root table pane (made on first use, owned by the view).
  CTavUITablePane* content() { return m_contentView->element(); }
  CTavUITablePane* element() { return m_contentView->element(); }
  void AttachElement(CTavUITablePane* pElement, bool bOwn);
  void ReleaseElement();
  // Replaces the root pane and the content view; a style sheet set before
  // goes with the old view. Null is reported (level 0) and ignored.
  void SetContentTable(CTavUITablePane* pContent);
  void RemoveContent();
  void SetModalDelegate(ITavUIDialogDelegate* pDelegate);
  TavUITtablesView* ContentView() const { return m_contentView; }

  CTavUIStyleSheet* StyleSheet();
  const CTavUIStyleSheet* GetStyleSheet() const;
  // Copies the sheet; a live tree is restyled at once.
  void SetStyleSheet(const CTavUIStyleSheetBase& sheet);
  void GetInitialStyleSheet(CTavUIStyleSheet*) {}
  void GetInitialStyleSheet(const CTavUIStyleSheet*) const {}

  // Window sizes from the root's preferred and minimum sizes.
  TavSize GetPreferredSize();
  TavSize GetMinSize();
  void SetInitialSizeMin(int nWidth, int nHeight) { m_szInitialMin = TavSize(nWidth, nHeight); }
  void SetInitialSizeMax(int nWidth, int nHeight) { m_szInitialMax = TavSize(nWidth, nHeight); }
  TavSize GetInitialSizeMin() const { return m_szInitialMin; }
  TavSize GetInitialSizeMax() const { return m_szInitialMax; }
  void SetHasMinSize(bool b) { m_bHasMinSize = b; }
  void SetHasMaxSize(bool b) { m_bHasMaxSize = b; }
  // The initial window size: preferred, within the initial limits, then
  // `AdjustDefaultSize`. The mask is not used (sizes are client areas).
  TavSize CalculateWindowSize(int nStyleMask);

  void NoBorder() { m_bNoBorder = true; }
  void NoTitle() { m_bNoTitle = true; }
  void NoCaption() {
    m_bNoTitle = true;
    NoStandardButtons();
  }
  void NoStandardButtons();
  bool IsStandardButtonShown(TavWindowButton button) const;
  bool GetNonactivatingPanel() const { return m_bNonactivatingPanel; }
  void SetCloseOnDeactivate(bool b) { m_bCloseOnDeactivate = b; }
  bool GetCloseOnDeactivate() const { return m_bCloseOnDeactivate; }
  void SetRestoreKeyWindowForModalSession(bool b) { m_bRestoreKeyWindowForModalSession = b; }
  bool GetRestoreKeyWindowForModalSession() const { return m_bRestoreKeyWindowForModalSession; }
  void SetWindowTitleA(const char* pszTitle);
  const TAV::CStringT<char16_t>& GetWindowTitle() const { return m_strTitle; }
  // Window icons are set by the dialog; these two have no effect here.
  void AppWindow(bool) {}
  void EnableElementsTransparency(bool) {}

  void SetDockToRect(const TavRect& rc, unsigned nFlags);
  bool IsDocked() const { return m_bDockToRect; }
  // The window rectangle moved to its docked place (unchanged unless the
  // dock flags name a window edge and an anchor without contradiction).
  TavRect CalculateDockedWindowRect(const TavRect& rcWindow);
  // Shows or hides a side pane and widens or narrows the window by its
  // width plus the gap; hiding stores the width in nPaneWidth.
  void ShowVerticalPane(bool bShow, ITavUIElement* pPane, ITavUIElement* pCompanion, bool bOnRight,
                        int nGap, int& nPaneWidth);
  void SetDlgResultCode(int nCode) { m_nDlgResultCode = nCode; }
  int GetDlgResultCode() const { return m_nDlgResultCode; }

  // Timers (see the file comment). The flag is accepted and not used.
  void InitTimer(bool bPeriodic, unsigned long nId, unsigned int nPeriodMs, bool bFlag,
                 ITavUITimerCallback* pCallback);
  void KillInterval(unsigned long nId);
  void KillTimeout(unsigned long nId);
  void StartCustomTimers();
  void StopCustomTimers(bool bAll);
  // For tests: whether the id has an entry, and whether it waits.
  bool HasTimer(unsigned long nId) const;
  bool IsTimerWaiting(unsigned long nId) const;

 protected:
  // The window the content view sits in (null when none).
  QWidget* ContentWindow() const;

  struct CStandardButton {
    TavWindowButton button;
    int nMaskBit;
    bool bShown;
  };
  struct CTimerData {
    bool m_bPeriodic = true;
    bool m_bWaiting = true;
    QPointer<QTimer> m_timer;
    CRefCountingPtr<ITavUITimerCallback> m_pCallback;
    CTimerData() = default;
    CTimerData(const CTimerData&) = delete;
    CTimerData& operator=(const CTimerData&) = delete;
    ~CTimerData() { delete m_timer.data(); }
  };
  void KillTimer(unsigned long nId, bool bPeriodic);

  TAV::CStringT<char16_t> m_strTitle;
  bool m_bNoTitle = false;
  bool m_bNoBorder = false;
  CStandardButton m_standardButtons[3] = {
      {kTavWindowCloseButton, kTavStyleMaskClosable, true},
      {kTavWindowMiniaturizeButton, kTavStyleMaskMiniaturizable, true},
      {kTavWindowZoomButton, kTavStyleMaskResizable, true}};
  bool m_bResize = true;
  bool m_bHasMinSize = true;
  bool m_bHasMaxSize = false;
  TavSize m_szInitialMin;
  TavSize m_szInitialMax;
  bool m_bDockToRect = false;
  TavRect m_rcDockTo;
  unsigned m_nDockFlags = 0;
  bool m_bNonactivatingPanel = false;
  bool m_bCloseOnDeactivate = false;
  bool m_bRestoreKeyWindowForModalSession = false;
  bool m_bTopmost = false;
  QPointer<TavUITtablesView> m_contentView;
  TAV::CTavMap<void*, CTimerData> m_timers{17, 0.75f, 0.25f, 2.25f, 10};
  int m_nDlgResultCode = -1;
};
