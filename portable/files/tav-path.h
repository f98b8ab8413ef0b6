// tav-path.h: path strings.
//
// The string operations on paths that the rest of the system shares:
// conversions between local paths, file URLs and the forms shown to users;
// slashes and trailing separators; joining and splitting; extensions and
// first folders; and the relations between two paths (inside, relative,
// common part, matching elements).
//
// Internal paths are UTF-8 strings with "/" as their only separator. On
// Linux the local file system uses that same form, so the conversions into
// and out of the "external" (file system) form are the identity or a plain
// UTF-8 / UTF-16 conversion. File names are bytes here: no Unicode
// composition is applied in either direction, so a name is handed back to
// the file system exactly as it was read. The conversions for Windows paths
// (`QzConvertToSlashWinOnly`, `QzConvertToBackslashWinOnly`) do nothing on
// this platform; callers call them wherever a path may be a Windows one.
//
// Nothing here touches the file system except `TavGetRealFilePath`. None of
// these operations fails: a bad shape (a relative path where an internal
// one is expected, a backslash where none may be) raises a soft assertion,
// which is logged and returns, and the operation then gives the result
// described.
//
// The relations are lexical: "/a/../b" counts as inside "/a". Callers that
// judge outside input normalise the path first.
//
// Thread-safety: no function keeps state; all may run on any thread for
// distinct strings. Functions that take a string by non-const reference
// change it in place.
#pragma once

#include "portable/core/tav-string.h"

// ---------------------------------------------------------------------------
// Conversions between forms (tav-path-convert.cpp)

// "file://" followed by the path, unchanged (no percent-escapes are added).
TAV::CStringT<char> TavConvertFilePathToFileUrl(const TAV::CStringT<char>& sPath);
// The path unchanged: the system's own file URL of a local path is the path.
TAV::CStringT<char> QzConvertFilePathToFileUrl(const TAV::CStringT<char>& sPath);
// For a text beginning with "file://": the rest of the text. For one
// beginning with "smb://": "//" followed by the rest. Both prefixes match in
// any ASCII letter case. Anything else gives the empty string. Percent-escapes
// are not decoded, so the round trip with `TavConvertFilePathToFileUrl` gives
// back every path exactly.
TAV::CStringT<char> QzConvertFileUrlToFilePath(const TAV::CStringT<char>& sUrl);

// UTF-8 path to UTF-16 and back, with no change of composition. Malformed
// UTF-8 becomes U+FFFD and an unpaired surrogate EF BF BD, so only valid
// UTF-8 names survive the round trip.
TAV::CStringT<char16_t> QzPathUtf8ToUnicode(const TAV::CStringT<char>& sPath);
TAV::CStringT<char> QzPathUnicodeToUtf8(const TAV::CStringT<char16_t>& sPath);

// External (file system) form to internal form and back: the path unchanged
// in UTF-8, a plain conversion between UTF-16 and UTF-8 otherwise.
TAV::CStringT<char> TavConvertFromExtPathA(const TAV::CStringT<char>& sPath);
TAV::CStringT<char> TavConvertFromExtPath(const TAV::CStringT<char16_t>& sPath);
TAV::CStringT<char> TavConvertToExtPathA(const TAV::CStringT<char>& sPath);
TAV::CStringT<char16_t> TavConvertToExtPath(const TAV::CStringT<char>& sPath);

// The path unchanged: local paths are shown as they are.
TAV::CStringT<char> TavGetPathDisplayStr(const TAV::CStringT<char>& sPath);
// The form of an internal path shown to users: when the path is "/"
// followed by a Windows local path ("/C:/Users/x"), that rest with every
// "/" replaced by a backslash ("C:\Users\x"); otherwise the whole path with
// every backslash replaced by "/".
TAV::CStringT<char> TavConvertOfficialPathToDisplay(const TAV::CStringT<char>& sPath);
// True when the text has at least two bytes, the second is ":" and the first
// an ASCII letter ("C:", "c:/x").
bool TavIsWindowsLocalPath(const TAV::CStringT<char>& sPath);

// ---------------------------------------------------------------------------
// The standard form of a local path (tav-path-real.cpp)

