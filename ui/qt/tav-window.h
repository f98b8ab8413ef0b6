// tav-window.h: the window operations the toolkit needs: the registry of
// top-level windows (numbers as handles, activation order), the keyboard
// focus chain, the modal service (nested loops with result codes, sheets)
// and centring on a screen.
//
// Window numbers: every top-level widget that asks gets a number, unique
// for the process (1, 2, ...); the number stays while the window lives.
// The front window is the one activated last; windows never activated
// follow, in the order they got numbers.
//
// Modal service: `RunModal` shows a window application-modal and runs a
// nested event loop until `StopModal` (with a code) or `AbortModal`; the
// innermost running window is the `ModalWindow`. A sheet is a window-modal
// window over a visible parent with a completion; without a visible parent
// it runs modally instead and its completion gets -1000.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <functional>

#include <QStringList>

class QScreen;
class QWidget;

// The response a completion gets when the window ran modally.
constexpr int kTavModalStopResponse = -1000;
// The code of an aborted modal loop.
constexpr int kTavModalAbortResponse = -1001;

// The number of a top-level window (assigned on first use); 0 for null.
int TavWindowNumber(QWidget* pWindow);
// The live window with the number, or null.
QWidget* TavWindowFromNumber(int nNumber);
// The index-th front-most visible (or, when allowed, minimised) window
// whose class name (`metaObject()->className()`) is in the list, or null.
QWidget* TavTopWindowWithClassNameIn(const QStringList& classNames, unsigned int nIndex,
                                     bool bAllowMinimized = false);

// Links the tab order of the window's widgets: depth first, in child order;
// a line edit's insides are not descended into.
void TavRecalculateKeyViewLoop(QWidget* pWindow);
// The same 10 ms from now; a request still pending is replaced.
void TavScheduleRecalculateKeyViewLoop(QWidget* pWindow);
bool TavIsKeyViewLoopPending(QWidget* pWindow);
// Switches the automatic rebuilding off (or on again) for the window.
void TavSetDisableRecalcKeyViewLoop(QWidget* pWindow, bool bDisable);
bool TavDisableRecalcKeyViewLoop(QWidget* pWindow);

// Centres the window in the screen's available area (null: its own screen).
void TavCenterOnScreen(QWidget* pWindow, QScreen* pScreen);

class CTavModalService {
 public:
  // Shows the window application-modal and runs a loop until it is
  // stopped; returns the code.
  static int RunModal(QWidget* pWindow);
  // Ends the innermost modal loop with the code; nothing without one.
  static void StopModal(int nCode);
  static void AbortModal();
  // The window of the innermost running modal loop, or null.
  static QWidget* ModalWindow();
  // A sheet over the parent, or (parent hidden or null) a modal run whose
  // completion gets -1000. The completion may be empty.
  static void BeginSheet(QWidget* pSheet, QWidget* pParent,
                         std::function<void(int)> completion);
  // Ends a sheet: its completion gets the code, the sheet is hidden.
  static void EndSheet(QWidget* pSheet, int nCode);
  static bool IsSheet(QWidget* pWindow);
  static QWidget* SheetParent(QWidget* pWindow);
};
