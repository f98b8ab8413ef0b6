// tav-ssh-terminal.cpp: lines, colours and the screen buffer of the terminal.
#include "terminal/tav-ssh-terminal.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the terminal's cells, lines and screens, and turns printed characters into changes to
// them. Bytes enter through Feed, the inherited parser hands printable codes to OnAddPrintSym, and
// that writes at the cursor, wrapping and scrolling as needed; Draw then passes the lines from
// m_nViewTop on to the frame. The cursor, the margins and the pending wrap are shared by both
// screens and refer to whichever list Screen() returns. Both lists start empty, so Resize has to
// run before printing, or there is no cursor line and printing fails.
TavSSHTermSym MakeBlank() {
  TavSSHTermSym s;
  s.code = 0x20;
  return s;
}

}  // namespace

// Differs from a default-constructed cell, whose code is 0: HasContent therefore counts a
// never-written cell inside the used range as content, but not a plain space.
const TavSSHTermSym g_TavSSHBlankSym = MakeBlank();

// The blank is a constant initialised before main; nothing to rebuild.
void TavSSHResetBlankSym() {}

// The colour bytes are compared even when no colour flag is set, so code that clears a flag must
// zero the bytes too if the cell is to equal the blank.
bool TavSSHTermSym::operator==(const TavSSHTermSym& o) const {
  return code == o.code && (attr & TavSym_AttrMask) == (o.attr & TavSym_AttrMask) &&
         std::memcmp(fg, o.fg, 3) == 0 && std::memcmp(bg, o.bg, 3) == 0;
}

// ---------------------------------------------------------------------------
// Lines

TavSSHTermLine::TavSSHTermLine(size_t nCapacity) : m_syms(nCapacity) {}

// Only ever enlarges the line. The added cells are default ones with code 0, and m_nUsed is left
// to the caller.
void TavSSHTermLine::Grow(size_t nCapacity) {
  TAV_ASSERT_EX(nCapacity < 0xFFFF, 0, "nTermCount < 0xFFFF", 1);
  if (nCapacity <= m_syms.size()) return;
  m_syms.resize(nCapacity);
}

void TavSSHTermLine::Empty() {
  // Clearing the used part is enough, because every cell from m_nUsed on is kept in its default
  // state. SetSym relies on this: cells it skips over must read as never written.
  std::fill(m_syms.begin(), m_syms.begin() + m_nUsed, TavSSHTermSym());
  m_nUsed = 0;
  m_nWrap = 0;
}

void TavSSHTermLine::Append(const TavSSHTermLine& other, size_t nFirst, size_t nCount) {
  if (nFirst >= other.m_nUsed) return;
  // Clamped to what the other line has left: with 10 used cells, nFirst 7 and nCount 5, three
  // cells are copied.
  AppendRaw(other.m_syms.data() + nFirst, std::min(nCount, other.m_nUsed - nFirst));
}

void TavSSHTermLine::AppendRaw(const TavSSHTermSym* p, size_t nCount) {
  // Grow may move the cells to new memory, so p must not point into this same line.
  if (m_nUsed + nCount > m_syms.size()) Grow(m_nUsed + nCount);
  std::copy(p, p + nCount, m_syms.begin() + m_nUsed);
  m_nUsed += nCount;
}

void TavSSHTermLine::AppendSyms(const TavSSHTermSym& sym, size_t nCount) {
  if (m_nUsed + nCount > m_syms.size()) Grow(m_nUsed + nCount);
  std::fill(m_syms.begin() + m_nUsed, m_syms.begin() + m_nUsed + nCount, sym);
  m_nUsed += nCount;
}

void TavSSHTermLine::SetSym(size_t i, const TavSSHTermSym& sym) {
  // The 80 spare cells save a resize for each character of a long line: writing cell 80 of an
  // 80-cell line makes room for 160. The highest index printing allows, 65452, leads to a capacity
  // of 65532, still under the limit asserted in Grow.
  if (i >= m_syms.size()) Grow(i + 80);
  m_syms[i] = sym;
  if (m_nUsed < i + 1) m_nUsed = i + 1;
}

