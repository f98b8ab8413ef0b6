// terminal-parser-fuzz.cpp: fuzzes the terminal's parser and screen.
//
// The first two bytes choose the screen size (1-120 columns, 1-60 rows);
// the rest is fed as the host's output in chunks whose lengths come from
// the input, with resizes and scroll-back moves in between. Whatever the
// bytes: the cursor stays on the active screen, the screen has as many
// lines as rows, the margins lie inside it, no line reaches 65535 cells, a
// failed feed carries kind 6 and a text, and the view top is a line of the
// combined list. Violations trap.
#include <cstddef>
#include <cstdint>

#include "terminal/tav-ssh-terminal.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

class FuzzTerminal : public TavSSHTerminal {
 public:
  FuzzTerminal() : TavSSHTerminal(nullptr, nullptr) {}
  bool SendToHost(const CStr&, TavTermErr&, CStr&) override { return true; }
};

void CheckScreen(const FuzzTerminal& t) {
  Check(t.ScreenLines() == static_cast<size_t>(t.Rows()));
  Check(t.CursorY() >= 0 && t.CursorY() < t.Rows());
  Check(t.CursorX() >= 0);
  Check(t.TopMargin() >= 0 && t.TopMargin() <= t.BottomMargin() && t.BottomMargin() < t.Rows());
  Check(t.TotalLines() == 0 || t.ViewTop() < t.TotalLines());
  for (size_t i = 0; i < t.ScreenLines(); ++i) Check(t.GetScreenLine(i)->Used() < 0xFFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzTerminal t;
  t.Resize(1 + data[0] % 120, 1 + data[1] % 60);
  size_t i = 2;
  while (i < size) {
    size_t n = 1 + data[i] % 64;
    ++i;
    if (n > size - i) n = size - i;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    if (!t.Feed(data + i, n, err, sErr)) Check(err == TavTErr_Failure && !sErr.IsEmpty());
    i += n;
    CheckScreen(t);
    if (i < size && data[i] == 0xFF && i + 2 < size) {
      t.Resize(1 + data[i + 1] % 120, 1 + data[i + 2] % 60);
      CheckScreen(t);
      t.SetViewTop(0);
      t.ScrollView(data[i + 1] % 7 - 3);
      i += 3;
    }
  }
  return 0;
}
