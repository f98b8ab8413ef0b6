// mounter-names.h: the name rules of the remote-computer mounter: the
// mounted name of a computer (which names its mount folder below
// "~/Zemo"), and the translation of a path as the kernel names it into
// the path on the remote computer (a remote drive "X:" shows as the
// first-level folder "X#").
#pragma once

#include "portable/core/tav-string.h"

// The mounted name of computer `sName` (a URL or server name) with the
// mount point's comment and the name postfix, e.g. "mac1-john" for
// "qztps://mac1.john.zemo/".
TAV::CStringT<char> mountedNameWithUrl(const TAV::CStringT<char>& sName,
                                       const TAV::CStringT<char>& sComment,
                                       const TAV::CStringT<char>& sPostfix);
// When `sText` starts with `pszPrefix` (ignoring case): the rest, without
// one trailing "/", with "/" as "-" and ":" as "#"; true. Else false and
// `sText` unchanged.
bool shareNameWithSuffix(const char* pszPrefix, TAV::CStringT<char>& sText);
// The remote path of a driver path: one trailing "/" removed, "/X#..." as
// "/X:...", "/X##" as "/X:-", "/root-<n>/X#..." as "/root-<n>/X:...".
TAV::CStringT<char> ZmTransPath(const TAV::CStringT<char>& sPath);
