// qz-setup-texts.h: the texts and message boxes of the account setup
// windows.
//
// `QzSetupStr` gives the text of a key from the loaded language tables and
// the built-in English text where a table has none. `QzSetupMsgBox` shows a
// modal message box over a window (styles: 0 OK with the information icon,
// 4 Yes/No, 16 OK with the stop icon, 48 OK with the warning icon, 64 an
// information box) and answers 1 for OK, 6 for Yes and 7 for No; it logs
// "QzFsMsgBox: %s\n" and the answer. Without a QApplication (no display)
// the box answers 1, or 7 for a question, and only logs.
//
// Main (GUI) thread only.
#pragma once

#include "portable/core/tav-string.h"

class QWidget;

TAV::CStringT<char> QzSetupStr(const char* pszKey, const char* pszEnglish);
int QzSetupMsgBox(QWidget* pParent, const TAV::CStringT<char>& sText, int nStyle);
// Escapes "&", "<", ">" and '"' for a markup text.
TAV::CStringT<char> QzSetupMarkupEscape(const TAV::CStringT<char>& s);