// The standard form of the path:
//  - a leading "~" becomes the user's home folder ($HOME, else the password
//    database's entry of the current user) and a leading "~name" the home
//    folder of that user; a "~" that cannot be expanded stays;
//  - empty and "." components go ("a//./b" gives "a/b", "./" gives ".");
//  - a trailing "/" goes, except from "/" itself;
//  - in an absolute path, ".." takes away the component before it, after the
//    part before it has been resolved through its symbolic links when that
//    part exists (so "/l/.." of a link "/l" to "/x/y" gives "/x"); ".." at
//    the root stays at the root. In a relative path ".." components stay.
// An empty path gives the empty string. Reads the environment and the
// password database and, for "..", consults the file system; never fails.
TAV::CStringT<char> TavGetRealFilePath(const TAV::CStringT<char>& sPath);

// ---------------------------------------------------------------------------
// Slashes and tails, in place (tav-path-tail.cpp)

// Replaces every backslash by "/". With `bEnforce` (the caller expects no
// conversion to be needed), replacing anything raises the soft assertion
// "!bEnforce || nRepl==0"; the replacement is made all the same.
void QzConvertToSlash(TAV::CStringT<char>& sPathA, bool bEnforce = false);
void QzConvertToSlash(TAV::CStringT<char16_t>& sPath, bool bEnforce = false);
// Replaces every "/" by a backslash. With `bEnforce`, a path that already
// held a backslash raises the soft assertion
// "!bEnforce || sPathA.Find('\\\\') < 0" (UTF-16 form:
// "!bEnforce || sPath.Find('\\\\') < 0"); the replacement is made all the same.
void QzConvertToBackslash(TAV::CStringT<char>& sPathA, bool bEnforce = false);
void QzConvertToBackslash(TAV::CStringT<char16_t>& sPath, bool bEnforce = false);
// Windows paths only: nothing on this platform.
void QzConvertToSlashWinOnly(TAV::CStringT<char>& sPath);
void QzConvertToSlashWinOnly(TAV::CStringT<char16_t>& sPath);
void QzConvertToBackslashWinOnly(TAV::CStringT<char>& sPath);
void QzConvertToBackslashWinOnly(TAV::CStringT<char16_t>& sPath);

// A path from a command line: white space trimmed at both ends, then single
// quotes ("'") at both ends, then one trailing "/" removed.
void QzPrepareCommandLinePath(TAV::CStringT<char>& sPath);

// Removes one trailing "/" when there is one: "/" becomes empty, "//"
// becomes "/".
void QzRemoveTailSlash(TAV::CStringT<char>& sPath);
void QzRemoveTailSlash(TAV::CStringT<char16_t>& sPath);
// The same as `QzRemoveTailSlash`: the directory separator is "/".
void QzRemoveTailSep(TAV::CStringT<char>& sPath);
void QzRemoveTailSep(TAV::CStringT<char16_t>& sPath);
// Leaves a text that ends with "://" or ":///" unchanged ("file:///",
// "smb://"); otherwise removes one trailing "/" ("smb://server/" becomes
// "smb://server").
void QzRemoveTailOfficalUrlSep(TAV::CStringT<char>& sUrl);
void QzRemoveTailOfficalUrlSep(TAV::CStringT<char16_t>& sUrl);
// Appends "/" unless the text already ends with one; an empty text becomes
// "/".
void QzAddTailSlash(TAV::CStringT<char>& sPath);
void QzAddTailSlash(TAV::CStringT<char16_t>& sPath);
// Appends "/" unless the text is empty or already ends with one; an empty
// text stays empty.
void TavAddTailDirSeparator(TAV::CStringT<char>& sPath);
void GfAddTailForwSlash(TAV::CStringT<char16_t>& sPath);
// Appends a backslash unless the text is empty or already ends with one.
void GfAddTailBackSlash(TAV::CStringT<char16_t>& sPath);

// ---------------------------------------------------------------------------
// Joining and splitting (tav-path-split.cpp)

// Joins a folder and a relative path with exactly one "/" between them and
// no trailing "/" ("/a/" and "/b", "/a" and "b/" both give "/a/b"). An empty
// folder gives the relative path itself in the UTF-8 form, and "/" followed
// by it in the UTF-16 form. A result that is the root stays "/" ("/" and ""
// give "/").
TAV::CStringT<char> TavConcatFilePathA(const TAV::CStringT<char>& sFolder,
                                       const TAV::CStringT<char>& sRelPath);
