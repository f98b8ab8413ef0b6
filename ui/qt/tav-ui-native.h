// tav-ui-native.h: the native element base, `CTavUIElementNativeBase`, and
// its face `ITavUIElementNativeInterface`.
//
// Every element shown on screen derives from the base: it creates a
// background view (`TavView`, tav-view.h) inside its parent's widget, places
// it at each layout pass and removes it when it is uninitialised. Subclasses
// create their own widget in `CreateViews`, usually inside the background
// view, and return it from `GetView`.
//
// The element and its view refer to each other without ownership of the
// element: the element owns its background view, the view keeps a plain
// back pointer (`tavUIElement`) which `DestroyViews` and the destructor cut,
// so deferred work on a view never reaches a destroyed element.
//
// Coordinates: element rectangles are in the parent view's coordinates;
// screen points are Qt's global coordinates (origin at the top left).
// Window handles are the window numbers of the window registry
// (tav-window.h).
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <cstdint>

#include <QPointer>

#include "ui/core/tav-ui-element.h"

class QWidget;
class QColor;
class QFont;
class QImage;
class TavView;

// A window handle: the window number (tav-window.h) as a pointer-sized value.
using HWND = void*;

// The face of a native element that the element tree and the views use.
class ITavUIElementNativeInterface {
 public:
  virtual bool Initialize(QWidget* pParentView, bool bEnabled) = 0;
  virtual QWidget* BackgroundView() = 0;
  // The element's main widget (a control, a scroll area, the background view).
  virtual QWidget* GetView() = 0;
  virtual bool IsWindow() = 0;
  virtual TavPoint ToRelative(const TavPoint& ptScreen) = 0;
  virtual TavPoint ToScreen(const TavPoint& ptView) = 0;
  virtual TAV::CStringT<char16_t> GetAccName() = 0;
  // The widget into whose coordinates a mouse position at the point (in
  // the main view's coordinates) is converted.
  virtual QWidget* GetViewFromPoint(const TavPoint& pt) = 0;
  virtual bool Draw(TavRect& rc, CTavUIElementDrawContext& context) = 0;
  virtual void HandleScrollOffsetChanged(int nX, int nY) = 0;

 protected:
  ~ITavUIElementNativeInterface() = default;
};

// The native interface of an element, or null when it has none.
ITavUIElementNativeInterface* TavNativeInterface(ITavUIElement* pElement);

// While one lives, the background views that `DestroyViews` lets go inside
// `pTop` are deleted at once, not hidden and deleted later: for an owner
// that deletes `pTop` with all its children before it returns (a dialog's
// destructor), so no view of it would outlive the call anyway. One at a
// time; main thread only.
class CTavUIViewsGoNowScope {
 public:
  explicit CTavUIViewsGoNowScope(QWidget* pTop);
  ~CTavUIViewsGoNowScope();
  CTavUIViewsGoNowScope(const CTavUIViewsGoNowScope&) = delete;
  CTavUIViewsGoNowScope& operator=(const CTavUIViewsGoNowScope&) = delete;

  // Whether `pView` is inside the top widget of the live scope.
  static bool Covers(const QWidget* pView);

 private:
  QWidget* m_pPrevious;
};

class CTavUIElementNativeBase : public CTavUIElementBase, public ITavUIElementNativeInterface {
 public:
  explicit CTavUIElementNativeBase(ITavUIElement* pParent);

