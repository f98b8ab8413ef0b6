// tav-ui-dialog.h: `CTavUIDialog`, the window class every dialog and
// window of the toolkit derives from, and `CTavUIWindow`, a dialog without
// a title.
//
// A dialog puts its content view (tav-ui-dialog-base.h) into a top-level
// widget of its own making (tav-ui-dialog-window.h), sizes and places it
// from the element tree, shows it with Windows show codes, closes and
// destroys it, remembers its frame under an autosave name, and tells
// subclasses what happens through its virtual operations and the base's
// sinks. It runs modelessly (`Create`), modally (`DoModal`, a nested loop
// over an application-modal window), as a sheet (`DoSheet`, a
// window-modal window over a visible parent with a completion) or as a
// modal session (`StartModalSession`, an application-modal window without
// a loop).
//
// Window handles are window numbers (tav-window.h); `toNSWindow` looks a
// handle up each time, so a parent that has closed acts as no parent.
// Command and result ids: 1 IDOK, 2 IDCANCEL, 3 IDABORT, 4 IDRETRY,
// 5 IDIGNORE, 6 IDYES, 7 IDNO; a result code below 0 ends a loop as 2.
// Loop answers of the modal service: -1000 after `EndModalLoopKeepWindow`,
// -1001 after `AbortModal`, 0 for a sheet ended with Escape.
//
// Platform notes: the parent window becomes the transient parent; topmost
// is `WindowStaysOnTopHint`; the standard buttons are window hints;
// non-activating is `WA_ShowWithoutActivating`; no title is an empty
// title, no border a frameless window. `SetMenu` gives the window a menu
// bar (there is no application menu bar here). `SetCanJoinAllSpaces` only
// stores its flag (no Spaces). `ActivateCaller` answers false: there is no
// portable way to raise another program's window, so a dialog is never
// closed "after the caller came to the front".
//
// Frame memory: frames live in "window-frames.ini" of the profile folder
// ($XDG_CONFIG_HOME/Zemo, default ~/.config/Zemo), one section per
// autosave name with the keys x, y, width and height.
//
// Ownership: a dialog is owned by the code that makes it; the COM-like
// counting (tav-ui-unknown-owner.h) serves dialogs shared through
// `IUnknown`. The sheet completion and session steps hold the dialog by
// plain pointer: keep it alive until they have run.
//
// REQUIRES: the QApplication exists before a dialog is made (its content
// view is a widget).
//
// Thread-safety: main (GUI) thread only, except `ShowWindow`, which runs
// itself on the main thread and waits when called from another.
#pragma once

#include <functional>

#include <QPointer>

#include "ui/qt/tav-ui-dialog-base.h"
#include "ui/qt/tav-ui-dialog-window.h"
#include "ui/qt/tav-ui-unknown-owner.h"

class QMenuBar;
class QScreen;
class QMenu;

// The window with that handle, or null (0, or a closed window).
QWidget* toNSWindow(long nHandle);

