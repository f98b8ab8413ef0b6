// tav-cmd-line.h: cutting a command line held as one text into arguments.
//
// `GfParseCommandLineParameters` splits a parameter text at white space,
// with double- or single-quoted parts (a doubled quote inside stands for
// one quote). `CCmdLineArgv::ParseToArgv` splits an 8-bit text at blanks
// with the quoting and backslash rules of the Windows C runtime: 2n
// backslashes before a double quote give n backslashes and a quote mark,
// 2n + 1 give n backslashes and a literal quote, other backslashes are
// literal.
//
// Thread-safety: free functions and plain objects without locks.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Appends the arguments of `sParams` to `args`; empty quoted parts give no
// argument, a quote inside an argument is an ordinary character.
void GfParseCommandLineParameters(const TAV::CStringT<char16_t>& sParams,
                                  TAV::CTavArray<TAV::CStringT<char16_t>>& args);

class CCmdLineArgv {
 public:
  // Replaces the arguments with those of `pszCmdLine` (null: none). Each
  // argument is trimmed of white space at both ends; "" gives an empty one.
  // The reading position is left as it is.
  void ParseToArgv(const char* pszCmdLine);
  // The separator of `ParseToArgv`: the blank only.
  static bool IsSeparator(char ch) { return ch == ' '; }

  TAV::CTavArray<TAV::CStringT<char>> m_args;  // in command-line order
  uint32_t m_pos = 0;                          // reading position
};
