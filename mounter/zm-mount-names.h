// zm-mount-names.h: how a mounted computer's names are shown locally and
// how a local path comes back in the remote form.
//
// A mounted computer may be a Windows machine: its root items are drives
// ("C:"), and its names may hold characters that cannot stand in a local
// name. A character that cannot is shown as "!!(" + two upper-case
// hexadecimal digits + ")!!" (8 bytes); a drive root "X:" is shown as "X#"
// followed by the drive's label ("X:-" as "X##").
//
// On Linux only "/" cannot stand in a name, and the FUSE layer shows ":"
// and "\" as they are: `escapeWindowsName` escapes "/" alone, while
// `composeWindowsNames` decodes all three escapes (colon 3A, backslash 5C,
// slash 2F), in upper or lower case, so names written by other clients
// come back whole.
//
// The escaping of a mount point's root items (with their labels) belongs
// to `ZemoMountPointBase` (`ZmEscapeName`, `ZmEscapePath`,
// `ConvertToMountedLocalPath`, zm-mount-point-base.h).
//
// Thread-safety: free functions without state.
#pragma once

#include "portable/core/tav-string.h"

// `sName` with every "/" replaced by "!!(2F)!!"; unchanged when it holds
// none.
TAV::CStringT<char> escapeWindowsName(const TAV::CStringT<char>& sName);
// `sText` with every escape "!!(hh)!!" replaced by its byte. A text
// shorter than 8 bytes is returned as it is; an escape is decoded only
// where all 8 of its bytes lie within the text.
TAV::CStringT<char> composeWindowsNames(const TAV::CStringT<char>& sText);
// The remote path of a local path below the mount folder: backslashes as
// slashes, one trailing slash removed, drive roots back in the "X:" form
// ("/X#label/rest" as "/X:/rest", "/X##" as "/X:-", "/root-<n>/X#..." as
// "/root-<n>/X:..."), then the escapes decoded.
TAV::CStringT<char> ZmTransPathA(const TAV::CStringT<char>& sLocalPath);
