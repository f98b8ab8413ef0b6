// tav-console.h: printing to standard output and reading a line from
// standard input.
//
// The server daemon's start-up messages and the console echo of the
// process log go through `TavConsolePrintA`. Output goes through the C
// library's `stdout` stream and is flushed after every call, so console
// text keeps its order with the messages written to standard error and
// reaches a pipe or a service journal at once.
//
// Thread-safety: every function may be called from any thread; one print
// writes its text with one stdio call, so the texts of concurrent prints
// do not interleave. `TavConsoleReadLine` blocks until a line,
// the end of input or a read error arrives.
#pragma once

#include "portable/core/tav-string.h"

// Formats with the library formatter and writes at most the first 65536
// bytes of the result to standard output. Output errors are ignored.
void TavConsolePrintA(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Formats a UTF-16 format with the library formatter, keeps at most the
// first 65536 UTF-16 units of the result and writes it to standard output
// as UTF-8. Output errors are ignored.
void TavConsolePrint(const char16_t* pszFormat, ...);

// Empties sLine, prints the prompt (as plain text, never as a format; null
// prints nothing) and reads one line of standard input of at most 8187
// bytes; a longer line is returned in chunks, the rest staying for the next
// call. One final line feed is removed and the bytes are converted from
// UTF-8 (malformed bytes become replacement characters). bEcho has no
// effect on this platform. Returns false, with sLine empty, at the end of
// input or when nothing could be read.
bool TavConsoleReadLine(const char16_t* pszPrompt, bool bEcho, TAV::CStringT<char16_t>& sLine);
