// tav-encode.h: bytes as text and back: Base64, Base32, hex-to-Base64 and
// the text form of GUIDs.
//
// Base64 (RFC 4648) comes in two layers. The engine (`Base64Encode`,
// `Base64Decode` and their helpers) works on caller buffers and takes bit
// flags; the string functions wrap it for the library's strings and
// arrays and use one of two forms only: the standard alphabet with "="
// padding on one line, or (URL-safe flag true) the URL-safe alphabet
// without padding on one line.
//
// Decoding is deliberately tolerant, and the stored formats and peers of
// the system rely on it: both alphabets are accepted, mixed freely; every
// character outside them (white space, line breaks, "=", anything else) is
// passed over; "=" does not end the text. The decoding string functions
// therefore never reject a text: a damaged text decodes to whatever bytes
// its alphabet characters make. Callers that must know a text is genuine
// check the decoded bytes themselves (length, check sum, signature).
//
// Base32 (RFC 4648 section 6, upper case, "=" padding) serves one-time
// password keys; its decoder is strict about the alphabet and the padding.
//
// GUIDs are the 16-byte record `TavPortGUID`, written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex.
//
// Usage:
//   TAV::CStringT<char> s = TavBase64Encode(TAV::CStringT<char>("hello"), false);  // "aGVsbG8="
//   TAV::CStringT<char> raw = TavBase64Decode8(s);                                 // "hello"
//
// Thread-safety: no function keeps state (the alphabets are constants);
// any number of calls may run at once on distinct outputs.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"

// ---------------------------------------------------------------------------
// Base64 engine (tav-encode-base64.cpp)

// Flags of the engine; any combination may be passed.
enum : unsigned int {
  TavBase64Flag_NoPad = 1,         // no "=" after a last group of 1 or 2 bytes
  TavBase64Flag_NoLineBreaks = 2,  // one line (else lines of 76 characters, CR LF between)
  TavBase64Flag_UrlSafe = 4,       // "-" and "_" for 62 and 63 (else "+" and "/")
};

// The alphabet that `dwFlags` selects, 64 characters and a NUL: the
// URL-safe one when `TavBase64Flag_UrlSafe` is set, else the standard one.
const char* GetBase64EncodingTable(unsigned int dwFlags);

// The 6-bit value of a Base64 character of either alphabet: 0 to 25 for
// "A" to "Z", 26 to 51 for "a" to "z", 52 to 61 for "0" to "9", 62 for "+"
// and "-", 63 for "/" and "_"; -1 for every other value (0x80 and above
// included).
int DecodeBase64Char(unsigned int ch);

// An upper bound of the characters `Base64Encode` writes for `nSrcLen`
// bytes with `dwFlags`; exact, 4 * ceil(n / 3), with padding and without
// line breaks. -1 when `nSrcLen` is negative or the bound does not fit a
// signed 32-bit count (inputs of about 1.6 GB and more).
int Base64EncodeGetRequiredLength(int nSrcLen, unsigned int dwFlags);

// Writes the Base64 characters of `nSrcLen` bytes at `pbSrc` to `szDest`
// (no terminator): 4 characters per 3 bytes, the first byte in the high
// bits; a last group of 1 or 2 bytes gives 2 or 3 characters, then "=" up
// to 4 unless `TavBase64Flag_NoPad`; lines of 76 characters separated by
// CR LF unless `TavBase64Flag_NoLineBreaks`. `*pnDestLen` holds the room at
// `szDest` on entry and the characters written on success.
// Failure (false, nothing written, `*pnDestLen` unchanged): `pnDestLen` is
// null, `nSrcLen` is negative, `pbSrc` or `szDest` is null while there is
// something to write, or the room is smaller than the output.
bool Base64Encode(const unsigned char* pbSrc, int nSrcLen, char* szDest, int* pnDestLen,
                  unsigned int dwFlags);

// Decodes `nSrcLen` characters at `szSrc` (a negative length reads as 0).
// Groups of up to four alphabet characters give 3, 2, 1 or 0 bytes (for 4,
// 3, 2 or 1 characters; leftover bits are dropped); characters outside the
// alphabets are skipped. A NUL where a group would begin ends the text; a
// NUL inside a group is skipped like any other outside character.
// `*pnDestLen` receives the number of bytes the text decodes to.
//  - Counting (`pbDest` null): returns true only when that number is 0.
//  - Decoding (`pbDest` given, room `*pnDestLen` on entry): writes whole
//    groups while they fit; when one does not, nothing more is written, a
//    fatal assertion "false" is reported and the result is false.
// Also false, with `*pnDestLen` unchanged, when `pnDestLen` is null or
// `szSrc` is null with a positive length.
bool Base64Decode(const char* szSrc, int nSrcLen, unsigned char* pbDest, int* pnDestLen);

