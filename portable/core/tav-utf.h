// tav-utf.h: conversions between UTF-8, UTF-16 and UTF-32 from one
// caller-supplied buffer into another.
//
// Text forms: 8-bit units (`char`, read as unsigned) hold UTF-8; `char16_t`
// units hold UTF-16 ("WChar" and "Utf16" in the names below mean native
// UTF-16); `int` units hold UTF-32 code points. Two rarely used forms keep
// UTF-8 in 16-bit units, one byte value (0 to 255) per unit
// (`TavWCharToUtf8W`, `TavUtf8WToWChar`). A 16-bit or 32-bit side is in
// native (0), little-endian (1) or big-endian (2) byte order; the platform
// is little-endian, so 1 is the native layout.
//
// Every converter has the same shape and contract:
//
//   int Convert(const Src* pSrc, int nSrcCount, Dst* pDst, int nDstCapacity,
//               EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
//
//  - A negative `nSrcCount` means the source ends at its first NUL unit. A NUL
//    unit also ends the input before the count is reached (except in the
//    plain UTF-16 copy, see `TavUtf16ToWChar`). A null source is empty.
//  - `nDstCapacity` counts target units including the terminating NUL. A
//    capacity of 0 or less is measure mode: nothing is written and the result
//    is the number of units needed. A positive capacity bounds the output; a
//    null `pDst` with a positive capacity bounds the count but writes nothing.
//  - Room rule: a character is written only when its units plus one unit for
//    the terminating NUL still fit; otherwise the conversion stops with
//    `TavUtfConv_OutputFull`.
//  - Strict or lenient: when `pnErrPos` is given, the first bad or incomplete
//    character stops the conversion with `TavUtfConv_Invalid` or
//    `TavUtfConv_Incomplete`. When it is null, the character is replaced by
//    U+FFFD (three bytes in UTF-8, one unit otherwise) and the conversion
//    goes on; the result then stays `TavUtfConv_Ok` unless the output fills.
//  - `*pnErrPos` is set to -1 on entry and, when the result is not Ok, to the
//    index in source units of the first unit of the offending character.
//  - With a target and a positive capacity, the output is always terminated
//    by one NUL unit, also after a failure; what was written stays valid.
//  - `*peResult` (when given) receives the result code.
//  - The return value is the number of target units written (or needed),
//    not counting the terminating NUL.
//  - `nFlags` bit 0 is read only by the conversions from UTF-8: it accepts
//    three-byte sequences that encode surrogate code points (as CESU-8
//    writes them). Every other converter ignores the flags.
//
// Nothing allocates. Every function is pure and may run on any number of
// threads at once.
#pragma once

#include <cstdint>

// The result of every buffer-level UTF conversion.
enum EnTavUtfConversionResult : int32_t {
  TavUtfConv_Ok = 0,          // the whole input was converted (lenient: bad input replaced)
  TavUtfConv_Invalid = 1,     // malformed UTF-8, unpaired surrogate, surrogate or too large value
  TavUtfConv_Incomplete = 2,  // the input ends inside a character
  TavUtfConv_OutputFull = 3,  // the next character (with the NUL) does not fit the target
};

// ---------------------------------------------------------------------------
// Generic converters. The public functions below forward to these; they are
// instantiated in tav-utf.cpp for exactly the unit types and byte orders
// those functions use.

// To UTF-8 (`TDst` is `char`, or `char16_t` holding one byte per unit).
// `bCombinePairs`: true for a UTF-16 source (surrogate pairs are combined),
// false for a UTF-32 source (surrogate values and values above U+10FFFF,
// compared as unsigned, are invalid).
template <typename TSrc, int nSrcOrder, typename TDst>
int _TavConvertToUtf8(const TSrc* pSrc, int nSrcCount, bool bCombinePairs, TDst* pDst,
                      int nDstCapacity, EnTavUtfConversionResult* peResult, int* pnErrPos,
                      int nFlags);

