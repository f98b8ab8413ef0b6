// tav-console.cpp: console printing and line reading over stdio.
#include "portable/sys/tav-console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

// Longest text one print call writes: bytes for 8-bit output, UTF-16 units
// before the conversion for 16-bit output.
constexpr int kMaxPrintLength = 65536;
// fgets reads at most its size minus one bytes: 8187 bytes of one line,
// in a buffer of 8192.
constexpr int kReadLineSize = 8188;

void WriteStdout(const TAV::CStringT<char>& sText) {
  // Output errors are ignored: the console has no one to report them to.
  std::fwrite(sText.GetRawString(), 1, static_cast<size_t>(sText.GetLength()), stdout);
  std::fflush(stdout);
}

}  // namespace

void TavConsolePrintA(const char* pszFormat, ...) {
  TAV::CStringT<char> sText;
  va_list args;
  va_start(args, pszFormat);
  sText.FormatV(pszFormat, args);
  va_end(args);
  if (sText.GetLength() > kMaxPrintLength) sText.Truncate(kMaxPrintLength);
  WriteStdout(sText);
}

void TavConsolePrint(const char16_t* pszFormat, ...) {
  TAV::CStringT<char16_t> sText;
  va_list args;
  va_start(args, pszFormat);
  sText.FormatV(pszFormat, args);
  va_end(args);
  if (sText.GetLength() > kMaxPrintLength) sText.Truncate(kMaxPrintLength);
  WriteStdout(GfUnicodeToUtf8(sText));
}

bool TavConsoleReadLine(const char16_t* pszPrompt, bool, TAV::CStringT<char16_t>& sLine) {
  sLine.Empty();
  // The prompt is text, not a format: a '%' in it must not read arguments
  // that were never passed.
  if (pszPrompt != nullptr) TavConsolePrint(u"%s", pszPrompt);
  if (std::feof(stdin)) return false;
  char szLine[8192];
  if (std::fgets(szLine, kReadLineSize, stdin) == nullptr) return false;
  size_t nLen = std::strlen(szLine);
  if (nLen > 0 && szLine[nLen - 1] == '\n') szLine[--nLen] = '\0';
  sLine = GfUtf8ToUnicode(szLine);
  return true;
}
