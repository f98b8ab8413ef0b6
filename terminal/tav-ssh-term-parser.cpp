// tav-ssh-term-parser.cpp: the escape-sequence parser's table and actions.
#include "terminal/tav-ssh-term-parser.h"

#include <array>

namespace {

using Table = std::array<std::array<uint8_t, 256>, 15>;  // row 0 unused

constexpr uint8_t E(int nAction, int nNext) {
  return static_cast<uint8_t>((nAction & 0x0F) | ((nNext & 0x0F) << 4));
}

// C0 as the table knows it: 0x00-0x17, 0x19 and 0x1C-0x1F.
constexpr bool IsC0(int b) { return b <= 0x17 || b == 0x19 || (b >= 0x1C && b <= 0x1F); }

constexpr Table BuildTable() {
  using P = TavSSHTerminalStateParser;
  Table t{};
  auto range = [&t](int st, int from, int to, uint8_t e) {
    for (int b = from; b <= to; ++b) t[st][b] = e;
  };
  auto c0 = [&t](int st, uint8_t e) {
    for (int b = 0; b < 0x20; ++b)
      if (IsC0(b)) t[st][b] = e;
  };
  const int kSt[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // CSI entry
  c0(P::St_CsiEntry, E(P::Act_Execute, 0));
  range(P::St_CsiEntry, 0x20, 0x2F, E(P::Act_Collect, P::St_CsiIntermediate));
  range(P::St_CsiEntry, 0x30, 0x39, E(P::Act_Param, P::St_CsiParam));
  t[P::St_CsiEntry][0x3B] = E(P::Act_Param, P::St_CsiParam);
  t[P::St_CsiEntry][0x3A] = E(0, P::St_CsiIgnore);
  range(P::St_CsiEntry, 0x3C, 0x3F, E(P::Act_Collect, P::St_CsiParam));
  range(P::St_CsiEntry, 0x40, 0x7E, E(P::Act_CsiDispatch, P::St_Ground));
  t[P::St_CsiEntry][0x7F] = E(P::Act_Ignore, 0);
  // CSI ignore
  c0(P::St_CsiIgnore, E(P::Act_Execute, 0));
  range(P::St_CsiIgnore, 0x20, 0x3F, E(P::Act_Ignore, 0));
  range(P::St_CsiIgnore, 0x40, 0x7E, E(0, P::St_Ground));
  t[P::St_CsiIgnore][0x7F] = E(P::Act_Ignore, 0);
  // CSI intermediate
  c0(P::St_CsiIntermediate, E(P::Act_Execute, 0));
  range(P::St_CsiIntermediate, 0x20, 0x2F, E(P::Act_Collect, 0));
  range(P::St_CsiIntermediate, 0x30, 0x3F, E(0, P::St_CsiIgnore));
  range(P::St_CsiIntermediate, 0x40, 0x7E, E(P::Act_CsiDispatch, P::St_Ground));
  t[P::St_CsiIntermediate][0x7F] = E(P::Act_Ignore, 0);
  // CSI parameter
  c0(P::St_CsiParam, E(P::Act_Execute, 0));
  range(P::St_CsiParam, 0x20, 0x2F, E(P::Act_Collect, P::St_CsiIntermediate));
  range(P::St_CsiParam, 0x30, 0x39, E(P::Act_Param, 0));
  t[P::St_CsiParam][0x3B] = E(P::Act_Param, 0);
  t[P::St_CsiParam][0x3A] = E(0, P::St_CsiIgnore);
  range(P::St_CsiParam, 0x3C, 0x3F, E(0, P::St_CsiIgnore));
  range(P::St_CsiParam, 0x40, 0x7E, E(P::Act_CsiDispatch, P::St_Ground));
  t[P::St_CsiParam][0x7F] = E(P::Act_Ignore, 0);
  // DCS entry
  c0(P::St_DcsEntry, E(P::Act_Ignore, 0));
  range(P::St_DcsEntry, 0x20, 0x2F, E(P::Act_Collect, P::St_DcsIntermediate));
  range(P::St_DcsEntry, 0x30, 0x39, E(P::Act_Param, P::St_DcsParam));
  t[P::St_DcsEntry][0x3B] = E(P::Act_Param, P::St_DcsParam);
  t[P::St_DcsEntry][0x3A] = E(0, P::St_DcsIgnore);
  range(P::St_DcsEntry, 0x3C, 0x3F, E(P::Act_Collect, P::St_DcsParam));
  range(P::St_DcsEntry, 0x40, 0x7E, E(0, P::St_DcsPassthrough));
  t[P::St_DcsEntry][0x7F] = E(P::Act_Ignore, 0);
  // DCS ignore
  c0(P::St_DcsIgnore, E(P::Act_Ignore, 0));
  range(P::St_DcsIgnore, 0x20, 0x7F, E(P::Act_Ignore, 0));
  // DCS intermediate
  c0(P::St_DcsIntermediate, E(P::Act_Ignore, 0));
  range(P::St_DcsIntermediate, 0x20, 0x2F, E(P::Act_Collect, 0));
  range(P::St_DcsIntermediate, 0x30, 0x3F, E(0, P::St_DcsIgnore));
  range(P::St_DcsIntermediate, 0x40, 0x7E, E(0, P::St_DcsPassthrough));
  t[P::St_DcsIntermediate][0x7F] = E(P::Act_Ignore, 0);
  // DCS parameter
  c0(P::St_DcsParam, E(P::Act_Ignore, 0));
  range(P::St_DcsParam, 0x20, 0x2F, E(P::Act_Collect, P::St_DcsIntermediate));
  range(P::St_DcsParam, 0x30, 0x39, E(P::Act_Param, 0));
  t[P::St_DcsParam][0x3B] = E(P::Act_Param, 0);
  t[P::St_DcsParam][0x3A] = E(0, P::St_DcsIgnore);
  range(P::St_DcsParam, 0x3C, 0x3F, E(0, P::St_DcsIgnore));
  range(P::St_DcsParam, 0x40, 0x7E, E(0, P::St_DcsPassthrough));
  t[P::St_DcsParam][0x7F] = E(P::Act_Ignore, 0);
  // DCS passthrough
  c0(P::St_DcsPassthrough, E(P::Act_Put, 0));
  range(P::St_DcsPassthrough, 0x20, 0x7E, E(P::Act_Put, 0));
  t[P::St_DcsPassthrough][0x7F] = E(P::Act_Ignore, 0);
  // escape
  c0(P::St_Escape, E(P::Act_Execute, 0));
  range(P::St_Escape, 0x20, 0x2F, E(P::Act_Collect, P::St_EscapeIntermediate));
  range(P::St_Escape, 0x30, 0x7E, E(P::Act_EscDispatch, P::St_Ground));
  t[P::St_Escape][0x50] = E(0, P::St_DcsEntry);
  t[P::St_Escape][0x58] = E(0, P::St_SosPmApcString);
  t[P::St_Escape][0x5E] = E(0, P::St_SosPmApcString);
  t[P::St_Escape][0x5F] = E(0, P::St_SosPmApcString);
  t[P::St_Escape][0x5B] = E(0, P::St_CsiEntry);
  t[P::St_Escape][0x5C] = E(0, P::St_Ground);
  t[P::St_Escape][0x5D] = E(0, P::St_OscString);
  t[P::St_Escape][0x7F] = E(P::Act_Ignore, 0);
  // escape intermediate
  c0(P::St_EscapeIntermediate, E(P::Act_Execute, 0));
  range(P::St_EscapeIntermediate, 0x20, 0x2F, E(P::Act_Collect, 0));
  range(P::St_EscapeIntermediate, 0x30, 0x7E, E(P::Act_EscDispatch, P::St_Ground));
  t[P::St_EscapeIntermediate][0x7F] = E(P::Act_Ignore, 0);
  // ground
  c0(P::St_Ground, E(P::Act_Execute, 0));
  range(P::St_Ground, 0x20, 0x7F, E(P::Act_Print, 0));
  // OSC string
  range(P::St_OscString, 0x00, 0x06, E(P::Act_Ignore, 0));
  range(P::St_OscString, 0x08, 0x17, E(P::Act_Ignore, 0));
  t[P::St_OscString][0x19] = E(P::Act_Ignore, 0);
  range(P::St_OscString, 0x1C, 0x1F, E(P::Act_Ignore, 0));
  t[P::St_OscString][0x07] = E(0, P::St_Ground);
  range(P::St_OscString, 0x20, 0x7F, E(P::Act_OscPut, 0));
  // SOS/PM/APC string
  c0(P::St_SosPmApcString, E(P::Act_Ignore, 0));
  range(P::St_SosPmApcString, 0x20, 0x7F, E(P::Act_Ignore, 0));
  // Anywhere: CAN and SUB execute and end the sequence, ESC starts one.
  for (int st : kSt) {
    t[st][0x18] = E(P::Act_Execute, P::St_Ground);
    t[st][0x1A] = E(P::Act_Execute, P::St_Ground);
    t[st][0x1B] = E(0, P::St_Escape);
  }
  return t;
}

constexpr Table kTable = BuildTable();

int EntryAction(int32_t st) {
  switch (st) {
    case TavSSHTerminalStateParser::St_CsiEntry:
    case TavSSHTerminalStateParser::St_DcsEntry:
    case TavSSHTerminalStateParser::St_Escape:
      return TavSSHTerminalStateParser::Act_Clear;
    case TavSSHTerminalStateParser::St_DcsPassthrough:
      return TavSSHTerminalStateParser::Act_Hook;
    case TavSSHTerminalStateParser::St_OscString:
      return TavSSHTerminalStateParser::Act_OscStart;
    default:
      return 0;
  }
}

int ExitAction(int32_t st) {
  switch (st) {
    case TavSSHTerminalStateParser::St_DcsPassthrough:
      return TavSSHTerminalStateParser::Act_Unhook;
    case TavSSHTerminalStateParser::St_OscString:
      return TavSSHTerminalStateParser::Act_OscEnd;
    default:
      return 0;
  }
}

}  // namespace

uint8_t TavSSHTerminalStateParser::TableEntry(int32_t nState, uint8_t byte) {
  if (nState < 1 || nState > 14) return 0;
  return kTable[nState][byte];
}

TavSSHTerminalStateParser::TavSSHTerminalStateParser() { Reset(); }

void TavSSHTerminalStateParser::Reset() {
  m_nState = St_Ground;
  m_nParams = 0;
  m_nInter = 0;
  m_bIgnore = 0;
  m_nString = 0;
  m_nUtf8Stage = 0;
  m_nCode = 0;
}

bool TavSSHTerminalStateParser::Parse(uint8_t byte, TavTermErr& err, CStr& sErr) {
  if (byte < 0x80) return Step(byte, err, sErr);
  switch (m_nUtf8Stage) {
    case 0:
      m_nCode = byte;
      m_nUtf8Stage = 255;
      return true;
    case 255: {
      uint32_t lead = m_nCode;
      if ((lead & 0xE0) == 0xC0) {
        m_nCode = ((lead & 0x1F) << 6) | (byte & 0x3F);
        m_nUtf8Stage = 0;
      } else if ((lead & 0xF0) == 0xE0) {
        m_nCode = ((lead & 0x0F) << 6) | (byte & 0x3F);
        m_nUtf8Stage = 1;
        return true;
      } else if ((lead & 0xF8) == 0xF0) {
        m_nCode = ((lead & 0x07) << 6) | (byte & 0x3F);
        m_nUtf8Stage = 2;
        return true;
      } else {
        err = TavTErr_Failure;
        sErr.Format("Parse: wrong init: cur=0x%X, u=0x%X", static_cast<unsigned>(byte),
                    static_cast<unsigned>(lead));
        m_nCode = 0;
        return false;
      }
      break;
    }
    default:
      m_nCode = (m_nCode << 6) | (byte & 0x3F);
      if (--m_nUtf8Stage != 0) return true;
      break;
  }
  bool bOk = Step(0x20, err, sErr);
  m_nCode = 0;
  return bOk;
}

bool TavSSHTerminalStateParser::Step(uint8_t byte, TavTermErr& err, CStr& sErr) {
  uint8_t entry = kTable[m_nState][byte];
  int nAction = entry & 0x0F;
  int32_t nNext = entry >> 4;
  if (nNext == 0) return nAction == 0 || TransitionAction(nAction, byte, err, sErr);
  if (int nExit = ExitAction(m_nState); nExit != 0 && !TransitionAction(nExit, 0, err, sErr))
    return false;
  if (nAction != 0 && !TransitionAction(nAction, byte, err, sErr)) return false;
  if (int nEntry = EntryAction(nNext); nEntry != 0 && !TransitionAction(nEntry, byte, err, sErr))
    return false;
  m_nState = nNext;
  return true;
}

bool TavSSHTerminalStateParser::TransitionAction(int nAction, uint8_t byte, TavTermErr& err,
                                                 CStr& sErr) {
  switch (nAction) {
    case Act_Clear:
      m_nParams = 0;
      m_nInter = 0;
      m_bIgnore = 0;
      m_nString = 0;
      return OnClear(err, sErr);
    case Act_Collect:
      if (m_nInter >= 2)
        m_bIgnore = 1;
      else
        m_aInter[m_nInter++] = byte;
      return true;
    case Act_CsiDispatch:
      return OnCSICmd(byte, m_aParams, m_nParams < kMaxParams ? m_nParams : kMaxParams, m_aInter,
                      m_nInter, err, sErr);
    case Act_EscDispatch:
      return OnEscCmd(byte, m_aInter, m_nInter, err, sErr);
    case Act_Execute:
      return OnExecCmd(byte, err, sErr);
    case Act_Hook:
      m_achString[0] = static_cast<char>(byte);
      m_nString = 1;
      return true;
    case Act_Ignore:
      return true;
    case Act_OscEnd:
    case Act_Unhook: {
      if (m_nString < kMaxString) m_achString[m_nString] = 0;
      m_achString[kMaxString] = 0;
      size_t n = m_nString < kMaxString ? m_nString : kMaxString;
      return nAction == Act_OscEnd ? OnOSCCmd(m_achString, n, err, sErr)
                                   : OnDCSCmd(m_achString, n, err, sErr);
    }
    case Act_OscPut:
    case Act_Put:
      if (m_nString < kMaxString) m_achString[m_nString++] = static_cast<char>(byte);
      return true;
    case Act_OscStart:
      m_nString = 0;
      return true;
    case Act_Param:
      if (m_nParams > kMaxParams) return true;
      if (byte == ';') {
        if (m_nParams == 0) {
          m_aParams[0] = 0;
          m_nParams = 1;
        }
        if (m_nParams < kMaxParams) m_aParams[m_nParams] = 0;
        ++m_nParams;
      } else {
        if (m_nParams == 0) {
          m_nParams = 1;
          m_aParams[0] = 0;
        }
        if (m_nParams <= kMaxParams) {
          uint32_t& v = m_aParams[m_nParams - 1];
          v = v * 10u + static_cast<uint32_t>(byte - '0');
        }
      }
      return true;
    case Act_Print:
      // A code point is only complete with the decoder at rest; an ASCII byte
      // inside an unfinished sequence prints as itself.
      return OnAddPrintSym(m_nUtf8Stage == 0 && m_nCode != 0 ? m_nCode : byte, err, sErr);
    default:
      err = TavTErr_Failure;
      sErr.Format("TransitionAction: wrong state: action=%d, cym=0x%X", nAction,
                  static_cast<unsigned>(byte));
      return false;
  }
}
