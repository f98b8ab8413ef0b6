// qz-setup-texts.h: the texts and message boxes of the account setup
// windows.
//
// `QzSetupStr` gives the text of a key from the loaded language tables and
// the built-in English text where a table has none. Message boxes are the
// file-system GUI's (`QzFsMsgBox`, accountui/account-tree-utils.h).
#pragma once

#include "portable/core/tav-string.h"

TAV::CStringT<char> QzSetupStr(const char* pszKey, const char* pszEnglish);
// Escapes "&", "<", ">" and '"' for a markup text.
TAV::CStringT<char> QzSetupMarkupEscape(const TAV::CStringT<char>& s);