TAV::CStringT<char16_t> TavConcatFilePath(const TAV::CStringT<char16_t>& sFolder,
                                          const TAV::CStringT<char16_t>& sRelPath);

// Splits at the last "/", which is dropped: `sFolder` = the text before it,
// `sName` = the text after it. Without a "/", `sFolder` is empty and `sName`
// the whole path. The outputs may not be `sPath` itself.
void GfParseFilePath(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFolder,
                     TAV::CStringT<char>& sName);
// The text after the last "/", or the whole text when there is none.
TAV::CStringT<char> QzGetFileNameOfIntFilePathA(const TAV::CStringT<char>& sPath);
TAV::CStringT<char16_t> QzGetFileNameOfIntFilePath(const TAV::CStringT<char16_t>& sPath);
// The text before the last "/", or the empty text when there is none ("/a"
// gives the empty text too).
TAV::CStringT<char> QzGetFolderPathOfIntFilePathA(const TAV::CStringT<char>& sPath);
TAV::CStringT<char16_t> QzGetFolderPathOfIntFilePath(const TAV::CStringT<char16_t>& sPath);
// `GfParseFilePath`, then the last component split at its last ".": `sName`
// before it, `sSuffix` after it without the dot ("/a/x.tar.gz" gives "/a",
// "x.tar", "gz"); with no dot `sSuffix` is empty. The outputs may not be
// `sPath` itself.
void TavSplitFilePathIntoFolderNameSuffix(const TAV::CStringT<char>& sPath,
                                          TAV::CStringT<char>& sFolder, TAV::CStringT<char>& sName,
                                          TAV::CStringT<char>& sSuffix);

// The extension of the last component with its dot: the text from the last
// "." after the last "/" ("/a/x.tar.gz" gives ".gz", "/a/.profile"
// ".profile"); empty when the last component has no dot ("/a.b/c").
TAV::CStringT<char> QzGetFileExt(const TAV::CStringT<char>& sPath);
// The path without that extension; unchanged when there is none.
TAV::CStringT<char> QzRemoveFileExt(const TAV::CStringT<char>& sPath);
// `sBase` = `QzRemoveFileExt` of the path, `sExt` = `QzGetFileExt` of it.
// The outputs may not be `sPath` itself.
void TavSplitFilePathExt(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sBase,
                         TAV::CStringT<char>& sExt);
// `QzRemoveFileExt` of the path followed by `sSuffix`, which carries its own
// dot (".txt").
TAV::CStringT<char> QzFileChangeSuffix(const TAV::CStringT<char>& sPath,
                                       const TAV::CStringT<char>& sSuffix);

// The number of "/" characters in the text.
int QzCountFoldersInPath(const TAV::CStringT<char>& sPath);
// For an internal path (beginning with "/"): the text up to, not including,
// the second "/" ("/a/b" gives "/a"), or the whole path when there is no
// second one. Empty for an empty text; a text that does not begin with "/"
// raises a soft assertion and gives the empty text.
TAV::CStringT<char> QzGetFirstFolderOfIntPath(const TAV::CStringT<char>& sPath);
TAV::CStringT<char16_t> QzGetFirstFolderOfIntPath(const TAV::CStringT<char16_t>& sPath);
// For an internal path: the text from the second "/" on ("/a/b/c" gives
// "/b/c"), or the empty text when there is no second "/". Empty for an empty
// text; a text that does not begin with "/" raises a soft assertion and
// gives the empty text.
TAV::CStringT<char> QzDelFirstFolderOfIntPath(const TAV::CStringT<char>& sPath);

// ---------------------------------------------------------------------------
// Relations between paths (tav-path-relation.cpp)
//
// A parent path is expected without a trailing "/": the parent "/" does not
// contain "/a", while the empty parent contains every path.

// True when the text is not empty and begins with "/".
bool QzIsAbsPath(const TAV::CStringT<char>& sPath);

// True when `sChild` is `sParent` or lies below it, ignoring case: when the
// parent is empty; when both have the same length and are equal; or when the
// parent is shorter, the child has "/" at the parent's length and begins
// with the parent. The UTF-8 form folds case over all of Unicode
// (`StrEqNoCaseUtf8`, `StrLeftEqNoCaseUtf8`), the UTF-16 form by the
// library's UTF-16 case tables.
bool TavIsSubPathA(const TAV::CStringT<char>& sParent, const TAV::CStringT<char>& sChild);
bool TavIsSubPath(const TAV::CStringT<char16_t>& sParent, const TAV::CStringT<char16_t>& sChild);

