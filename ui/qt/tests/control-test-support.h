// control-test-support.h: what the tests of the list box, select, combo
// box and tree view share: a listener that counts, and an element shown
// in a window of its own that is taken down (its listeners first) when
// the test ends.
#pragma once

#include <memory>

#include "ui/qt/tests/qt-test-support.h"

namespace zemo::test {

// Counts its calls; answers false (not handled).
struct CCounter {
  int n = 0;
  bool Count() {
    n++;
    return false;
  }
  // A counted listener for a simple sink.
  CRefCountingPtr<ITavUISimpleListener> Listener() {
    return CRefCountingPtr<ITavUISimpleListener>(
        new CTavSimpleEventHandlerT<CCounter>(this, &CCounter::Count));
  }
};

template <class T>
struct CShown {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<T> sp;

  // Shows the element in a window of the size, laid out at the rectangle.
  void Show(T* pElement, int nWidth, int nHeight, const TavRect& rc) {
    pWindow = MakeWindow(nWidth, nHeight);
    sp = pElement;
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    sp->UpdateLayout(rc, true);
  }
  ~CShown() {
    if (!sp) return;
    sp->DetachAllCallbacks();  // the test's listeners may be gone already
    sp->Uninitialize(true);
  }
};

}  // namespace zemo::test
