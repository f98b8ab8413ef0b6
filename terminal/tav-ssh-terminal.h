// tav-ssh-terminal.h: the terminal's screen, its lines and its drawing seam.
//
// `TavSSHTerminal` is an xterm-style screen: the main screen with an
// unbounded scroll-back, the alternate screen, the cursor, the pen (the
// attributes printed characters take), the scroll margins and the mode
// flags. It is the parser's handler set: bytes arrive through `Feed`;
// replies to the host (device reports, pasted text) leave through the pure
// virtual `SendToHost`. It knows nothing of SSH or of windows: it draws
// through the frame interface `TavSSHBaseFrame` (may be null: nothing is
// drawn) and logs through the callbacks object (may be null).
//
// Each code point takes one cell. On the main screen, text wraps at the
// last column and a wrapped run is re-cut (reflowed) when the column count
// changes; on the alternate screen text wraps only in auto-wrap mode and
// otherwise runs on past the last column (only the first `columns` cells
// are shown).
//
// Thread-safety: none; the screen belongs to the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "terminal/tav-ssh-term-parser.h"

// Symbol attribute bits.
enum : uint16_t {
  TavSym_Bold = 1 << 0,
  TavSym_Italic = 1 << 1,
  TavSym_CrossedOut = 1 << 2,
  TavSym_Underline = 1 << 3,
  TavSym_Concealed = 1 << 4,
  TavSym_Blink = 1 << 5,
  TavSym_Faint = 1 << 6,
  TavSym_Inverse = 1 << 7,
  TavSym_FgPalette = 1 << 8,
  TavSym_FgRgb = 1 << 9,
  TavSym_BgPalette = 1 << 10,
  TavSym_BgRgb = 1 << 11,
  TavSym_AttrMask = 0x0FFF,
};

// One screen cell.
struct TavSSHTermSym {
  uint64_t code = 0;  // Unicode code point; 0 in a never-written cell
  uint16_t attr = 0;
  uint8_t fg[3] = {};  // palette index in fg[0], or red, green, blue
  uint8_t bg[3] = {};

  bool operator==(const TavSSHTermSym& o) const;
  bool operator!=(const TavSSHTermSym& o) const { return !(*this == o); }
};

// The blank: a space with no attributes and zero colours.
extern const TavSSHTermSym g_TavSSHBlankSym;
// Rebuilds the blank (program start-up does it once).
void TavSSHResetBlankSym();

// The most cells a line holds (its capacity stays below 65535 with the
// growth step of 80).
constexpr size_t kTavSSHMaxLineCells = 0xFFFF - 82;

// One line of cells. Wrap flag: 0 a line of its own, 1 the first line of a
// wrapped run (continued on the next line), 2 a continuation line.
class TavSSHTermLine {
 public:
  explicit TavSSHTermLine(size_t nCapacity = 0);

  size_t Used() const { return m_nUsed; }
  size_t Capacity() const { return m_syms.size(); }
  const TavSSHTermSym* Syms() const { return m_syms.data(); }
  const TavSSHTermSym& At(size_t i) const { return m_syms[i]; }
  uint8_t Wrap() const { return m_nWrap; }
  void SetWrap(uint8_t n) { m_nWrap = n; }

  void Grow(size_t nCapacity);
  // Used count 0, flag 0 (the capacity stays).
  void Empty();
  void Append(const TavSSHTermLine& other, size_t nFirst, size_t nCount);
  void AppendRaw(const TavSSHTermSym* p, size_t nCount);
  void AppendSyms(const TavSSHTermSym& sym, size_t nCount);
  void SetSym(size_t i, const TavSSHTermSym& sym);
  void InsertSyms(size_t i, const TavSSHTermSym& sym, size_t nCount);
  // Overwrites [i, i + n) with sym, never beyond the used count.
  void FillSyms(size_t i, const TavSSHTermSym& sym, size_t nCount);
  void DeleteSyms(size_t i, size_t nCount);
  // True when some cell is not the blank (or the line continues a run).
  bool HasContent() const;

 private:
  std::vector<TavSSHTermSym> m_syms;  // capacity = size
  size_t m_nUsed = 0;
  uint8_t m_nWrap = 0;
};