// When `sChild` is inside `sParent` (`TavIsSubPath`): true, and `sRelative`
// = the child itself when the parent is empty, the empty text when both have
// the same length, else the child's text after the parent and its "/"
// ("/a" and "/a/b/c" give "b/c"). Otherwise false, `sRelative` unchanged.
// `sRelative` may be one of the inputs.
bool TavGetRelativePathA(const TAV::CStringT<char>& sParent, const TAV::CStringT<char>& sChild,
                         TAV::CStringT<char>& sRelative);
bool TavGetRelativePath(const TAV::CStringT<char16_t>& sParent,
                        const TAV::CStringT<char16_t>& sChild, TAV::CStringT<char16_t>& sRelative);
// The relative path when the child is inside the parent, else the child.
TAV::CStringT<char> TavTryGetRelativePathA(const TAV::CStringT<char>& sParent,
                                           const TAV::CStringT<char>& sChild);
TAV::CStringT<char16_t> TavTryGetRelativePath(const TAV::CStringT<char16_t>& sParent,
                                              const TAV::CStringT<char16_t>& sChild);

// How many leading elements two absolute paths share, comparing units
// exactly (with case; the UTF-8 form byte for byte). With a negative
// `nLimit` (no limit): "/x/y" and "/x/y" give 2, "/x/y" and "/x/y/z" 2,
// "/x/y" and "/x/yz" 1, "/x/y" and "/x/z" 1; two paths that differ in their
// first unit give -1 and an empty path gives 0. With `nLimit` 0 or more the
// count stops at the "/" where it has reached the limit (0 acts as 1), so
// the limit 1 on "/x/y/z" twice gives 1.
int TavCountMatchingPathElementsA(const TAV::CStringT<char>& sPath1,
                                  const TAV::CStringT<char>& sPath2, int nLimit);
int TavCountMatchingPathElements(const TAV::CStringT<char16_t>& sPath1,
                                 const TAV::CStringT<char16_t>& sPath2, int nLimit);

// The longest leading part of `sPath1` that both paths share and that ends
// at an element boundary, compared exactly: "/x/yz" and "/x/yw" give "/x",
// "/x/y" and "/x/y/z" give "/x/y", "/x/y" and "/x/yz" give "/x"; paths that
// share only the root ("/a" and "/b") give the empty text.
TAV::CStringT<char> TavGetCommonPath(const TAV::CStringT<char>& sPath1,
                                     const TAV::CStringT<char>& sPath2);

// ---------------------------------------------------------------------------
// Computer name and path variables (tav-path-expand.cpp)

// The computer's user-visible name in UTF-8: the host name the system is
// configured with (gethostname); empty when it cannot be read.
TAV::CStringT<char> QzGetComputerName();
// Replaces the variables of a configured path in place:
//  - the first "%...%" when it is "%COMPUTERNAME%" (the computer's name at
//    the first call) or "%USERNAME%" (the environment's USER); with both
//    outputs given they receive that variable and its value;
//  - every other "%NAME%" pair, found left to right in the path as it was
//    before this step, by the process environment (a value is inserted
//    as it is, never expanded again; an unknown name stays);
//  - "%YYYY%", "%MM%", "%DD%", "%DOW%" (0 Sunday), "%WOM%" ((day-1)/7+1),
//    "%HH%", "%II%" by the current local time;
//  - every backslash by "/".
// Always true. Thread-safe.
bool QzExpandPath(TAV::CStringT<char>& sPath, TAV::CStringT<char>* psVarName = nullptr,
                  TAV::CStringT<char>* psVarValue = nullptr);
// Leaves the path unchanged; true.
bool QzUnExpandPath(TAV::CStringT<char>& sPath);

// True when `sPath` is normalised: empty, or (unless `bRelativeAllowed`)
// beginning with `chSep`, with no component "." or ".." (doubled
// separators are accepted) and no NUL byte anywhere. The file server tests
// every path a client sends with "/" and relative paths refused.
bool TavIsPathNormalized(const TAV::CStringT<char>& sPath, char chSep, bool bRelativeAllowed);
