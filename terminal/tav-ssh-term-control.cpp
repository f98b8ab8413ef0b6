// tav-ssh-term-control.cpp: the terminal's control characters, escape and
// control sequences, OSC and DCS strings.
#include <algorithm>

#include "portable/core/tav-string-util.h"
#include "terminal/tav-ssh-terminal.h"

namespace {

// A command key: the final byte, or the one intermediate and the final.
constexpr int Key(uint8_t final, const uint8_t* pInter, size_t nInter) {
  return nInter == 1 ? (pInter[0] << 8) | final : final;
}
constexpr int K(char inter, char final) { return (static_cast<uint8_t>(inter) << 8) | final; }

uint32_t P0or1(const uint32_t* p, size_t n, size_t i = 0) { return n > i && p[i] != 0 ? p[i] : 1; }
uint32_t P0or0(const uint32_t* p, size_t n, size_t i = 0) { return n > i ? p[i] : 0; }

// Counts from the parser are 32-bit; the screen works in int.
int Clip(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, 0xFFFF)); }

}  // namespace

bool TavSSHTerminal::OnClear(TavTermErr&, CStr&) {
  m_bCaretPending = false;
  return true;
}

bool TavSSHTerminal::OnExecCmd(uint8_t byte, TavTermErr&, CStr&) {
  switch (byte) {
    case 0x07:
      if (m_pFrame) m_pFrame->Bell();
      return true;
    case 0x08:
      if (m_bWrapPending) {
        m_bWrapPending = false;
      } else if (m_nX > 0) {
        --m_nX;
      } else if (m_nY > 0 && WrapAllowed()) {
        --m_nY;
        TavSSHTermLine* p = CursorLine();
        m_nX = p && p->Used() > 0 ? static_cast<int>(p->Used()) - 1 : 0;
      }
      return true;
    case 0x09: {
      int nNext = (m_nX / 8 + 1) * 8;
      if (nNext > m_nColumns - 1) {
        m_nX = std::max(m_nColumns - 1, 0);
      } else {
        TavSSHTermLine* p = CursorLine();
        if (p && p->Used() < static_cast<size_t>(nNext))
          p->AppendSyms(g_TavSSHBlankSym, nNext - p->Used());
        m_nX = nNext;
      }
      return true;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
      Index();
      if (m_bNewLineMode) m_nX = 0;
      return true;
    case 0x0D:
      m_nX = 0;
      m_bWrapPending = false;
      return true;
    default: {
      CStr s;
      s.Format("OnExecCmd: unspec: 0x%X", static_cast<unsigned>(byte));
      Log(1, s);
      return true;
    }
  }
}

void TavSSHTerminal::ResetModes() {
  m_bAutoWrap = false;
  m_bOriginMode = false;
  m_nTopMargin = 0;
  m_nBottomMargin = std::max(static_cast<int>(Screen().size()), 1) - 1;
}

bool TavSSHTerminal::OnEscCmd(uint8_t final, const uint8_t* pInter, size_t nInter, TavTermErr&,
                              CStr&) {
  switch (Key(final, pInter, nInter)) {
    case '7':
      m_nSavedX = m_nX;
      m_nSavedY = m_nY;
      m_bSavedWrapPending = m_bWrapPending;
      return true;
    case '8':
      m_nX = m_nSavedX;
      m_nY = std::clamp(m_nSavedY, 0, std::max(static_cast<int>(Screen().size()) - 1, 0));
      m_bWrapPending = m_bSavedWrapPending;
      return true;
    case '<':
      m_bVT52 = false;
      return true;
    case '=':
      m_bKeypadApp = true;
      return true;
    case '>':
      m_bKeypadApp = false;
      return true;
    case 'D':
      Index();
      return true;
    case 'E':
      m_nX = 0;
      Index();
      return true;
    case 'M':
      ReverseIndex();
      return true;
    case 'c':
      ResetModes();
      return true;
    case K('#', '8'): {
      TavSSHTermSym e = g_TavSSHBlankSym;
      e.code = 'E';
      for (auto& p : Screen()) {
        p->Empty();
        p->AppendSyms(e, static_cast<size_t>(m_nColumns));
      }
      return true;
    }
    case K('(', '0'):
    case K('(', 'A'):
    case K('(', 'B'):
    case K('(', 'U'):
    case K(')', '0'):
    case K(')', 'A'):
    case K(')', 'B'):
    case K(')', 'U'):
      return true;
    default: {
      CStr s;
      if (nInter == 1)
        s.Format("OnEscCmd: unspec: %c 0x%X", pInter[0], static_cast<unsigned>(final));
      else
        s.Format("OnEscCmd: unspec: 0x%X", static_cast<unsigned>(final));
      Log(1, s);
      return true;
    }
  }
}

void TavSSHTerminal::SetMode(uint32_t nMode, bool bSet) {
  switch (nMode) {
    case 1:
      m_bCursorKeyApp = bSet;
      break;
    case 2:
      m_bVT52 = !bSet;
      break;
    case 4:
    case 12:
      break;
    case 6:
      m_bOriginMode = bSet;
      break;
    case 7:
      m_bAutoWrap = bSet;
      break;
    case 20:
      m_bNewLineMode = bSet;
      break;
    case 25:
      m_bCursorVisible = bSet;
      m_bCursorMoved = true;
      break;
    case 47:
    case 1047:
    case 1049:
      SwitchScreen(bSet);
      break;
    case 2004:
      m_bBracketedPaste = bSet;
      break;
    default: {
      CStr s;
      s.Format("SetMode: unspec mode: %d:%d", static_cast<int>(nMode), bSet ? 1 : 0);
      Log(1, s);
    }
  }
}

void TavSSHTerminal::Sgr(const uint32_t* p, size_t n) {
  static const uint32_t kZero = 0;
  if (n == 0) {
    p = &kZero;
    n = 1;
  }
  auto color = [this, p, n](size_t& i, bool bFg) {
    uint16_t palFlag = bFg ? TavSym_FgPalette : TavSym_BgPalette;
    uint16_t rgbFlag = bFg ? TavSym_FgRgb : TavSym_BgRgb;
    uint8_t* c = bFg ? m_pen.fg : m_pen.bg;
    if (i + 1 >= n) return;
    if (p[i + 1] == 5) {
      if (i + 2 < n) {
        m_pen.attr |= palFlag;
        c[0] = static_cast<uint8_t>(p[i + 2]);
      }
      i += 2;
    } else if (p[i + 1] == 2) {
      if (i + 4 < n) {
        m_pen.attr = static_cast<uint16_t>((m_pen.attr | rgbFlag) & ~palFlag);
        c[0] = static_cast<uint8_t>(p[i + 2]);
        c[1] = static_cast<uint8_t>(p[i + 3]);
        c[2] = static_cast<uint8_t>(p[i + 4]);
      }
      i += 4;
    } else {
      i += 1;
    }
  };
  auto palette = [this](bool bFg, uint32_t idx) {
    m_pen.attr |= bFg ? TavSym_FgPalette : TavSym_BgPalette;
    (bFg ? m_pen.fg : m_pen.bg)[0] = static_cast<uint8_t>(idx);
  };
  auto defColor = [this](bool bFg) {
    m_pen.attr &= static_cast<uint16_t>(
        ~(bFg ? (TavSym_FgPalette | TavSym_FgRgb) : (TavSym_BgPalette | TavSym_BgRgb)));
    uint8_t* c = bFg ? m_pen.fg : m_pen.bg;
    c[0] = c[1] = c[2] = 0;
  };
  auto off = [this](uint16_t bits) { m_pen.attr &= static_cast<uint16_t>(~bits); };
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = p[i];
    switch (v) {
      case 0:
        m_pen = TavSSHTermSym();
        break;
      case 1:
        m_pen.attr |= TavSym_Bold;
        break;
      case 2:
        m_pen.attr |= TavSym_Faint;
        break;
      case 3:
        m_pen.attr |= TavSym_Italic;
        break;
      case 4:
      case 21:
        m_pen.attr |= TavSym_Underline;
        break;
      case 5:
      case 6:
        m_pen.attr |= TavSym_Blink;
        break;
      case 7:
        m_pen.attr |= TavSym_Inverse;
        break;
      case 8:
        m_pen.attr |= TavSym_Concealed;
        break;
      case 9:
        m_pen.attr |= TavSym_CrossedOut;
        break;
      case 22:
        off(TavSym_Bold | TavSym_Faint);
        break;
      case 23:
        off(TavSym_Italic);
        break;
      case 24:
        off(TavSym_Underline);
        break;
      case 25:
        off(TavSym_Blink);
        break;
      case 27:
        off(TavSym_Inverse);
        break;
      case 28:
        off(TavSym_Concealed);
        break;
      case 29:
        off(TavSym_CrossedOut);
        break;
      case 38:
        color(i, true);
        break;
      case 39:
        defColor(true);
        break;
      case 48:
        color(i, false);
        break;
      case 49:
        defColor(false);
        break;
      default:
        if (v >= 10 && v <= 20) break;
        if (v >= 30 && v <= 37) {
          palette(true, v - 30);
        } else if (v >= 40 && v <= 47) {
          palette(false, v - 40);
        } else if (v >= 90 && v <= 97) {
          palette(true, v - 82);
        } else if (v >= 100 && v <= 107) {
          palette(false, v - 92);
        } else {
          CStr s;
          s.Format("SGR: unspec: 0x%X", v);
          Log(2, s);
        }
    }
  }
}

