// tav-format.h: the system's own printf-style formatter, and a UTF-16 scanf
// and strftime beside it.
//
// One engine serves 8-bit (UTF-8) and UTF-16 formats and output, so that the
// same format works in both string widths. It parses each conversion itself,
// renders characters and strings itself (converting between UTF-8 and UTF-16
// where the argument and the output differ) and hands each numeric
// conversion to the C library's snprintf, always in the "C" locale of the
// calling thread, so a number's decimal point is "." whatever the process
// locale says.
//
// Format language ("%" [flags] [width] ["." precision] [prefixes] letter):
//   flags      "#", "-", "+", " ", "0" and "*" (width from the next int
//              argument; a negative one left-justifies by its magnitude)
//   width      decimal digits, unless "*" gave it
//   precision  "." then "*" (next int argument) or digits (none means 0);
//              a negative precision is an error
//   prefixes   any number, in any order: "I64" and "ll" (64-bit),
//              "j", "z" and "t" (64-bit: intmax_t, size_t, ptrdiff_t),
//              "l" and "w" (long; 16-bit for characters and strings),
//              "h" and "hh" (short and char; 8-bit for characters and
//              strings), "I32", "F", "L" and "N" (no effect)
//   letters    c  a character of the format's own width (an int argument)
//              C  a character of the other width
//              s  a string of the format's own width (null gives "(null)")
//              S  a string of the other width
//              d i o u x X  int; long with l or w; long long with ll, I64,
//                           j, z or t; the C library narrows the value as
//                           the prefix says ("%hhd" of 255 is "-1")
//              e f g E G    double
//              p            a pointer
//              "%%" writes one "%"; a "%" that ends the format is dropped.
// Any other letter, "*" in a numeric conversion, a negative precision, a
// conversion cut off by the end of the format, or a numeric conversion text
// of more than 1022 units is a bad format.
//
// Strings and characters of the other width are converted (UTF-16 to UTF-8
// and back, bad sequences becoming U+FFFD); widths and precisions of string
// conversions count units of the output.
//
// Measure, then write. With no destination the engine measures: it returns
// an upper bound of the length the format produces (exact for literal text,
// characters and strings; an estimate for numbers). With a destination it
// writes at most size - 1 units and always terminates the output inside the
// destination. A result below the size means the whole text was written; a
// result equal to the size means the output was cut, and then the stop
// position names the format unit at which it stopped. So a caller measures,
// makes room for the measured length plus the terminator, formats, and
// treats a result that is not below the size as a failure.
//
// Argument lists are consumed as by vsnprintf: pass a va_copy when the list
// is needed again (for instance once to measure and once to write).
//
// A caller that measures and then writes the same format with a copy of the
// same argument list may hand both walks one `CTavFormatPlan`: the measuring
// walk records each conversion it parsed (and the length of each string it
// measured), and the writing walk takes them from there instead of parsing
// and measuring again. The text produced is the same with or without a plan.
//
// Thread-safety: every function here touches only its arguments and may run
// on any number of threads at once.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <ctime>

// What a measuring walk learned of a format and its arguments, for the
// writing walk of the same format over a copy of the same argument list.
// Filled and read by the engine only; a plan is good for one format and one
// argument list, and is used by one thread. The first `kMaxConversions`
// conversions are recorded; the writing walk parses any further ones
// itself, and any whose recorded place does not match.
struct CTavFormatPlan {
  static constexpr int kMaxConversions = 16;
  static constexpr size_t kConversionBytes = 128;

  int m_nRecorded = 0;  // conversions recorded by the measuring walk
  int m_nUsed = 0;      // conversions the writing walk has gone past
  // Left uninitialised: only the first m_nRecorded entries are ever read.
  alignas(8) unsigned char m_abConversions[kMaxConversions][kConversionBytes];
};

// The engine behind every function below.
// `pDest` is a `char` buffer, or a `char16_t` buffer when `bUtf16` is true,
// of `nSize` units counting the terminator; null means measure. `pszFormat`
// has the same width as the output. When `ppStop` is given it is set to
// null on entry and, when formatting stopped early, to the format unit
// where it stopped: the unit being written when the output was cut, or the
// unit where a bad format was found (the "%" when the C library refused a
// numeric conversion).
// Returns the units produced (at most nSize when writing; the measured
// upper bound when measuring), or -1 for a bad format, for a measured
// length that does not fit an int, and for a destination with a size below
// 1 (nothing is written then). After -1 the output produced so far is
// terminated.
int _TavFormatStringV(void* pDest, int nSize, bool bUtf16, const void* pszFormat,
                      const void** ppStop, va_list args);

// Formats an 8-bit format into an 8-bit destination of `nSize` bytes (null
// measures). A negative size returns -1 at once and writes nothing.
// Otherwise the engine's result, as above; `*ppStop`, when asked for, points
// into `pszFormat` or is null.
int TavFormatStringAV(char* pszDest, int nSize, const char* pszFormat, va_list args,
                      const char** ppStop = nullptr);
// The same for a UTF-16 format and destination, `nSize` in UTF-16 units.
int TavFormatStringWV(char16_t* pszDest, int nSize, const char16_t* pszFormat, va_list args,
                      const char16_t** ppStop = nullptr);

// The same with a plan that a measuring walk of this format and a copy of
// this argument list filled (see above); null works as without one.
int TavFormatStringPlannedAV(char* pszDest, int nSize, const char* pszFormat, va_list args,
                             CTavFormatPlan* pPlan);
int TavFormatStringPlannedWV(char16_t* pszDest, int nSize, const char16_t* pszFormat,
                             va_list args, CTavFormatPlan* pPlan);

// The length the format produces (an upper bound, see above) in bytes,
// respectively UTF-16 units, without the terminator; -1 for a bad format.
// A plan given is reset and filled for the writing walk.
int TavGetFormattedLengthAV(const char* pszFormat, va_list args, CTavFormatPlan* pPlan = nullptr);
int TavGetFormattedLengthWV(const char16_t* pszFormat, va_list args,
                            CTavFormatPlan* pPlan = nullptr);

// Plain front ends: the engine with no stop position. A null destination
// measures; a destination with a size below 1 gives -1.
int tav_sprintf(char* pszDest, int nSize, const char* pszFormat, ...);
int tav_swprintf(char16_t* pszDest, int nSize, const char16_t* pszFormat, ...);
int tav_vsprintf(char* pszDest, int nSize, const char* pszFormat, va_list args);
int tav_vswprintf(char16_t* pszDest, int nSize, const char16_t* pszFormat, va_list args);

// sscanf for UTF-16 text: the input (at most 32767 bytes of it) and the
// format (at most 2047 bytes) are converted to UTF-8 and scanned with the C
// library's vsscanf in the "C" locale. Returns what vsscanf returns (the
// number of targets filled, or EOF). String targets receive UTF-8 bytes.
int tav_swscanf(const char16_t* pszInput, const char16_t* pszFormat, ...);

// strftime for a UTF-16 format into a UTF-16 destination of `nSize` units
// (counting the terminator), in the "C" locale. The format is converted to
// UTF-8 (at most 2047 bytes); a text longer than the destination is cut at
// a character boundary. Returns the units written without the terminator;
// 0 when strftime produces nothing (an empty result, or one that needs
// more than 4 bytes per destination unit), when `ptm` is null or when
// `nSize` is 0. The destination is terminated whenever `nSize` is above 0.
unsigned long tav_wcsftime(char16_t* pszDest, unsigned long nSize, const char16_t* pszFormat,
                           const struct tm* ptm);
