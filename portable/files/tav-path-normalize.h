// tav-path-normalize.h: cleaning and checking paths and file names: the
// replacement of characters that may not appear in names, the removal of
// "." and ".." components and doubled separators, the checks that a path
// or name is acceptable, and the shortening of names to a byte budget.
// (`TavIsPathNormalized`, the file server's check of client paths, is in
// tav-path.h.)
//
// Character sets:
//  - the standard name set (`QzNormalizePath`): ? : \ < > | * " CR LF,
//    and "/" on request;
//  - the bad-path set (`TavIsGoodFilePath`): the standard set without ":";
//  - the file-name set (`TavIsValidFileName`, `TavNormalizeFileName`,
//    `TavReplaceInvalidFileNameChars`): \ / : * ? " < > | CR LF TAB.
// The replacement is always "_".
//
// File names are bytes on this system: no Unicode composition is applied.
//
// Pure string operations; none fails. Thread-safety: plain functions.
#pragma once

#include "portable/core/tav-string.h"

// The text with every character of the standard set (unless
// `bSkipStandardSet`) and, with `bSlashForbidden`, every "/" replaced by
// "_"; `bChanged` tells whether anything was replaced.
TAV::CStringT<char> QzNormalizePath(const TAV::CStringT<char>& sText, bool bSlashForbidden,
                                    bool bSkipStandardSet, bool& bChanged);
// True when `sText`, cleaned as a single name, ends with `sEnd` cleaned
// the same way, ignoring ASCII case.
bool QzRightEqNormalized(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sEnd);

// Collapses doubled "/" in a path of 3 or more characters (a backslash
// raises a soft assertion).
void TavNormalizeDirSepsA(TAV::CStringT<char>& sPath);
void TavNormalizeDirSeps(TAV::CStringT<char16_t>& sPath);
// Removes "." components and ".." with the component before it, from
// `nStart` on, stopping at the first empty component; then one trailing
// separator. With start 1: "/a/./b" gives "/a/b", "/a/b/../c" "/a/c",
// "/a/.." and "/" the empty text. A ".." with no component before it to
// take away stays where it is.
TAV::CStringT<char> TavNormalizePathA(const TAV::CStringT<char>& sPath, char chSep, int nStart);
TAV::CStringT<char16_t> TavNormalizePath(const TAV::CStringT<char16_t>& sPath, char16_t chSep,
                                         int nStart);
// Separators collapsed, then `TavNormalizePath` with "/" from position 1.
TAV::CStringT<char16_t> TavGetNormalizedPath(const TAV::CStringT<char16_t>& sPath);
TAV::CStringT<char> TavGetNormalizedPathA(const TAV::CStringT<char>& sPath);

// True for a path that is not empty ("File Path cannot be empty"), begins
// with "/" ("File Path must start with '/'") and holds no character of the
// bad-path set ("Bad char at position %d: %c", the UTF-16 position).
bool TavIsGoodFilePath(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr);
// Trims blanks on the left and dots and blanks on the right; false when
// the name is then empty, begins with "." or holds a character of the
// file-name set. With `nMaxUtf8` > 0 the name is then shortened
// (`TavShorterFileNameByUtf8Length`, no digest).
bool TavNormalizeFileName(TAV::CStringT<char>& sName, int nMaxUtf8, bool bKeepExt);
// Cuts the name (base, or base before its extension with `bKeepExt`) on a
// UTF-8 character boundary so that it, the reserved bytes and, with
// `bAddDigest`, the 32-digit MD5 of the whole name fit into `nMaxUtf8`
// bytes. True when the name was shortened.
bool TavShorterFileNameByUtf8Length(TAV::CStringT<char>& sName, int nMaxUtf8, int nReserved,
                                    bool bKeepExt, bool bAddDigest);
// `TavReplaceInvalidFileNameChars` with collapse, then
// `TavNormalizeFileName` without keeping the extension.
bool TavMakeValidFileName(TAV::CStringT<char>& sName, int nMaxUtf8);
// Replaces every character of the file-name set and NUL by "_"; with
// `bCollapse` runs of up to eight "_" become one.
void TavReplaceInvalidFileNameChars(TAV::CStringT<char>& sName, bool bCollapse);
// True when the name does not begin with a blank or ".", does not end with
// "." or a blank, and holds no character of the file-name set. The empty
// name is not valid.
bool TavIsValidFileName(const TAV::CStringT<char>& sName);