// The drawing side the terminal calls (the window implements it).
class TavSSHBaseFrame {
 public:
  virtual ~TavSSHBaseFrame() = default;
  virtual void Bell() = 0;
  virtual void Invalidate() = 0;
  virtual bool BeginDraw(TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual void ClearBackground() = 0;
  virtual void DrawLine(int nRow, const TavSSHTermLine* pLine, int nFirstCol, int nCount) = 0;
  virtual bool EndDraw(TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual void UpdateScrollSize() = 0;
  virtual void UpdateCursor() = 0;
  virtual void SetTitle(const TAV::CStringT<char16_t>& sTitle) = 0;
  // From the connection's thread: asks the main thread to process input.
  virtual bool PostSSHMessage(TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual void OnSessionEnd(const TAV::CStringT<char>& sReason) = 0;
};

// The appearance settings that resolve a symbol's colours.
struct TavSSHColorSettings {
  bool bDark = false;
  int32_t nColorMode = 0;  // 0 colour, 1 monochrome, 2 greyscale
};

// 0xRRGGBB of the xterm 256-colour palette.
uint32_t TavSSHPaletteColor(uint8_t nIndex);
uint32_t TavSSHDefaultFg(bool bDark);
uint32_t TavSSHDefaultBg(bool bDark);
// The foreground and background (0xRRGGBB) a symbol is drawn in, before
// inverse, selection and faintness.
void TavSSHResolveColors(const TavSSHTermSym& sym, const TavSSHColorSettings& cs, uint32_t& fg,
                         uint32_t& bg);

class TavSSHTerminal : public TavSSHTerminalStateParser {
 public:
  TavSSHTerminal(TavSSHBaseFrame* pFrame, ICopyCallbacks* pCallbacks);
  ~TavSSHTerminal() override;

  bool Feed(const uint8_t* pData, size_t nLength, TavTermErr& err, CStr& sErr);
  bool FeedString(const CStr& s, TavTermErr& err, CStr& sErr);
  bool Resize(int nColumns, int nRows);
  bool Draw(bool bFull, bool bRedraw, TavTermErr& err, CStr& sErr);
  bool DrawAll(TavTermErr& err, CStr& sErr) { return Draw(true, true, err, sErr); }
  bool Paste(const CStr& sText, TavTermErr& err, CStr& sErr);

  virtual bool SendToHost(const CStr& sText, TavTermErr& err, CStr& sErr) = 0;

  int Columns() const { return m_nColumns; }
  int Rows() const { return m_nRows; }
  size_t ViewTop() const { return m_nViewTop; }
  size_t TotalLines() const;
  const TavSSHTermLine* GetLine(size_t i) const;
  // The lines of the active screen (not the scroll-back).
  size_t ScreenLines() const { return Screen().size(); }
  const TavSSHTermLine* GetScreenLine(size_t i) const;
  size_t ScrollBackLines() const { return m_scrollBack.size(); }
  bool SetViewTop(size_t i);
  int ScrollView(int nDelta);
  void GetCursorPos(size_t& nLine, int& nCol) const;
  bool GetCursorScreenPos(int& nRow, int& nCol) const;
  int CursorX() const { return m_nX; }
  int CursorY() const { return m_nY; }
  bool WrapPending() const { return m_bWrapPending; }
  bool MainScreenActive() const { return m_bMainActive; }
  bool CursorVisible() const { return m_bCursorVisible; }
  int TopMargin() const { return m_nTopMargin; }
  int BottomMargin() const { return m_nBottomMargin; }
  const TavSSHTermSym& Pen() const { return m_pen; }

  // Keyboard modes (read by the key translation).
  bool m_bCursorKeyApp = false;
  bool m_bKeypadApp = false;
  bool m_bVT52 = false;
  bool m_bAutoWrap = false;
  bool m_bOriginMode = false;
  bool m_bNewLineMode = false;
  bool m_bBracketedPaste = false;

  void SetFrame(TavSSHBaseFrame* p) { m_pFrame = p; }
  void SetCallbacks(ICopyCallbacks* p) { m_pCallbacks = p; }
  TavSSHBaseFrame* Frame() const { return m_pFrame; }
  ICopyCallbacks* Callbacks() const { return m_pCallbacks; }

  // Cursor placement with clamping (0 none, 1 relative, 2 origin mode).
  void MoveCursor(int nCol, int nRow, int nClamp);

 protected:
  bool OnClear(TavTermErr& err, CStr& sErr) override;
  bool OnAddPrintSym(uint32_t nCode, TavTermErr& err, CStr& sErr) override;
  bool OnExecCmd(uint8_t byte, TavTermErr& err, CStr& sErr) override;
  bool OnEscCmd(uint8_t final, const uint8_t* pInter, size_t nInter, TavTermErr& err,
                CStr& sErr) override;
  bool OnCSICmd(uint8_t final, const uint32_t* pParams, size_t nParams, const uint8_t* pInter,
                size_t nInter, TavTermErr& err, CStr& sErr) override;
  bool OnOSCCmd(const char* pszText, size_t nLength, TavTermErr& err, CStr& sErr) override;
  bool OnDCSCmd(const char* pszText, size_t nLength, TavTermErr& err, CStr& sErr) override;

  void Log(int nLevel, const CStr& s);

 private:
  using LineList = std::vector<std::unique_ptr<TavSSHTermLine>>;
  LineList& Screen() { return m_bMainActive ? m_main : m_alt; }
  const LineList& Screen() const { return m_bMainActive ? m_main : m_alt; }
  TavSSHTermLine* CursorLine();
  bool WrapAllowed() const { return m_bMainWrap || m_bAutoWrap; }
  std::unique_ptr<TavSSHTermLine> NewLine() const;

  void ScrollRegion(int nTop, int nBottom, int n);
  void Index();
  void ReverseIndex();
  void AdjustScreenLines();
  void Reflow(int nOldColumns);
  void SwitchScreen(bool bAlt);
  void SetMode(uint32_t nMode, bool bSet);
  void Sgr(const uint32_t* p, size_t n);
  void EraseDisplay(uint32_t nMode);
  void EraseLineRun(size_t nScreenIndex);
  int LastContentLine(const LineList& list) const;
  void ResetModes();
  size_t BottomViewTop() const;

  TavSSHBaseFrame* m_pFrame;
  ICopyCallbacks* m_pCallbacks;
  TavSSHTermSym m_pen;
  bool m_bCaretPending = false;
  bool m_bMainActive = true;
  LineList m_scrollBack;
  LineList m_main;
  LineList m_alt;
  int m_nColumns = 0;
  int m_nRows = 0;
  int m_nDeferredWidth = -1;
  bool m_bScrollBackChanged = false;
  bool m_bCursorMoved = false;
  size_t m_nViewTop = 0;
  bool m_bCursorVisible = true;
  int m_nX = 0;
  int m_nY = 0;
  int m_nSavedX = 0;
  int m_nSavedY = 0;
  bool m_bSavedWrapPending = false;
  bool m_bMainWrap = true;
  int m_nTopMargin = 0;
  int m_nBottomMargin = 0;
  bool m_bWrapPending = false;
};
