// tav-codepage.h: text in legacy code pages.
//
// Files and streams written in a legacy code page, the encoded words of mail
// headers in a named character set, and stored passwords and paths written
// as Windows-1252 bytes enter the system here. Code pages are Windows code
// page numbers; 0 and 65001 both mean UTF-8 and never reach iconv. Other
// conversions go through the C library's iconv: each call opens and closes
// its own converter. The Windows-1252 pair `CA2CT` / `CT2CA` needs no iconv.
//
// The supported code pages, searched in this order (`TavGetCodePageByNum`,
// `TavGetCodePageNumByName`): "shift_jis" 932, "GB2312" 936,
// "ks_c_5601-1987" 949, "big5" 950, "windows-1250" to "windows-1258" 1250 to
// 1258, "us-ascii" 20127, "koi8-r" 20866, "iso-8859-9" 28599, "iso-2022-jp"
// 50220, and the empty name 0. Where the C library knows a code page by
// another name (949 is "CP949" there), the converter is opened with that.
//
// Thread-safety: no shared state; every call may run on any thread.
#pragma once

#include "portable/core/tav-string.h"

// The character-set name of code page `nCodePage`, or null when the table
// has no row for it (0 finds the last row, the empty name).
const char* TavGetCodePageByNum(int nCodePage);
// The number of the first row whose name equals `pszName` ignoring ASCII
// case; 0 when none does (and for an empty or null name).
int TavGetCodePageNumByName(const char* pszName);

// Converts `nCount` bytes at `p` in code page `nCodePage` to UTF-16 in
// `strOut`: true. A count of 0 or a first byte of NUL gives the empty
// string. Code page 0 or 65001: the strict UTF-8 conversion, with its error
// text. Failure: a code page without a row ("Unknown or unsupported ANSI
// code page: %d", `strOut` untouched); a converter that cannot be opened
// (the system text of errno, `strOut` untouched); input iconv rejects (an
// invalid or incomplete sequence: the system text of its errno, `strOut`
// emptied). With `bAcceptPartial`, a rejected sequence ends the text early
// instead, and the call succeeds when at least one unit came before it.
bool GfCodePageToUnicode(const char* p, int nCount, int nCodePage, bool bAcceptPartial,
                         TAV::CStringT<char16_t>& strOut, TAV::CStringT<char>& sErr);
// The same over the bytes of `str`.
bool GfCodePageToUnicode(const TAV::CStringT<char>& str, int nCodePage, bool bAcceptPartial,
                         TAV::CStringT<char16_t>& strOut, TAV::CStringT<char>& sErr);
// The same over the low bytes of the units of `str` (one byte per unit).
bool GfCodePageWToUnicode(const TAV::CStringT<char16_t>& str, int nCodePage, bool bAcceptPartial,
                          TAV::CStringT<char16_t>& strOut, TAV::CStringT<char>& sErr);

// Converts the bytes of `sSource` in the character set `sCharset` (any name
// iconv accepts, and the table's names) to UTF-8 in `sOut`, with the failures and the partial rule
// of `GfCodePageToUnicode`. An empty source gives the empty string.
bool TavCodePageToUnicode(const TAV::CStringT<char>& sSource, const TAV::CStringT<char>& sCharset,
                          bool bAcceptPartial, TAV::CStringT<char>& sOut,
                          TAV::CStringT<char>& sErr);

// UTF-16 to code page 0 or 65001, that is UTF-8 (lenient). Any other code
// page is a caller error: a fatal assertion, and if that returns, the units
// narrowed to their low bytes.
TAV::CStringT<char> GfUnicodeToCodePage(const TAV::CStringT<char16_t>& str, int nCodePage);
// `GfUnicodeToCodePage` with each byte of the result widened to one unit.
TAV::CStringT<char16_t> GfUnicodeToCodePageW(const TAV::CStringT<char16_t>& str, int nCodePage);

// The character of one Windows-1252 byte: the bytes 0x80 to 0x9F by the
// code page's table (its five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D stand for the control character of the same value, so that every
// byte has a character and round-trips), every other byte the Latin-1
// character of its value.
char16_t TavCp1252ToUnicode(unsigned char b);
// The Windows-1252 byte of `ch` into `b`; false (and `b` = 0) when the code
// page has no byte for it.
bool TavUnicodeToCp1252(char16_t ch, unsigned char& b);

// Windows-1252 to UTF-16, one unit per byte: the bytes 0x80 to 0x9F by the
// code page's table (its five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D to the units of the same value), every other byte to the unit of the
// same value. `nCodePage` is ignored.
TAV::CStringT<char16_t> CA2CT(const TAV::CStringT<char>& str, int nCodePage);
// UTF-16 to Windows-1252, one byte per unit: a unit up to 0xFF becomes its
// low byte; a larger one the byte that the table maps to it, or a 0 byte
// (kept inside the string) when none does. `nCodePage` is ignored.
TAV::CStringT<char> CT2CA(const TAV::CStringT<char16_t>& str, int nCodePage);