void TavSSHTermLine::InsertSyms(size_t i, const TavSSHTermSym& sym, size_t nCount) {
  // A line stays below its cell limit: cells pushed beyond it are dropped.
  constexpr size_t kMax = kTavSSHMaxLineCells;
  if (nCount == 0 || i >= kMax) return;
  nCount = std::min(nCount, kMax - i);
  if (i > m_nUsed) m_nUsed = i;  // cells between stay never-written
  // Cells that the insertion would push past the limit are reset first. With 65450 used cells and
  // 5 inserted at cell 10, cells 65448 and 65449 go, and the line ends at exactly 65453.
  if (m_nUsed + nCount > kMax) {
    std::fill(m_syms.begin() + (kMax - nCount), m_syms.begin() + m_nUsed, TavSSHTermSym());
    m_nUsed = kMax - nCount;
  }
  if (m_nUsed + nCount > m_syms.size()) Grow(m_nUsed + nCount);
  // The ranges overlap and the cells move right, so they are moved last to first; a forward move
  // would overwrite cells not yet moved.
  std::move_backward(m_syms.begin() + i, m_syms.begin() + m_nUsed,
                     m_syms.begin() + m_nUsed + nCount);
  std::fill(m_syms.begin() + i, m_syms.begin() + i + nCount, sym);
  m_nUsed += nCount;
}

void TavSSHTermLine::FillSyms(size_t i, const TavSSHTermSym& sym, size_t nCount) {
  if (i >= m_nUsed) return;
  // The inner min keeps i + nCount from overflowing when a caller passes a huge count to mean the
  // rest of the line: with 10 used cells and i at 4, cells 4 to 9 are filled.
  size_t nEnd = std::min(m_nUsed, i + std::min(nCount, m_nUsed));
  std::fill(m_syms.begin() + i, m_syms.begin() + nEnd, sym);
}

void TavSSHTermLine::DeleteSyms(size_t i, size_t nCount) {
  if (i >= m_nUsed || nCount == 0) return;
  nCount = std::min(nCount, m_nUsed - i);
  std::move(m_syms.begin() + i + nCount, m_syms.begin() + m_nUsed, m_syms.begin() + i);
  // Resets the vacated tail so that cells past the used count stay default. Deleting 2 cells at
  // index 1 of 5 moves cells 3 and 4 to 1 and 2, then clears 3 and 4.
  std::fill(m_syms.begin() + m_nUsed - nCount, m_syms.begin() + m_nUsed, TavSSHTermSym());
  m_nUsed -= nCount;
}