void TavSSHTerminal::EraseLineRun(size_t i) {
  LineList& l = Screen();
  if (i >= l.size()) return;
  if (l[i]->Wrap() == 0) {
    l[i]->Empty();
    return;
  }
  size_t j = i;
  while (j > 0 && l[j]->Wrap() == 2) --j;
  l[j]->Empty();
  for (++j; j < l.size() && l[j]->Wrap() == 2; ++j) l[j]->Empty();
}

void TavSSHTerminal::EraseDisplay(uint32_t m) {
  LineList& l = Screen();
  if (m == 3 && m_bMainActive) {
    m_nX = 0;
    m_nY = 0;
    m_bWrapPending = false;
    m_scrollBack.clear();
    for (auto& p : m_main) p->Empty();
    m_bScrollBackChanged = true;
    return;
  }
  // Erasing the whole screen keeps what it held in the scroll-back. Only
  // an erase that takes every cell does so: one that keeps cells (above
  // the cursor's column, or below the cursor's row) must leave them on
  // the screen.
  if (m_bMainActive && (m == 2 || (m == 0 && m_nY == 0 && m_nX == 0))) {
    int L = LastContentLine(l);
    if (L > 0) ScrollRegion(0, L, L + 1);
  }
  size_t y = static_cast<size_t>(std::max(m_nY, 0));
  if (m == 0) {
    for (size_t i = y + 1; i < l.size(); ++i) EraseLineRun(i);
    if (TavSSHTermLine* p = CursorLine()) p->FillSyms(m_nX, g_TavSSHBlankSym, p->Used());
  } else if (m == 1) {
    for (size_t i = 0; i < y && i < l.size(); ++i) EraseLineRun(i);
    if (TavSSHTermLine* p = CursorLine()) p->FillSyms(0, g_TavSSHBlankSym, m_nX + 1);
  } else if (m == 2 || m == 3) {
    for (size_t i = 0; i < l.size(); ++i) EraseLineRun(i);
  }
}

