// The screen buffer and control functions on their own: caret notation,
// wrap flags, reflow, the alternate screen, the scroll-back view, paste,
// reports and the cases tmux cannot judge.
#include <gtest/gtest.h>

#include "terminal/tests/term-test-support.h"

namespace {

const std::string E = "\x1b";

TEST(TermScreen, CaretNotationOfEchoedDelete) {
  TestTerminal t;
  ASSERT_TRUE(t.Put("abc^H"));
  EXPECT_EQ(t.ScreenText(0), "ab");
  EXPECT_EQ(t.CursorX(), 2);
  TestTerminal u;
  ASSERT_TRUE(u.Put("a^^?"));
  EXPECT_EQ(u.ScreenText(0), "a");
}

TEST(TermScreen, WrapFlagsAndReflow) {
  TestTerminal t(80, 24);
  std::string line(80, 'x');
  ASSERT_TRUE(t.Put(line));
  EXPECT_EQ(t.CursorX(), 80);
  EXPECT_TRUE(t.WrapPending());
  ASSERT_TRUE(t.Put("y"));
  EXPECT_EQ(t.CursorX(), 1);
  EXPECT_EQ(t.CursorY(), 1);
  EXPECT_EQ(t.GetScreenLine(0)->Wrap(), 1);
  EXPECT_EQ(t.GetScreenLine(1)->Wrap(), 2);

  TestTerminal r(80, 24);
  ASSERT_TRUE(r.Put(line + "\r\nnext"));
  r.Resize(40, 24);
  EXPECT_EQ(r.ScreenText(0), std::string(40, 'x'));
  EXPECT_EQ(r.ScreenText(1), std::string(40, 'x'));
  EXPECT_EQ(r.GetScreenLine(0)->Wrap(), 1);
  EXPECT_EQ(r.GetScreenLine(1)->Wrap(), 2);
  EXPECT_EQ(r.ScreenText(2), "next");
  r.Resize(80, 24);
  EXPECT_EQ(r.ScreenText(0), line);
  EXPECT_EQ(r.GetScreenLine(0)->Wrap(), 0);
  EXPECT_EQ(r.ScreenText(1), "next");
}

TEST(TermScreen, ResizeOnAlternateScreenReflowsMainWhenLeft) {
  TestTerminal t(80, 24);
  ASSERT_TRUE(t.Put(std::string(80, 'm') + E + "[?1049h"));
  t.Resize(40, 24);
  ASSERT_TRUE(t.Put(E + "[?1049l"));
  EXPECT_EQ(t.ScreenText(0), std::string(40, 'm'));
  EXPECT_EQ(t.ScreenText(1), std::string(40, 'm'));
}

TEST(TermScreen, ScrollBackViewAndNewOutput) {
  TestTerminal t(80, 24);
  std::string s;
  for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(t.Put(s));
  EXPECT_GT(t.ScrollBackLines(), 4900u);
  EXPECT_TRUE(t.SetViewTop(0));
  EXPECT_EQ(t.Text(t.ViewTop()), "line 0");
  int row, col;
  EXPECT_FALSE(t.GetCursorScreenPos(row, col));
  EXPECT_FALSE(t.SetViewTop(t.TotalLines()));
  ASSERT_TRUE(t.Put("more"));
  EXPECT_EQ(t.ViewTop(), t.TotalLines() - 24);
  EXPECT_TRUE(t.GetCursorScreenPos(row, col));
  EXPECT_EQ(t.ScrollView(-10), -10);
  EXPECT_EQ(t.ScrollView(100), 10);
}

TEST(TermScreen, PasteAndBracketedPaste) {
  TestTerminal t;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(t.Paste("a\r\nb\nc", err, sErr));
  EXPECT_EQ(t.m_sent, "a\rb\rc");
  t.m_sent.clear();
  ASSERT_TRUE(t.Put(E + "[?2004h"));
  ASSERT_TRUE(t.Paste("x", err, sErr));
  EXPECT_EQ(t.m_sent, E + "[200~x" + E + "[201~");
}

TEST(TermScreen, Reports) {
  struct {
    std::string in, sent;
  } cases[] = {
      {E + "[3;5H" + E + "[6n", E + "[3;5R"},
      {E + "[5n", E + "[0n"},
      {E + "[c", E + "[?62;1;4;6;7;9;14;15;22;23;24;42c"},
      {E + "[>c", E + "[>41;136;0c"},
  };
  for (const auto& c : cases) {
    TestTerminal t;
    ASSERT_TRUE(t.Put(c.in));
    EXPECT_EQ(t.m_sent, c.sent);
  }
}

TEST(TermScreen, ControlFunctionEdges) {
  TestTerminal t(80, 24);
  ASSERT_TRUE(t.Put(E + "[100C"));
  EXPECT_EQ(t.CursorX(), 79);
  ASSERT_TRUE(t.Put(E + "[4;1H" + E + "[99A"));
  EXPECT_EQ(t.CursorY(), 0);
  ASSERT_TRUE(t.Put(E + "[1;76H\t"));
  EXPECT_EQ(t.CursorX(), 79);

  TestTerminal m(80, 24);
  ASSERT_TRUE(m.Put("top\r\n" + E + "[5;20r"));
  EXPECT_EQ(m.TopMargin(), 4);
  EXPECT_EQ(m.BottomMargin(), 19);
  ASSERT_TRUE(m.Put(E + "[5;1Hrow4" + E + "[20;1H\n"));
  EXPECT_EQ(m.ScrollBackLines(), 1u);
  EXPECT_EQ(m.Text(0), "row4");
  EXPECT_EQ(m.ScreenText(0), "top");

  TestTerminal x;
  ASSERT_TRUE(x.Put("0123456789\r" + E + "[2C" + E + "[7X"));
  EXPECT_EQ(x.ScreenText(0), "01       9");

  TestTerminal o;
  ASSERT_TRUE(o.Put(E + "[?6h"));
  EXPECT_TRUE(o.m_bOriginMode);
  EXPECT_FALSE(o.m_bAutoWrap);

  TestTerminal c;
  ASSERT_TRUE(c.Put(E + "[38;2;10;20;30mA"));
  const TavSSHTermSym& a = c.GetScreenLine(0)->At(0);
  EXPECT_TRUE(a.attr & TavSym_FgRgb);
  EXPECT_EQ(a.fg[0], 10);
  EXPECT_EQ(a.fg[2], 30);
  ASSERT_TRUE(c.Put(E + "[38;5;196mB"));
  EXPECT_TRUE(c.GetScreenLine(0)->At(1).attr & TavSym_FgPalette);
  EXPECT_EQ(c.GetScreenLine(0)->At(1).fg[0], 196);
}

// Margins beyond the screen or upside down are refused, so later scrolls
// stay inside the screen's lines.
TEST(TermScreen, OutOfRangeMarginsRefused) {
  TestTerminal t(20, 5);
  ASSERT_TRUE(t.Put(E + "[3;200r"));
  EXPECT_EQ(t.BottomMargin(), 4);
  ASSERT_TRUE(t.Put(E + "[4;2r" + E + "[100;1H\n\n\nx" + E + "[10M" + E + "[10L"));
  EXPECT_EQ(t.TopMargin(), 2);
}

// An erase above the cursor keeps what lies below it (and erasing from a
// column past the first keeps the cells before it).
TEST(TermScreen, PartialEraseKeepsTheRest) {
  TestTerminal t(20, 5);
  ASSERT_TRUE(t.Put("one\r\ntwo\r\nthree" + E + "[2;2H" + E + "[1J"));
  EXPECT_EQ(t.ScreenText(1), "  o");
  EXPECT_EQ(t.ScreenText(2), "three");
  EXPECT_EQ(t.ScrollBackLines(), 0u);
  TestTerminal u(20, 5);
  ASSERT_TRUE(u.Put("abcdef\r\nxyz" + E + "[1;3H" + E + "[J"));
  EXPECT_EQ(u.ScreenText(0), "ab");
  EXPECT_EQ(u.ScreenText(1), "");
}

TEST(TermScreen, TitleFromOsc) {
  struct Frame : TavSSHBaseFrame {
    std::u16string title;
    void Bell() override {}
    void Invalidate() override {}
    bool BeginDraw(TavTermErr&, TAV::CStringT<char>&) override { return true; }
    void ClearBackground() override {}
    void DrawLine(int, const TavSSHTermLine*, int, int) override {}
    bool EndDraw(TavTermErr&, TAV::CStringT<char>&) override { return true; }
    void UpdateScrollSize() override {}
    void UpdateCursor() override {}
    void SetTitle(const TAV::CStringT<char16_t>& s) override { title = s.GetRawString(); }
    bool PostSSHMessage(TavTermErr&, TAV::CStringT<char>&) override { return true; }
    void OnSessionEnd(const TAV::CStringT<char>&) override {}
  } f;
  TestTerminal t(80, 24, &f);
  ASSERT_TRUE(t.Put(E + "]2;my title \x07"));
  EXPECT_EQ(f.title, u"my title");
  ASSERT_TRUE(t.Put(E + "]10;other\x07"));
  EXPECT_EQ(f.title, u"my title");
  // The parser keeps a non-ASCII character of a string as a space.
  ASSERT_TRUE(t.Put(E + "]0;caf\xC3\xA9!\x07"));
  EXPECT_EQ(f.title, u"caf !");
}

}  // namespace

namespace {

// Host output can make lines long (insertions, very long wrapped runs): a
// line stays below its cell limit and a reflow of a long run does not stop
// the program.
TEST(TermScreen, LongLinesStayBounded) {
  TestTerminal t(20, 4);
  std::string s = "x";
  for (int i = 0; i < 20; ++i) s += "\x1b[5000@";
  ASSERT_TRUE(t.Put(s));
  EXPECT_LT(t.GetScreenLine(0)->Used(), 0xFFFFu);
  EXPECT_EQ(t.ScreenText(0), "x");

  TestTerminal r(80, 24);
  ASSERT_TRUE(r.Put(std::string(80 * 1000, 'w')));
  r.Resize(40, 24);
  r.Resize(100, 24);
  EXPECT_EQ(r.ScreenText(23),
            std::string(100, 'w').substr(0, (80 * 1000) % 100 ? (80 * 1000) % 100 : 100));
}

}  // namespace
