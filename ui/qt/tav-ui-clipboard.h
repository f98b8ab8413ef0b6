// tav-ui-clipboard.h: the clipboard of the portable code over QClipboard.
//
// Texts go under the plain-text type ("text/plain"); data items are bytes
// under a type name of the caller's choosing (a MIME-like name, used as the
// format). The window handle is not used and may be 0.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"

// Replaces the clipboard's contents by the text alone. The last two
// arguments are accepted and not used.
void GfCopyTextToClipboard(long nWindow, const TAV::CStringT<char16_t>& sText, signed char bFlag,
                           int nReserved);
// Adds the bytes under the type, keeping the other types on the clipboard;
// false for a null or empty type name.
bool GfSetDataToClipboard(long nWindow, const char16_t* pszType, const unsigned char* pData,
                          unsigned int nLength);
// The bytes under the type; false (and an empty array) when the type is not
// offered or holds no bytes.
bool GfGetDataFromClipboard(long nWindow, const char16_t* pszType,
                            TAV::CTavArray<unsigned char>& data);
void GfClearClipboard(long nWindow);
// The clipboard's plain text; empty when there is none.
TAV::CStringT<char16_t> GfGetClipboardText(long nWindow);