bool TavSSHTerminal::OnCSICmd(uint8_t final, const uint32_t* p, size_t n, const uint8_t* pInter,
                              size_t nInter, TavTermErr& err, CStr& sErr) {
  int nKey = Key(final, pInter, nInter);
  TavSSHTermLine* pLine = CursorLine();
  int nLast = static_cast<int>(Screen().size()) - 1;
  switch (nKey) {
    case '@':
      if (pLine) pLine->InsertSyms(m_nX, g_TavSSHBlankSym, std::min(Clip(P0or1(p, n)), m_nColumns));
      return true;
    case 'A':
      MoveCursor(m_nX, m_nY - Clip(P0or1(p, n)), 1);
      return true;
    case 'B':
      MoveCursor(m_nX, m_nY + Clip(P0or1(p, n)), 1);
      return true;
    case 'C':
      MoveCursor(m_nX + Clip(P0or1(p, n)), m_nY, 1);
      return true;
    case 'D':
      MoveCursor(m_nX - Clip(P0or1(p, n)), m_nY, 1);
      return true;
    case 'E':
      MoveCursor(0, m_nY + Clip(P0or1(p, n)), 1);
      return true;
    case 'F':
      MoveCursor(0, m_nY - Clip(P0or1(p, n)), 1);
      return true;
    case 'G':
    case '`':
      MoveCursor(Clip(P0or1(p, n)) - 1, m_nY, 0);
      return true;
    case 'H':
    case 'f': {
      int nRow = Clip(P0or1(p, n, 0)) - 1;
      int nCol = Clip(P0or1(p, n, 1)) - 1;
      if (m_bOriginMode) nRow += m_nTopMargin;
      MoveCursor(nCol, nRow, m_bOriginMode ? 2 : 0);
      return true;
    }
    case 'J':
      EraseDisplay(P0or0(p, n));
      return true;
    case 'K':
      if (pLine) {
        switch (P0or0(p, n)) {
          case 0:
            pLine->FillSyms(m_nX, g_TavSSHBlankSym, pLine->Used());
            break;
          case 1:
            pLine->FillSyms(0, g_TavSSHBlankSym, m_nX + 1);
            break;
          case 2:
            pLine->FillSyms(0, g_TavSSHBlankSym, pLine->Used());
            break;
        }
      }
      return true;
    case 'L':
      if (m_nY <= m_nBottomMargin) ScrollRegion(m_nY, m_nBottomMargin, -Clip(P0or1(p, n)));
      return true;
    case 'M':
      if (m_nY <= m_nBottomMargin) ScrollRegion(m_nY, m_nBottomMargin, Clip(P0or1(p, n)));
      return true;
    case 'P':
      if (pLine) pLine->DeleteSyms(m_nX, Clip(P0or1(p, n)));
      return true;
    case 'S':
      ScrollRegion(m_nTopMargin, m_nBottomMargin, Clip(P0or1(p, n)));
      m_bWrapPending = false;
      return true;
    case 'T':
      ScrollRegion(m_nTopMargin, m_nBottomMargin, -Clip(P0or1(p, n)));
      m_bWrapPending = false;
      return true;
    case 'X':
      if (pLine) pLine->FillSyms(m_nX, g_TavSSHBlankSym, Clip(P0or1(p, n)));
      return true;
    case 'c': {
      TavTermErr e2;
      CStr s2;
      SendToHost("\x1b[?62;1;4;6;7;9;14;15;22;23;24;42c", e2, s2);
      return true;
    }
    case K('>', 'c'): {
      TavTermErr e2;
      CStr s2;
      SendToHost("\x1b[>41;136;0c", e2, s2);
      return true;
    }
    case 'd': {
      int nRow = Clip(P0or1(p, n)) - 1;
      if (m_bOriginMode) nRow += m_nTopMargin;
      MoveCursor(m_nX, nRow, m_bOriginMode ? 2 : 0);
      return true;
    }
    case 'h':
    case K('?', 'h'):
      for (size_t i = 0; i < n; ++i) SetMode(p[i], true);
      return true;
    case 'l':
    case K('?', 'l'):
      for (size_t i = 0; i < n; ++i) SetMode(p[i], false);
      return true;
    case 'm':
      Sgr(p, n);
      return true;
    case 'n': {
      uint32_t v = P0or0(p, n);
      if (v == 5) return SendToHost("\x1b[0n", err, sErr);
      if (v == 6) {
        CStr s;
        s.Format("\x1b[%d;%dR", m_nY + 1, m_nX + 1);
        return SendToHost(s, err, sErr);
      }
      return true;
    }
    case 'r': {
      int nTop = Clip(P0or1(p, n)) - 1;
      int nBottom = n > 1 && p[1] != 0 ? Clip(p[1]) - 1 : m_nRows - 1;
      if (nBottom == nTop) return true;
      // Margins outside the screen or upside down would leave the scroll
      // region pointing at lines that do not exist.
      nBottom = std::min(nBottom, nLast);
      if (nTop >= nBottom) return true;
      m_nTopMargin = nTop;
      m_nBottomMargin = nBottom;
      MoveCursor(0, 0, 1);
      return true;
    }
    case K('!', 'p'):
      ResetModes();
      return true;
    default: {
      CStr s;
      if (nInter == 1)
        s.Format("OnCSICmd: unspec: %c 0x%X", pInter[0], static_cast<unsigned>(final));
      else
        s.Format("OnCSICmd: unspec: 0x%X", static_cast<unsigned>(final));
      for (size_t i = 0; i < n; ++i) s.AppendFormat(" p%d:%u", static_cast<int>(i), p[i]);
      Log(1, s);
      return true;
    }
  }
}

bool TavSSHTerminal::OnOSCCmd(const char* pszText, size_t nLength, TavTermErr&, CStr&) {
  if (nLength == 0) return true;
  if (pszText[0] == '0' || pszText[0] == '2') {
    CStr s(pszText + 1, static_cast<int>(nLength - 1));
    s.Trim();
    if (!s.IsEmpty() && s[0] == ';') s.Delete(0, 1);
    if (!s.IsEmpty() && m_pFrame) m_pFrame->SetTitle(GfUtf8ToUnicode(s.GetRawString()));
  } else if (pszText[0] == '4') {
    Log(2, "OnOSCCmd: 4 not implemented yet!!!");
  }
  return true;
}

bool TavSSHTerminal::OnDCSCmd(const char* pszText, size_t nLength, TavTermErr&, CStr&) {
  CStr s;
  s.Format("OnDCSCmd: %.*s", static_cast<int>(nLength), pszText);
  Log(1, s);
  return true;
}
