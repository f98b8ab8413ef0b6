// tav-ui-log.h: the UI log, a minimal diagnostic log of the widget layer,
// apart from the programs' main log files.
//
// One file, named once by `TavCreateUILog`. Each line starts with a prefix,
// the local time as "%Y%m%d-%H%M%S: " followed by one more space, the
// program's file name, a colon and a space:
//   20261228-120548:  zemo-client: text
// A message that does not end with a newline goes on on the same line at
// the next call, without a new prefix. A message of more than 32,000
// bytes (prefix included) is cut at 31,999 bytes and ends with a newline;
// the line after it in the file then begins with "|". A format the
// formatter refuses is written as "!!!badfmt:" and the raw format text.
// When a write would take the file past 102,400 bytes the file is emptied
// first, so the text starts a new file.
//
// Nothing here reports failure beyond a false result: before a successful
// `TavCreateUILog`, or when the file cannot be opened, nothing is written.
// The file is opened and closed for every write (mode 0600).
//
// Thread-safety: none; process-wide state without a lock, so callers
// serialise their use.
#pragma once

#include <cstdarg>

// The largest size the file reaches before it is emptied.
inline constexpr long kTavUILogMaxBytes = 102400;

// Names the log file (at most 1023 bytes are kept), creates it and logs
// "---- Start logging with bundle '<program>'". True at once when the log
// was created before (the first path stays); false when the file cannot
// be created (a later call may try again).
bool TavCreateUILog(const char* pszPath);
// Formats and writes one piece of log text (see the file comment).
void TavUILog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void TavUILogV(const char* pszFormat, va_list args);
// Appends `pszText` to the file, emptying it first when the text would
// take it past `kTavUILogMaxBytes`. False before `TavCreateUILog` or when
// the file cannot be opened.
bool TavWriteUILog(const char* pszText);
// Writes the line prefix into `pszBuffer` (at most `nSize` bytes with the
// terminator) and returns its length (at most nSize - 1); 0 for a size of
// 0 or less.
int TavUILogOutputMessagePrefix(char* pszBuffer, int nSize);
