// tav-ui-dialog-window.h: the widgets a dialog's window is made of and the
// delegates that turn their events into the dialog's hooks.
//
// `TavUIDialogWindow` and `TavUIPanel` are top-level `QWidget`s (not
// `QDialog`: its own Return and Escape handling would pre-empt the
// toolkit's). The content view fills the window. Events reach the delegate:
// the first show (after the show has been processed) is the window's first
// update, activation and deactivation are becoming and resigning key, a
// close asked for by the user (close button, window manager, Escape) is
// allowed by the dialog's `OnClose`, while a close made by the program
// (`closeWindow`) is not asked. Escape released in the window closes it
// when `OnClose` agrees; a panel that is a sheet ends the sheet with 0 and
// only hides.
//
// Focus tracking: after the keyboard focus moves inside the window, the
// window (on the next turn of the loop) finds the responder: the focused
// widget or its nearest ancestor that has the slots `onFocus()` and
// `onBlur()` (the toolkit's text fields); when it differs from the last
// one, the last gets `onBlur` and the new one `onFocus`, once each.
//
// The delegates hold a plain pointer to their dialog, cut by the dialog's
// destructor (`setDialogInvalidated`), after which they do nothing.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class CTavUIDialog;

class TavUIDialogDelegate : public QObject {
  Q_OBJECT

 public:
  explicit TavUIDialogDelegate(CTavUIDialog* pDialog);
  ~TavUIDialogDelegate() override;

  CTavUIDialog* dialog() const { return m_dlg; }
  void setDialogInvalidated() { m_dlg = nullptr; }
  // The first call only: `OnInit` (0, 0).
  void windowDidUpdate();
  // Whether the dialog's `OnClose` allows a close; false without a dialog.
  bool windowShouldClose();
  virtual void windowWillClose(QWidget* pWindow);
  // `OnShowWindow`, true the first time.
  void windowDidBecomeKey();
  // `performDidResignKey` on the next turn of the loop.
  void windowDidResignKey();
  // Blurs the root element; a close-on-deactivate dialog closes 0.1 s
  // later unless its window is active again by then.
  void performDidResignKey();
  void cancelPendingResignKey();
  void windowWillMiniaturize();
  void windowDidDeminiaturize();
  // A resize of the window is under way (resizable windows only).
  virtual void windowWillResize(QWidget* pWindow);

 protected:
  CTavUIDialog* m_dlg;  // not owned; null once invalidated
  bool m_bInitialized = false;
  bool windowWasShownFirstTime = false;

 private:
  QTimer m_resignKeyTimer;
};

class TavUIModalDialogDelegate : public TavUIDialogDelegate {
  Q_OBJECT

 public:
  using TavUIDialogDelegate::TavUIDialogDelegate;
  // When the window is the running modal window: stops the loop with the
  // dialog's result code (2 when negative) and hides the window; then the
  // dialog's `Cleanup`.
  void windowWillClose(QWidget* pWindow) override;
  void windowWillResize(QWidget* pWindow) override;
};

class TavUIDialogWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TavUIDialogWindow(QWidget* pParent = nullptr);
  ~TavUIDialogWindow() override;

  void setDelegate(TavUIDialogDelegate* pDelegate) { m_pDelegate = pDelegate; }
  TavUIDialogDelegate* delegate() const { return m_pDelegate; }
  // Makes the widget the content view, filling the window.
  void setContentView(QWidget* pContent);
  QWidget* contentView() const { return m_pContent; }
  // The program's close: no `OnClose` is asked. Answers whether it closed.
  bool closeWindow();
  virtual bool isPanel() const { return false; }

  // Focus tracking (see the file comment).
  QWidget* lastResponder() const { return m_pLastResponder; }
  void checkFirstResponder();
  static bool focusResponder(QWidget* pResponder);
  static bool blurResponder(QWidget* pResponder);

 protected:
  bool event(QEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  // What Escape does once `OnClose` agreed.
  virtual void dismissWithEscape();

 private:
  QPointer<TavUIDialogDelegate> m_pDelegate;
  QPointer<QWidget> m_pContent;
  QPointer<QWidget> m_pLastResponder;
  bool m_bProgramClose = false;
  bool m_bUpdated = false;
  bool m_bMinimized = false;
};

// The window of modal runs, sheets, sessions and non-activating dialogs.
class TavUIPanel : public TavUIDialogWindow {
  Q_OBJECT

 public:
  using TavUIDialogWindow::TavUIDialogWindow;
  bool isPanel() const override { return true; }

 protected:
  void dismissWithEscape() override;
};