// From UTF-8 (`TSrc` is `char`, or `char16_t` holding one byte per unit,
// where a unit above 0xFF is never a valid byte). `bWritePairs`: true for a
// UTF-16 target (code points above U+FFFF become surrogate pairs), false
// for a UTF-32 target (one unit per code point). Overlong forms, encoded
// surrogates (unless flag bit 0) and values above U+10FFFF are invalid.
template <typename TSrc, typename TDst, int nDstOrder>
int _TavConvertFromUtf8(const TSrc* pSrc, int nSrcCount, bool bWritePairs, TDst* pDst,
                        int nDstCapacity, EnTavUtfConversionResult* peResult, int* pnErrPos,
                        int nFlags);

// Between UTF-16 and UTF-32 in any byte order. A UTF-16 source combines
// surrogate pairs; a UTF-32 source rejects surrogate values and values above
// U+10FFFF. A UTF-16 target receives pairs above U+FFFF. Native UTF-16 to
// native UTF-16 is the plain copy described at `TavUtf16ToWChar`.
template <typename TSrc, int nSrcOrder, bool bSrcUtf16, typename TDst, int nDstOrder,
          bool bDstUtf16>
int _TavConvertWideUtf(const TSrc* pSrc, int nSrcCount, TDst* pDst, int nDstCapacity,
                       EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);

// ---------------------------------------------------------------------------
// To UTF-8. Names joined on one line are the same conversion.

int TavWCharToUtf8(const char16_t* pSrc, int nSrcCount, char* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf16ToUtf8(const char16_t* pSrc, int nSrcCount, char* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
// The target holds one UTF-8 byte value per 16-bit unit; counts and
// capacities are in 16-bit units.
int TavWCharToUtf8W(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf32ToUtf8(const int* pSrc, int nSrcCount, char* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);

// ---------------------------------------------------------------------------
// From UTF-8.

int TavUtf8ToWChar(const char* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf8ToUtf16(const char* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
// The source holds one UTF-8 byte value per 16-bit unit.
int TavUtf8WToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf8ToUtf32(const char* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);

// ---------------------------------------------------------------------------
// UTF-16 in either byte order.

// Plain copy of exactly the source count (a negative count: up to the first
// NUL); NUL units and unpaired surrogates are copied unchanged. When the
// capacity is positive but smaller than the count plus one, capacity - 1
// units are copied, that number is returned and the result is
// `TavUtfConv_OutputFull`, with the error position left at -1.
int TavUtf16ToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavWCharToUtf16(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
// Validating conversions; the byte-order side counts 16-bit units.
int TavUtf16LEToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf16BEToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavWCharToUtf16LE(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavWCharToUtf16BE(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);

// ---------------------------------------------------------------------------
// UTF-32 and UTF-16.

int TavUtf32ToWChar(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf32ToUtf16(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf32LEToWChar(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf32BEToWChar(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavWCharToUtf32(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavUtf16ToUtf32(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavWCharToUtf32LE(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);
int TavWCharToUtf32BE(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags);

// ---------------------------------------------------------------------------
// Navigation in UTF-8.

// The index of the first byte of `psz` that is not a continuation byte
// (0x80 to 0xBF); `nLen` when every byte is one or `nLen` is 0. A negative
// `nLen` means the text ends at its first NUL.
int TavUtf8GetCharStart(const char* psz, int nLen);

// The lead byte (0xC2 to 0xF4) of the multi-byte character that covers
// `pPos`, looking back over continuation bytes at most three bytes and never
// before `pStart`; `pPos` itself when it is a lead byte. Null when the walk
// meets a byte below 0x80, 0xC0, 0xC1 or 0xF5 to 0xFF, or runs out.
// REQUIRES: pStart <= pPos, both inside one buffer.
const char* TavUtf8FindCharStartBefore(const char* pStart, const char* pPos);