  // --- Overrides of the element base
  void ResetCache(int nFlags) override;
  ITavUIElement* UpdateFocusState(bool bFire, bool bToParent, bool bForce) override;
  void UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                   const CTavUIStylePropertySet* pParentStyle) override;
  void SetColor(const CTavUIColor* pColor) override;
  void* GetNativeInterface() override {
    return static_cast<ITavUIElementNativeInterface*>(this);
  }
  void Uninitialize(bool bDestroyViews) override;
  TavRect GetScreenPosition() override;

  // --- Native operations
  virtual bool IsWindow() override { return IsInitialized(); }
  virtual void DoBecomeFirstResponder();
  // Called by the background view's paint event; the painter is the
  // view's, the rectangle the area to repaint.
  virtual void DoDraw(TavRect& rc, void* pPainter);
  virtual void SetChecked(bool bChecked);
  virtual bool GetChecked() { return m_bChecked; }
  // Creates the element's native side inside the parent view; false when
  // its views or children could not be made.
  bool Initialize(QWidget* pParentView, bool bEnabled) override;
  // Background and foreground (tav-ui-native-style.cpp). Null or invalid
  // colours clear.
  virtual void SetBackgroundImage(const QImage* pImage);
  virtual void SetBackgroundColor(const QColor* pColor);
  virtual void SetBackgroundGradient(const QColor* pStart, const QColor* pMiddle,
                                     const QColor* pEnd, double dAngle);
  virtual void SetBackgroundEffect(const TAV::CStringT<char16_t>& sEffect);
  virtual void SetBackgroundFrame(TavRect rc, bool bVisible);
  virtual void SetBackgroundImageData(const TAV::CStringT<char>& sSvg, int nWidthOrMode,
                                      int nHeightOrMode);
  virtual void SetForegroundColor(const QColor* pColor);
  QWidget* BackgroundView() override;
  QWidget* GetViewFromPoint(const TavPoint& pt) override;
  bool Draw(TavRect& rc, CTavUIElementDrawContext& context) override;
  void HandleScrollOffsetChanged(int nX, int nY) override {
    (void)nX;
    (void)nY;
  }
  // Min and preferred width and height as integer properties.
  virtual void SetSize(const TavSize& size);
  // Stores the closes-window code and adds a click listener that closes
  // the element's window with it (the element's id when the code is -1).
  virtual void SetClosesWindow(int nCode);
  TAV::CStringT<char16_t> GetAccName() override { return TAV::CStringT<char16_t>(); }
  // Screen point to a point relative to the top left of the view.
  TavPoint ToRelative(const TavPoint& ptScreen) override;
  // A point of the view to the screen.
  TavPoint ToScreen(const TavPoint& ptView) override;
  virtual HWND GetHWND();
  virtual HWND GetParentHWND();
  virtual bool DoDraw(TavRect& rc, CTavUIElementDrawContext& context);
  virtual void UninitializeChildElements(bool bDestroyViews) { (void)bDestroyViews; }
  virtual bool CreateViews(QWidget* pParentView);
  virtual bool DestroyViews();
  virtual bool CreateElements(QWidget* pParentView);
  // Queues one application of the whole style after the current event.
  // All elements queued before the queue runs are applied in one posted
  // call, in the order they were queued.
  virtual void InvalidateStyle();
  // Applies the effective style to the views (tav-ui-native-style.cpp).
  virtual void ApplyStyle();
  virtual void BecomeFirstResponder();

  // Re-applies the style inherited from the parent element.
  void RenewStyle();
  // The font of the effective style, with the FontStyle bits of the text
  // (italic, underline, strike-out).
  QFont GetStyleFont() const;
  // False when a min and a preferred dimension are both set and differ.
  bool GetSize(TavSize& size);
  // The click listener of `SetClosesWindow`; false without a window.
  bool OnCloseWindow();
  int GetClosesWindowCode() const { return m_nClosesWindow; }
  bool IsStyleUpdatePending() const { return m_bStyleUpdatePending; }
  QWidget* GetParentView() const { return m_pParentView; }

 protected:
  // Reports "!m_bInitialized" (level 0) when still initialised, then
  // uninitialises.
  ~CTavUIElementNativeBase() override;

  bool ApplyStyleChanges(const CTavUIStyleChanges& changes) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  bool IsPosUptodate(const TavRect& rc, bool bVisible) const override;
  void OnLayoutChanged() override;
  void FinishUpdate(const TavRect& rc, bool bVisible) override;

  // A label or line edit as the view takes FontStyle's italic, underline
  // and strike-out and the ForegroundColor (else the palette's text
  // colour) at once; other views are left alone.
  void ApplyTextAttributes();

  // The background view as a `TavView`, or null.
  TavView* GetTavView() const;
  // The deferred style applications queued by `InvalidateStyle`.
  static void RunPendingStyleApplications();

  QPointer<QWidget> m_pParentView;      // not owned
  QPointer<QWidget> m_pBackgroundView;  // owned; deleted by DestroyViews and the destructor
  bool m_bChecked = false;
  bool m_bStyleUpdatePending = false;
  bool m_bInBecomeFirstResponder = false;
  int m_nClosesWindow = -1;
  // The next layout pass does not count the position as up to date.
  bool m_bLayoutStale = false;
  bool m_bDestroying = false;  // inside the destructor
};

// The window number of a window, as a handle.
HWND toHwnd(QWidget* pWindow);