class CTavUIDialog
    : public CTavUIDialogBase,
      public CIUnknownOwnerOrContainedImpl<CTavUIDialog, IUnknown, IUnknown, &IID_Null> {
 public:
  CTavUIDialog(const char16_t* pszTitle = nullptr, unsigned nStyle = 0, unsigned nExStyle = 0);
  ~CTavUIDialog() override;

  // --- virtual operations, in slot order after the base's
  bool IsElementInitialized() override { return m_bElementsInitialized; }
  void SetMinSize(const TavSize& size) override;
  void Topmost(bool bTopmost) override;
  void SetWindowTitle(const char16_t* pszTitle) override;
  void SetResize(bool bResize) override;
  void NoStandardButton(TavWindowButton button) override;
  void SetNonactivatingPanel(bool b) override;
  bool EndModalLoopKeepWindow() override;
  int GetStyleMask() override;
  bool AdjustDefaultSize(TavSize& size) override;
  virtual void SetDefaultWindowPos();
  virtual void UpdateWindowSize();
  // Records the id as result code (with a window) and fires the command
  // sink with a kind 8 event; returns 0.
  virtual int OnDialogCommand(int nId);
  virtual void OnElementsInitialized();
  virtual void OnMiniaturize();
  virtual void OnDeminiaturize();
  virtual void OnBeforeResize() {}
  virtual void StandardButton(TavWindowButton button);
  // Fires the sinks, starts the waiting timers, places the focus.
  virtual int OnInit(unsigned nMsg, long nParam);
  virtual void OnBeforeWindowCreate() { m_onBeforeWindowCreate.Invoke(); }
  virtual void OnBeforeElementsInitialize() { m_onBeforeElementsInitialize.Invoke(); }
  virtual void OnCreate() { m_onCreate.Invoke(); }
  virtual void OnShowWindow(bool) { m_onShowWindow.Invoke(); }
  virtual void OnWindowDestroyed() { m_onWindowDestroyed.Invoke(); }
  // Whether the user may close the window (close button, Escape).
  virtual bool OnClose() { return true; }

  // --- windows
  // The modeless window (not shown); true when a window exists afterwards.
  bool Create(long nParent = 0);
  // Prepares the content view for embedding without a window.
  QWidget* CreateContentView();
  TavUIModalDialogDelegate* CreateWindowDelegate();
  bool IsWindow() const { return m_hWnd != 0; }
  bool IsWindowVisible() const;
  bool IsModeless() const { return m_bModeless; }
  long GetHandle() const { return m_hWnd; }
  QWidget* GetWindow() const { return m_pWindow; }
  operator QWidget*() const { return m_pWindow; }
  // Windows show codes: 0, 6, 11 hide; 1, 2, 3, 5, 9, 10 show and
  // activate; 4, 7, 8 show without activating; others nothing.
  void ShowWindow(int nCode);
  void ShowAndActivate() { ShowWindow(1); }
  void SetFocus();
  bool Close();
  bool EndDialog(int nCode);
  void DestroyWindow();
  void DisconnectObject() { DestroyWindow(); }
  void CloseWndOrSheet();
  void Cleanup();
  // Message 16 (close): closes (or ends the loop), then asks the
  // application to quit; 1. Any other message: 0.
  int PostMessage(unsigned nMessage);
  void SetFrameAutosaveName(const TAV::CStringT<char16_t>& sName);
  bool LoadFrameSize();
  void SaveFrameSize();
  // The menu becomes the window's menu bar (held by the window).
  void SetMenu(QMenu* pMenu);
  QMenuBar* GetMenuBar() const;
  void ShowTitleBar();
  void SetCanJoinAllSpaces(bool b) { m_bCanJoinAllSpaces = b; }
  void SetWindowIcon(CTavUIImage* pImage);
  void AdjustWindowPos(int nFlags);
  // Whether the window is the topmost one under the pointer.
  bool IsUnderCursor() const;
  // Whether the pointer is inside the window's rectangle, whatever covers it.
  bool IsUnderCursor();

  // --- caller activation (see the file comment)
  void SetCallerParams(const TAV::CStringT<char>& sBundleId, int nPid);
  void SaveCallerAndActivate();
  bool ActivateCaller();
  bool CloseAfterDelayToPreventWindowBlinking(signed char bUseOnClose);

  // --- the screen of the next window
  static void SetMenuActionScreen(QScreen* pScreen);
  static QScreen* GetMenuActionScreen();
  static void ForgetAboutMenuActionScreen();
  static QScreen* GetAndForgetAboutMenuActionScreen();

  // --- modal runs (tav-ui-dialog-modal.cpp)
  int DoModal(long nParent = 0);
  void DoSheet(long nParent, std::function<void(long)> completion);
  int DoModalSheet(long nParent);
  void RunModalSheetForWindow(long nParent);
  void StartModalSession();
  void RunModalSession();
  void EndModalSession();
  bool IsModalSessionRunning() const { return m_bModalSession; }
  void StopModal();
  void AbortModal();
  static CTavUIDialog* GetModalDialog();
  bool NeedStopModalLoopBeforeRunningNewOne() const { return m_bNeedStopModalLoop; }
  void SetNeedStopModalLoopBeforeRunningNewOne() { m_bNeedStopModalLoop = true; }

  void AddToList();
  void RemoveFromList();

 protected:
  // A new window of the class, its frame and flags from the dialog.
  TavUIDialogWindow* MakeWindow(bool bPanel, int nMask, QWidget* pParent);
  // Stores the window, its handle and a new delegate; installs the content.
  void AdoptWindow(TavUIDialogWindow* pWindow);
  // Centres rc on the parent, or on the screen's available area.
  static void CenterRect(QRect& rc, QWidget* pParent, QScreen* pScreen);
  void ApplySizeLimits();
  void ApplyWindowHints(QWidget* pWindow);
  // The closing code handed to the modal service (2 for negative).
  int LoopCode() const { return m_nDlgResultCode < 0 ? 2 : m_nDlgResultCode; }

  long m_hWnd = 0;
  bool m_bModeless = false;
  bool m_bElementsInitialized = false;
  bool m_bNeedStopModalLoop = false;
  bool m_bCanJoinAllSpaces = false;
  QPointer<TavUIDialogWindow> m_pWindow;
  long m_hParent = 0;
  TAV::CStringT<char> m_strCallerBundleId;
  int m_nCallerPid = 0;
  bool m_bCloseNeeded = true;
  TavUIModalDialogDelegate* m_windowDelegate = nullptr;  // owned
  bool m_bModalSession = false;
  CTavUIDialog* m_pNextDialog = nullptr;
  TAV::CStringT<char16_t> m_sAutosaveName;
};

template <class T>
class CTavUIWindowT : public CTavUIDialog {
 public:
  CTavUIWindowT(unsigned nStyle = 0, unsigned nExStyle = 0)
      : CTavUIDialog(nullptr, nStyle, nExStyle) {}
};

class CTavUIWindow : public CTavUIWindowT<CTavUIWindow> {
 public:
  CTavUIWindow(unsigned nStyle = 0, unsigned nExStyle = 0)
      : CTavUIWindowT<CTavUIWindow>(nStyle, nExStyle) {}
  CTavUIWindow(IUnknown*, unsigned nStyle, unsigned nExStyle)
      : CTavUIWindowT<CTavUIWindow>(nStyle, nExStyle) {}
};
