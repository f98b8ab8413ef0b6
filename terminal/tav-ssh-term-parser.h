// tav-ssh-term-parser.h: the escape-sequence parser of the terminal.
//
// `TavSSHTerminalStateParser` turns the bytes a remote shell sends into
// calls of its handlers: printable characters, control characters, escape
// sequences, control sequences (CSI), operating-system commands (OSC) and
// device-control strings (DCS). It is a table-driven state machine after
// the DEC VT500-series parser diagram, with two changes: BEL ends an OSC
// string, and ESC followed by a backslash returns to ground without a
// dispatch. Input is UTF-8: bytes of 0x80 and above go to a UTF-8 decoder;
// a completed character steps the table as a space (0x20), so the table is
// only ever indexed by ASCII.
//
// A handler that returns false stops the step: the state stays as it was
// before it and `Parse` returns false with the handler's error.
//
// Thread-safety: none; one thread feeds one parser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class TavSSHTerminalStateParser {
 public:
  using CStr = TAV::CStringT<char>;

  enum EState : int32_t {
    St_CsiEntry = 1,
    St_CsiIgnore = 2,
    St_CsiIntermediate = 3,
    St_CsiParam = 4,
    St_DcsEntry = 5,
    St_DcsIgnore = 6,
    St_DcsIntermediate = 7,
    St_DcsParam = 8,
    St_DcsPassthrough = 9,
    St_Escape = 10,
    St_EscapeIntermediate = 11,
    St_Ground = 12,
    St_OscString = 13,
    St_SosPmApcString = 14,
  };
  enum EAction : uint8_t {
    Act_None = 0,
    Act_Clear = 1,
    Act_Collect = 2,
    Act_CsiDispatch = 3,
    Act_EscDispatch = 4,
    Act_Execute = 5,
    Act_Hook = 6,
    Act_Ignore = 7,
    Act_OscEnd = 8,
    Act_OscPut = 9,
    Act_OscStart = 10,
    Act_Param = 11,
    Act_Print = 12,
    Act_Put = 13,
    Act_Unhook = 14,
  };
  static constexpr size_t kMaxParams = 16;
  static constexpr size_t kMaxString = 2048;

  TavSSHTerminalStateParser();
  virtual ~TavSSHTerminalStateParser() = default;

  // Back to ground with nothing collected (after a failed byte).
  void Reset();
  // Feeds one byte; false when the UTF-8 decoder or a handler failed.
  bool Parse(uint8_t byte, TavTermErr& err, CStr& sErr);

  int32_t GetState() const { return m_nState; }

  // The transition entry for (state, byte): action in the low four bits,
  // next state (0 = stay) in the high four.
  static uint8_t TableEntry(int32_t nState, uint8_t byte);

 protected:
  virtual bool OnClear(TavTermErr& err, CStr& sErr) = 0;
  virtual bool OnAddPrintSym(uint32_t nCode, TavTermErr& err, CStr& sErr) = 0;
  virtual bool OnExecCmd(uint8_t byte, TavTermErr& err, CStr& sErr) = 0;
  virtual bool OnEscCmd(uint8_t final, const uint8_t* pInter, size_t nInter, TavTermErr& err,
                        CStr& sErr) = 0;
  virtual bool OnCSICmd(uint8_t final, const uint32_t* pParams, size_t nParams,
                        const uint8_t* pInter, size_t nInter, TavTermErr& err, CStr& sErr) = 0;
  virtual bool OnOSCCmd(const char* pszText, size_t nLength, TavTermErr& err, CStr& sErr) = 0;
  virtual bool OnDCSCmd(const char* pszText, size_t nLength, TavTermErr& err, CStr& sErr) = 0;

 private:
  bool Step(uint8_t byte, TavTermErr& err, CStr& sErr);
  bool TransitionAction(int nAction, uint8_t byte, TavTermErr& err, CStr& sErr);

  int32_t m_nState = St_Ground;
  uint64_t m_nParams = 0;
  uint32_t m_aParams[kMaxParams] = {};
  uint64_t m_nInter = 0;
  uint8_t m_aInter[2] = {};
  uint8_t m_bIgnore = 0;
  uint64_t m_nString = 0;
  char m_achString[kMaxString + 1] = {};
  uint8_t m_nUtf8Stage = 0;
  uint32_t m_nCode = 0;
};