bool TavSSHTermLine::HasContent() const {
  // A continuation line counts even when blank, so trimming empty lines at the end does not cut a
  // wrapped run short.
  if (m_nWrap == 2) return true;
  for (size_t i = 0; i < m_nUsed; ++i)
    if (m_syms[i] != g_TavSSHBlankSym) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Colours

uint32_t TavSSHPaletteColor(uint8_t n) {
  static const uint32_t kBase[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                     0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                     0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (n < 16) return kBase[n];
  // A cube of six levels per channel, with red changing slowest. Index 208 gives i = 192, so
  // levels 5, 2 and 0, which is 0xFF8700.
  if (n < 232) {
    static const uint32_t kLevel[6] = {0, 95, 135, 175, 215, 255};
    int i = n - 16;
    return (kLevel[i / 36] << 16) | (kLevel[(i / 6) % 6] << 8) | kLevel[i % 6];
  }
  // The last 24 entries are greys in steps of 10, from 8 at index 232 to 238 at index 255.
  uint32_t g = 8 + 10 * (n - 232);
  return (g << 16) | (g << 8) | g;
}

uint32_t TavSSHDefaultFg(bool bDark) { return TavSSHPaletteColor(bDark ? 7 : 0); }
uint32_t TavSSHDefaultBg(bool bDark) { return TavSSHPaletteColor(bDark ? 0 : 7); }

namespace {

// Returns false, with out untouched, when the symbol carries no colour of this kind or the mode is
// monochrome; the caller then puts in the default. The palette flag wins if both flags are set.
bool OneColor(uint16_t attr, uint16_t palFlag, uint16_t rgbFlag, const uint8_t* c,
              const TavSSHColorSettings& cs, uint32_t& out) {
  uint32_t v;
  if (attr & palFlag)
    v = TavSSHPaletteColor(c[0]);
  else if (attr & rgbFlag)
    v = (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
  else
    return false;
  if (cs.nColorMode == 1) return false;
  if (cs.nColorMode == 2) {
    // The weights add up to 256, so the shift by 8 keeps the result within 0 to 255; pure white
    // stays 255.
    uint32_t L = (77 * ((v >> 16) & 0xFF) + 150 * ((v >> 8) & 0xFF) + 29 * (v & 0xFF)) >> 8;
    if (cs.bDark) L = ((255 - L) * 120 + 80) / 255;
    v = (L << 16) | (L << 8) | L;
  }
  out = v;
  return true;
}

}  // namespace

void TavSSHResolveColors(const TavSSHTermSym& sym, const TavSSHColorSettings& cs, uint32_t& fg,
                         uint32_t& bg) {
  if (!OneColor(sym.attr, TavSym_FgPalette, TavSym_FgRgb, sym.fg, cs, fg))
    fg = TavSSHDefaultFg(cs.bDark);
  if (!OneColor(sym.attr, TavSym_BgPalette, TavSym_BgRgb, sym.bg, cs, bg))
    bg = TavSSHDefaultBg(cs.bDark);
}

// ---------------------------------------------------------------------------
// The screen

TavSSHTerminal::TavSSHTerminal(TavSSHBaseFrame* pFrame, ICopyCallbacks* pCallbacks)
    : m_pFrame(pFrame), m_pCallbacks(pCallbacks) {
  m_scrollBack.reserve(1024);
  m_main.reserve(128);
  m_alt.reserve(128);
}

TavSSHTerminal::~TavSSHTerminal() = default;

void TavSSHTerminal::Log(int nLevel, const CStr& s) {
  if (m_pCallbacks) m_pCallbacks->cbLog(nLevel, s, nullptr);
}

std::unique_ptr<TavSSHTermLine> TavSSHTerminal::NewLine() const {
  return std::make_unique<TavSSHTermLine>(static_cast<size_t>(std::max(m_nColumns, 0)));
}

size_t TavSSHTerminal::TotalLines() const {
  return m_bMainActive ? m_scrollBack.size() + m_main.size() : m_alt.size();
}

// Takes the same index as m_nViewTop: on the main screen the scroll-back comes first, so with 100
// lines there index 100 is the top screen row. The alternate screen has no scroll-back. An index
// past the end gives null.
const TavSSHTermLine* TavSSHTerminal::GetLine(size_t i) const {
  if (!m_bMainActive) return i < m_alt.size() ? m_alt[i].get() : nullptr;
  if (i < m_scrollBack.size()) return m_scrollBack[i].get();
  i -= m_scrollBack.size();
  return i < m_main.size() ? m_main[i].get() : nullptr;
}

const TavSSHTermLine* TavSSHTerminal::GetScreenLine(size_t i) const {
  const LineList& l = Screen();
  return i < l.size() ? l[i].get() : nullptr;
}

TavSSHTermLine* TavSSHTerminal::CursorLine() {
  LineList& l = Screen();
  if (m_nY < 0 || static_cast<size_t>(m_nY) >= l.size()) return nullptr;
  return l[m_nY].get();
}

size_t TavSSHTerminal::BottomViewTop() const {
  size_t n = TotalLines();
  // The comparison keeps the unsigned subtraction from wrapping when there are fewer lines than
  // rows. With 124 lines and 24 rows the result is 100.
  return n > static_cast<size_t>(m_nRows) ? n - m_nRows : 0;
}

bool TavSSHTerminal::Feed(const uint8_t* p, size_t n, TavTermErr& err, CStr& sErr) {
  int x = m_nX, y = m_nY;
  bool bOk = true;
  for (size_t i = 0; i < n; ++i) {
    if (!Parse(p[i], err, sErr)) {
      // A failed byte resets the parser so that the next call does not start in the middle of a
      // sequence; the rest of this buffer is dropped.
      Reset();
      bOk = false;
      break;
    }
  }
  // Fed data brings the view back to the bottom, even if the user had scrolled up.
  m_nViewTop = BottomViewTop();
  if (x != m_nX || y != m_nY) m_bCursorMoved = true;
  return bOk;
}

bool TavSSHTerminal::FeedString(const CStr& s, TavTermErr& err, CStr& sErr) {
  return Feed(reinterpret_cast<const uint8_t*>(s.GetRawString()),
              static_cast<size_t>(s.GetLength()), err, sErr);
}

bool TavSSHTerminal::OnAddPrintSym(uint32_t c, TavTermErr& err, CStr& sErr) {
  // A caret is printed at once and only remembered here. If ? or H follows, the pair stands for an
  // erase: after "ab^" the H removes the caret and the b, moves the cursor from 3 to 1 and is not
  // printed itself.
  if (m_bCaretPending) {
    m_bCaretPending = false;
    if (c == '?' || c == 'H') {
      TavSSHTermLine* pLine = CursorLine();
      if (pLine && pLine->Used() >= 2) pLine->DeleteSyms(pLine->Used() - 2, 2);
      m_nX = std::max(m_nX - 2, 0);
      return true;
    }
    if (c == '^') m_bCaretPending = true;
  } else if (c == '^') {
    m_bCaretPending = true;
  }
  // Filling the last column only marks the wrap as pending; the next printed character carries it
  // out. A full line followed by a line feed thus leaves no empty line between, since Index clears
  // the mark.
  if (WrapAllowed() && m_bWrapPending) {
    TavSSHTermLine* pLine = CursorLine();
    if (!pLine) {
      err = TavTErr_Failure;
      sErr.Format("OnAddPrintSym: wrong wrapped posY: %d (%d)", m_nY,
                  static_cast<int>(Screen().size()));
      return false;
    }
    // A line that is already a continuation keeps its 2, so a run over three lines reads 1, 2, 2,
    // which is what Reflow looks for.
    if (pLine->Wrap() == 0) pLine->SetWrap(1);
    if (m_nY == m_nBottomMargin)
      ScrollRegion(m_nTopMargin, m_nBottomMargin, 1);
    else if (m_nY < static_cast<int>(Screen().size()) - 1)
      ++m_nY;
    m_nX = 0;
    m_bWrapPending = false;
    // Has to be fetched again: the row has changed, or scrolling has put another line object in
    // it.
    pLine = CursorLine();
    if (!pLine) {
      err = TavTErr_Failure;
      sErr.Format("OnAddPrintSym: wrong new wrapped posY: %d (%d)", m_nY,
                  static_cast<int>(Screen().size()));
      return false;
    }
    pLine->SetWrap(2);
  }
  TavSSHTermLine* pLine = CursorLine();
  if (!pLine) {
    err = TavTErr_Failure;
    sErr.Format("OnAddPrintSym: wrong posY: %d (%d)", m_nY, static_cast<int>(Screen().size()));
    return false;
  }
  // Can be reached on the alternate screen without auto-wrap, where the cursor runs on past the
  // last column.
  if (m_nX >= static_cast<int>(kTavSSHMaxLineCells)) {  // a line never reaches 65535 cells
    err = TavTErr_Failure;
    sErr = "OnAddPrintSym: append";
    return false;
  }
  TavSSHTermSym sym = m_pen;
  sym.code = c;
  pLine->SetSym(static_cast<size_t>(m_nX), sym);
  ++m_nX;
  // True only exactly at the edge. Where wrapping is not allowed, the next character lands beyond
  // the last column and clears it again.
  m_bWrapPending = (m_nX == m_nColumns);
  return true;
}

// A positive n moves the lines up, a negative one down. Counts above the region's height are cut
// to it, as by then every line has been replaced.
void TavSSHTerminal::ScrollRegion(int nTop, int nBottom, int n) {
  LineList& l = Screen();
  int nLast = static_cast<int>(l.size()) - 1;
  if (nTop < 0) nTop = 0;
  if (nBottom > nLast) nBottom = nLast;
  if (nTop > nBottom || n == 0) return;
  int nSize = nBottom - nTop + 1;
  if (n > 0) {
    for (int i = std::min(n, nSize); i > 0; --i) {
      std::unique_ptr<TavSSHTermLine> p = std::move(l[nTop]);
      l.erase(l.begin() + nTop);
      // On the main screen the scroll-back takes over the line object, so a new one must fill the
      // gap; on the alternate screen the old object is emptied and used again.
      if (m_bMainActive) {
        m_scrollBack.push_back(std::move(p));
        m_bScrollBackChanged = true;
        p = NewLine();
      } else {
        p->Empty();
      }
      // The erase has shifted the lines below up by one, so inserting at nBottom fills the
      // region's last row and puts the lines beneath it back in place. For region 2 to 5, old rows
      // 3 to 5 end at 2 to 4 and the new line at 5.
      l.insert(l.begin() + nBottom, std::move(p));
    }
  } else {
    for (int i = std::min(-n, nSize); i > 0; --i) {
      std::unique_ptr<TavSSHTermLine> p = std::move(l[nBottom]);
      l.erase(l.begin() + nBottom);
      p->Empty();
      l.insert(l.begin() + nTop, std::move(p));
    }
  }
}

void TavSSHTerminal::Index() {
  if (m_nY == m_nBottomMargin)
    ScrollRegion(m_nTopMargin, m_nBottomMargin, 1);
  else if (m_nY < static_cast<int>(Screen().size()) - 1)
    ++m_nY;
  m_bWrapPending = false;
}

void TavSSHTerminal::ReverseIndex() {
  if (m_nY == m_nTopMargin)
    ScrollRegion(m_nTopMargin, m_nBottomMargin, -1);
  else if (m_nY > 0)
    --m_nY;
  m_bWrapPending = false;
}

void TavSSHTerminal::MoveCursor(int nCol, int nRow, int nClamp) {
  if (nCol < 0) nCol = 0;
  if (nCol >= m_nColumns) nCol = m_nColumns - 1;
  // Needed while the column count is still 0, when the line above yields -1.
  if (nCol < 0) nCol = 0;
  if (nClamp == 1) {
    // A margin stops the cursor only when it starts on the inner side. With the top margin at 5, a
    // move to row 2 ends at 5 from row 7, but at 2 from row 3.
    if (nRow < m_nTopMargin && m_nY >= m_nTopMargin) nRow = m_nTopMargin;
    if (nRow > m_nBottomMargin && m_nY <= m_nBottomMargin) nRow = m_nBottomMargin;
  } else if (nClamp == 2) {
    nRow = std::clamp(nRow, m_nTopMargin, std::max(m_nTopMargin, m_nBottomMargin));
  }
  int nLast = static_cast<int>(Screen().size()) - 1;
  if (nRow > nLast) nRow = nLast;
  if (nRow < 0) nRow = 0;
  m_nX = nCol;
  m_nY = nRow;
  m_bWrapPending = false;
}

bool TavSSHTerminal::Resize(int nColumns, int nRows) {
  if (nColumns < 1) nColumns = 1;
  if (nRows < 1) nRows = 1;
  if (nColumns > static_cast<int>(kTavSSHMaxLineCells))
    nColumns = static_cast<int>(kTavSSHMaxLineCells);
  m_bWrapPending = false;
  int nOld = m_nColumns;
  m_nColumns = nColumns;
  m_nRows = nRows;
  if (!m_bMainActive) {
    // The main screen is not re-cut while hidden. Only the first old width is kept, since its
    // lines are still cut to that one: after 80, 100 and 120 columns, 80 is remembered.
    if (m_nDeferredWidth < 0 && nOld != nColumns) m_nDeferredWidth = nOld;
  } else {
    Reflow(nOld);
  }
  // Must come before the margins are set, as they are taken from the adjusted line count.
  AdjustScreenLines();
  m_nTopMargin = 0;
  m_nBottomMargin = static_cast<int>(Screen().size()) - 1;
  m_nViewTop = BottomViewTop();
  return true;
}

void TavSSHTerminal::AdjustScreenLines() {
  LineList& l = Screen();
  size_t nRows = static_cast<size_t>(m_nRows);
  while (l.size() < nRows) {
    // The newest scroll-back line returns at the top, and the cursor moves down one row to stay on
    // its text.
    if (m_bMainActive && !m_scrollBack.empty()) {
      l.insert(l.begin(), std::move(m_scrollBack.back()));
      m_scrollBack.pop_back();
      ++m_nY;
      m_bScrollBackChanged = true;
    } else {
      l.push_back(NewLine());
    }
  }
  while (l.size() > nRows) {
    // Lines below the cursor are dropped first; after that the main screen gives up its top lines
    // to the scroll-back. Going from 24 to 20 rows with the cursor on row 21 drops two lines,
    // stores two and leaves the cursor on row 19.
    if (!m_bMainActive || static_cast<int>(l.size()) - 1 > m_nY) {
      l.pop_back();
    } else {
      m_scrollBack.push_back(std::move(l.front()));
      l.erase(l.begin());
      --m_nY;
      m_bScrollBackChanged = true;
    }
  }
  m_nY = std::clamp(m_nY, 0, std::max(m_nRows - 1, 0));
}

int TavSSHTerminal::LastContentLine(const LineList& list) const {
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
    if (list[i]->HasContent()) return i;
  return -1;
}

void TavSSHTerminal::Reflow(int nOld) {
  if (nOld <= 0 || nOld == m_nColumns) return;
  bool bNarrow = m_nColumns < nOld;
  // When widening, only wrapped lines can change. The check looks at the main screen alone, so
  // without a wrapped line there the scroll-back stays as it is.
  if (!bNarrow) {
    bool bAnyWrap = false;
    for (const auto& p : m_main) bAnyWrap = bAnyWrap || p->Wrap() != 0;
    if (!bAnyWrap) return;
  }
  size_t nTotalBefore = m_scrollBack.size() + m_main.size();
  // Scroll-back and screen are handled as one list, so that a run crossing the border between them
  // is joined whole.
  LineList all = std::move(m_scrollBack);
  m_scrollBack.clear();
  for (auto& p : m_main) all.push_back(std::move(p));
  m_main.clear();
  size_t nCount = all.size();
  size_t nCols = static_cast<size_t>(m_nColumns);

  LineList out;
  out.reserve(all.size() + 16);
  // A joined run may be longer than any one line may be.
  std::vector<TavSSHTermSym> joined;
  joined.reserve(1024);
  for (size_t i = 0; i < all.size();) {
    size_t nEnd = i + 1;
    if (all[i]->Wrap() == 1)
      while (nEnd < all.size() && all[nEnd]->Wrap() == 2) ++nEnd;
    bool bRun = nEnd - i > 1 || all[i]->Wrap() == 1;
    if (!bRun && all[i]->Used() <= nCols) {
      if (all[i]->Wrap() == 2) all[i]->SetWrap(0);
      out.push_back(std::move(all[i]));
      i = nEnd;
      continue;
    }
    joined.clear();
    for (size_t j = i; j < nEnd; ++j)
      joined.insert(joined.end(), all[j]->Syms(), all[j]->Syms() + all[j]->Used());
    size_t nLen = joined.size();
    // Rounds up, and gives an empty run one line: 200 cells at 80 columns make pieces of 80, 80
    // and 40.
    size_t nPieces = nLen == 0 ? 1 : (nLen + nCols - 1) / nCols;
    for (size_t k = 0; k < nPieces; ++k) {
      std::unique_ptr<TavSSHTermLine> p;
      if (i + k < nEnd) {
        p = std::move(all[i + k]);
        // The line objects can be emptied and used again, because their cells have already been
        // copied to joined.
        p->Empty();
      } else {
        p = NewLine();
      }
      p->AppendRaw(joined.data() + k * nCols, std::min(nCols, nLen - std::min(nLen, k * nCols)));
      // A long line that was not wrapped becomes a run here, so a later widening can join it
      // again.
      p->SetWrap(nPieces == 1 ? 0 : (k == 0 ? 1 : 2));
      out.push_back(std::move(p));
    }
    i = nEnd;
  }
  // Keep a short screen's line count: surplus empty lines at the end go,
  // missing ones are added.
  if (nCount <= static_cast<size_t>(m_nRows)) {
    while (out.size() > nCount && !out.back()->HasContent()) out.pop_back();
    while (out.size() < nCount) out.push_back(NewLine());
  }

  int L = LastContentLine(out);
  size_t nRows = static_cast<size_t>(m_nRows);
  size_t nScreen = std::min(out.size(), nRows);
  int nOldX = m_nX, nOldY = m_nY;
  // When the content ends above the last row, it all goes on the screen and the scroll-back stays
  // empty; lines left out beyond nScreen hold no content. Otherwise the last rows form the screen
  // and the rest goes to the scroll-back.
  if (out.size() != nRows && L < m_nRows - 1) {
    for (size_t k = 0; k < nScreen; ++k) m_main.push_back(std::move(out[k]));
    m_nY = std::max(L, 0);
  } else {
    size_t nBack = out.size() - nScreen;
    for (size_t k = 0; k < nBack; ++k) m_scrollBack.push_back(std::move(out[k]));
    for (size_t k = nBack; k < out.size(); ++k) m_main.push_back(std::move(out[k]));
    m_nY = out.size() == nRows ? std::max(L, 0) : m_nRows - 1;
  }
  m_nY = std::clamp(m_nY, 0, std::max(static_cast<int>(m_main.size()) - 1, 0));
  m_nX = m_nY < static_cast<int>(m_main.size()) ? static_cast<int>(m_main[m_nY]->Used()) : 0;
  if (m_scrollBack.size() + m_main.size() != nTotalBefore) m_bScrollBackChanged = true;
  if ((nOldX != m_nX || nOldY != m_nY) && m_pFrame) m_pFrame->UpdateCursor();
}

void TavSSHTerminal::SwitchScreen(bool bAlt) {
  // A repeated switch must do nothing, or it would overwrite the saved main cursor with the
  // alternate one.
  if (bAlt == !m_bMainActive) return;
  if (bAlt) {
    m_nSavedX = m_nX;
    m_nSavedY = m_nY;
    m_bSavedWrapPending = m_bWrapPending;
    m_bMainActive = false;
    m_bMainWrap = false;
    AdjustScreenLines();
    m_nViewTop = 0;
  } else {
    m_nX = m_nSavedX;
    m_nY = m_nSavedY;
    m_bWrapPending = m_bSavedWrapPending;
    m_bMainActive = true;
    m_bMainWrap = true;
    // Catches up on width changes made while the main screen was hidden. This runs before
    // AdjustScreenLines, which needs the final line list, and may replace the cursor just
    // restored.
    if (m_nDeferredWidth >= 0) {
      int nOld = m_nDeferredWidth;
      m_nDeferredWidth = -1;
      Reflow(nOld);
    }
    AdjustScreenLines();
    m_nViewTop = BottomViewTop();
  }
  int nLast = static_cast<int>(Screen().size()) - 1;
  m_nTopMargin = std::min(m_nTopMargin, std::max(nLast, 0));
  m_nBottomMargin = std::min(m_nBottomMargin, nLast);
  m_nY = std::clamp(m_nY, 0, std::max(nLast, 0));
  m_bScrollBackChanged = true;
}

bool TavSSHTerminal::SetViewTop(size_t i) {
  size_t nOld = m_nViewTop;
  size_t nTotal = TotalLines();
  if (i == SIZE_MAX) {
    i = BottomViewTop();
  } else {
    if (i >= nTotal) return false;
    // Too few lines below i to fill the screen, so the view stops at the bottom: with 124 lines
    // and 24 rows, 110 becomes 100.
    if (nTotal - i < static_cast<size_t>(m_nRows)) i = BottomViewTop();
  }
  m_nViewTop = i;
  return m_nViewTop != nOld;
}

int TavSSHTerminal::ScrollView(int nDelta) {
  long nOld = static_cast<long>(m_nViewTop);
  long nMax = static_cast<long>(BottomViewTop());
  long nNew = std::clamp(nOld + nDelta, 0L, nMax);
  m_nViewTop = static_cast<size_t>(nNew);
  return static_cast<int>(nNew - nOld);
}

void TavSSHTerminal::GetCursorPos(size_t& nLine, int& nCol) const {
  nLine = static_cast<size_t>(m_nY) + m_nViewTop;
  nCol = m_nX;
}

bool TavSSHTerminal::GetCursorScreenPos(int& nRow, int& nCol) const {
  nRow = m_nY;
  nCol = m_nX;
  // More lines remain than fit from the view's top, so the user has scrolled back and the cursor's
  // row is not where the view shows it.
  if (m_bMainActive && TotalLines() - m_nViewTop > static_cast<size_t>(m_nRows)) return false;
  return true;
}

bool TavSSHTerminal::Draw(bool bFull, bool /*bRedraw*/, TavTermErr& err, CStr& sErr) {
  if (!m_pFrame) return true;
  if (!m_pFrame->BeginDraw(err, sErr)) return false;
  if (bFull) m_pFrame->ClearBackground();
  size_t nShown = std::min(Screen().size(), static_cast<size_t>(m_nRows));
  for (size_t r = 0; r < nShown; ++r) {
    const TavSSHTermLine* p = GetLine(m_nViewTop + r);
    if (p) m_pFrame->DrawLine(static_cast<int>(r), p, 0, m_nColumns);
  }
  if (!m_pFrame->EndDraw(err, sErr)) return false;
  // Both flags are cleared only after EndDraw has succeeded, so after a failed draw the next one
  // still reports the changes.
  if (m_bScrollBackChanged) {
    m_bScrollBackChanged = false;
    m_pFrame->UpdateScrollSize();
  }
  m_pFrame->Invalidate();
  if (m_bCursorMoved) {
    m_bCursorMoved = false;
    m_pFrame->UpdateCursor();
  }
  return true;
}

bool TavSSHTerminal::Paste(const CStr& sText, TavTermErr& err, CStr& sErr) {
  if (sText.IsEmpty()) return true;
  CStr s;
  if (m_bBracketedPaste) s += "\x1b[200~";
  int n = sText.GetLength();
  const char* p = sText.GetRawString();
  for (int i = 0; i < n; ++i) {
    // Every line break goes out as a single carriage return: "a\r\nb\nc" becomes "a\rb\rc".
    if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') {
      s += '\r';
      ++i;
    } else if (p[i] == '\n') {
      s += '\r';
    } else {
      s += p[i];
    }
  }
  if (m_bBracketedPaste) s += "\x1b[201~";
  return SendToHost(s, err, sErr);
}