// ---------------------------------------------------------------------------
// Base64 strings (tav-encode-base64.cpp)
//
// Encoding: the standard alphabet with padding when `bUrlSafe` is false,
// the URL-safe alphabet without padding when it is true; never line breaks.
// Decoding: as `Base64Decode`; these functions never fail on any text.
// Failed allocations raise `TAV::CTavMemoryException`.

// The Base64 text of `nCount` bytes at `pData`. A null `pData` with a
// positive count, or a negative count, is a fatal assertion "bc" and gives
// the text "--cannot encode base64--".
TAV::CStringT<char> TavBase64EncodeBinary(const void* pData, int nCount, bool bUrlSafe);
// The Base64 text of the string's bytes (its whole length).
TAV::CStringT<char> TavBase64Encode(const TAV::CStringT<char>& str, bool bUrlSafe);
// The Base64 text of the string's UTF-8 form.
TAV::CStringT<char> TavBase64Encode(const TAV::CStringT<char16_t>& str, bool bUrlSafe);

// Sizes `arr` to the decoded length and decodes `sText` into it; true.
bool TavBase64DecodeBinary(const TAV::CStringT<char>& sText, TAV::CTavArray<unsigned char>& arr);
// Decodes `nLength` characters at `pText` into the bytes of `sOut`
// (replacing its content; the text may live in `sOut`); true. A null
// `pText` reads as no text.
bool TavBase64DecodeBinary(const void* pText, int nLength, TAV::CStringT<char>& sOut);
// The decoded bytes of `sText` as an 8-bit string (NUL bytes included).
TAV::CStringT<char> TavBase64Decode8(const TAV::CStringT<char>& sText);
// The same into `sOut` (which may be `sText` itself); true.
bool TavBase64Decode8(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut);
// The decoded bytes read as UTF-8 (strictly). Bytes that are not valid
// UTF-8 give the empty string and a soft assertion "FALSE".
TAV::CStringT<char16_t> TavBase64Decode16(const TAV::CStringT<char>& sText);

// ---------------------------------------------------------------------------
// Base32 (tav-encode-base32.cpp)

// The Base32 text of the string's bytes: 8 characters per 5 bytes; a last
// group of 1 to 4 bytes gives 2, 4, 5 or 7 characters and "=" up to 8. The
// empty string gives the empty text.
TAV::CStringT<char> TavBase32Encode(const TAV::CStringT<char>& str);

// Decodes Base32 text into the bytes of `sOut`; true on success. The text's
// length must be a multiple of 8 (the empty text gives no bytes); only "A"
// to "Z", "2" to "7" and "=" may appear, and once a "=" has been seen only
// "=" may follow. A block of 8 characters ending in p "=" (p at most 7)
// gives its bytes from the high end of its 40 bits: with `bStrict`, 5, 4,
// -, 3, 2, -, 1, - bytes for p = 0 to 7, "-" failing; without it,
// floor((40 - 5p) / 8) bytes. Failure: false, no message; `sOut` holds the
// bytes of the blocks before the fault.
bool TavBase32Decode8(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut, bool bStrict);

// ---------------------------------------------------------------------------
// Hex and GUID texts (tav-encode-guid.cpp)

// A GUID: the numbers are held in the machine's byte order. Digests fill
// the record byte for byte in memory order.
struct TavPortGUID {
  uint32_t Data1;    // first group of the text
  uint16_t Data2;    // second group
  uint16_t Data3;    // third group
  uint8_t Data4[8];  // fourth group (2 bytes) and fifth group (6 bytes)
};
static_assert(sizeof(TavPortGUID) == 16, "a GUID is 16 bytes without padding");

// Pairs of hex digits (either case) as bytes, then their Base64 text in the
// standard alphabet with padding. Decoding stops at the first pair that is
// not two hex digits, keeping the bytes before it; an unpaired last digit
// is ignored.
TAV::CStringT<char> QzHexToBase64(const TAV::CStringT<char>& sHex);

// "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}" of the record's
// fields in order: 38 characters, upper-case hex digits.
TAV::CStringT<char16_t> TavGuidToStr(const TavPortGUID& guid);
// The same text as an 8-bit string.
TAV::CStringT<char> TavGuidToStrA(const TavPortGUID& guid);

// Parses a GUID text: blanks, tabs, CR, LF, braces and single or double
// quotes are dropped at both ends and every "-" anywhere; the rest must be
// hex digits (either case), read in pairs, giving 16 bytes (an unpaired
// last digit is ignored). Bytes 0-3, 4-5 and 6-7 are the three numbers,
// most significant byte first; bytes 8-15 the byte field. On failure:
// false, `guid` unchanged, `sErr` = "Expected 16 bytes, got %d bytes
// instead" for a wrong count, or "Not a hex digit at position %d of the
// GUID text" (the index in the trimmed text without dashes); no error kind.
bool TavStrToGuid(const TAV::CStringT<char16_t>& sText, TavPortGUID& guid,
                  TAV::CStringT<char>& sErr);
