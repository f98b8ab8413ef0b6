// tav-utf8-nocase.h: equality, ordering and hash of UTF-8 texts without
// regard to letter case.
//
// File and folder names, host and user names and keys are compared with
// these. The common case stays cheap: a byte pass that folds ASCII letters
// runs until the first difference that involves a byte from 0x80 up; only
// from the character holding that byte on are characters decoded and folded
// by the UTF-16 case tables of tav-ctype.h. Characters above U+FFFF compare
// exactly. Malformed sequences are never read past the terminator (or the
// count); a sequence that is cut off decodes to U+FFFD on both sides.
//
// Beside the comparisons stand the single-character UTF-8 decoders and the
// encoder they are built on.
//
// Thread-safety: every function is reentrant and allocates nothing.
#pragma once

#include "portable/core/tav-string.h"

// ---------------------------------------------------------------------------
// Single characters

// Decodes the character whose lead byte `chLead` stands at index
// `nAfterLead - 1` of the zero-terminated `psz`, and returns its code point;
// `*pnEnd` receives the index after the character. By the lead byte: below
// 0x80 the byte itself (end `nAfterLead`); 0x80 to 0xC1 and above 0xF4
// U+FFFD (end `nAfterLead`); 0xC2 to 0xDF one continuation byte, 0xE0 to
// 0xEF two, 0xF0 to 0xF4 three. Continuation bytes give their low 6 bits
// without a check of their top bits; overlong forms, surrogates and values
// above U+10FFFF are not refused. A zero byte among the continuation bytes
// gives U+FFFD with `*pnEnd` at that zero byte, so the decoder never moves
// past the terminator.
int TavGetWChar32FromUtf8StrZ(const char* psz, unsigned char chLead, int nAfterLead, int* pnEnd);

// The bounded form over `nLen` bytes of `p` (zero bytes are ordinary
// bytes): a sequence whose continuation bytes would reach index `nLen` or
// beyond gives U+FFFD with `*pnEnd` = `nLen`.
int TavGetWChar32FromUtf8Str(const char* p, int nLen, unsigned char chLead, int nAfterLead,
                             int* pnEnd);

// Writes the UTF-8 form of `nChar` into `pBuf` at `nPos` and returns the
// position after it: one byte up to U+007F, two up to U+07FF, three up to
// U+FFFF (surrogate values included), four up to U+10FFFF; any other value
// (negative or larger) is written as EF BF BD (U+FFFD).
// REQUIRES: `nPos + 4 <= nBufSize` (checked: when less room is left, nothing
// is written and `nPos` is returned).
int TavGetUtf8BytesFromWChar32(int nChar, char* pBuf, int nBufSize, int nPos);

// ---------------------------------------------------------------------------
// Equality ignoring case

// True when the two zero-terminated UTF-8 texts are equal ignoring case:
// ASCII letters fold as in ASCII; other characters up to U+FFFF match when
// the second is the `WCharToLower` form of the first (when that differs
// from the first) or else its `WCharToUpper` form. REQUIRES: both non-null.
bool tav_str_eq_nocase_utf8(const char* psz1, const char* psz2);

// As `tav_str_eq_nocase_utf8` over at most `nCount` bytes of each text:
// true when the count runs out with everything equal so far. A character
// cut by the count decodes to U+FFFD on both sides, and so matches. A count
// of 0 or below gives true. REQUIRES: both non-null.
bool tav_strn_eq_nocase_utf8(const char* psz1, const char* psz2, int nCount);

// ---------------------------------------------------------------------------
// Ordering and hash ignoring case

// Orders two zero-terminated UTF-8 texts ignoring case: below 0, 0 or above
// 0. ASCII differences give -1 or +1 by the lower-case bytes; characters up
// to U+FFFF order by `tav_cmpchr` of their `WCharToLower` units, larger ones
// by their code points. Where no character can be decoded at a difference,
// the raw byte difference (first minus second) is the result. A text that
// is a prefix of the other comes first: -1 when the longer goes on with an
// ASCII byte, 0 minus its byte when it goes on with a byte from 0x80 up;
// the longer compared with the shorter gives +1. REQUIRES: both non-null.
int tav_str_cmp_nocase_utf8(const char* psz1, const char* psz2);

// As `tav_str_cmp_nocase_utf8` over at most `nCount` bytes; 0 when the count
// runs out (and for a count of 0 or below). REQUIRES: both non-null.
int tav_strn_cmp_nocase_utf8(const char* psz1, const char* psz2, int nCount);

// A case-blind hash of `nCount` bytes of UTF-8 text: h = h * 33 + c (mod
// 2^32) over the bytes, a to z taken as A to Z, and characters up to U+FFFF
// that `WCharToUpper` changes taken as the UTF-8 bytes of their upper-case
// form. Well-formed texts that `tav_strn_eq_nocase_utf8` finds equal hash
// alike. An empty text, a count of 0 or below, or a null text give 0.
unsigned int tav_strn_hash_nocase_utf8(const char* p, int nCount);

// `tav_str_eq_nocase_utf8` of the two strings' texts; bytes after a NUL
// inside a string are not compared.
bool StrEqNoCaseUtf8(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2);

// False when `str` is shorter than `strPrefix`; otherwise whether the first
// `strPrefix.GetLength()` bytes of `str` equal the prefix ignoring case
// (`tav_strn_eq_nocase_utf8`). An empty prefix gives true.
bool StrLeftEqNoCaseUtf8(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix);
