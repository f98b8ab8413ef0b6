// tav-gui-html-blanks.h: the blanks of the classic markup builder's style
// texts (space, tab, carriage return, line feed) and trimming them.
#pragma once

#include "portable/core/tav-string.h"

inline bool TavGuiHtmlIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without its leading and trailing blanks; `pLead` (when given)
// gets the count of leading blanks removed, so ranges can follow.
inline TAV::CStringT<char> TavGuiHtmlTrimBlanks(const TAV::CStringT<char>& s, int* pLead = nullptr) {
  int b = 0, e = s.GetLength();
  while (b < e && TavGuiHtmlIsBlank(s[b])) b++;
  while (e > b && TavGuiHtmlIsBlank(s[e - 1])) e--;
  if (pLead) *pLead = b;
  return s.Mid(b, e - b);
}
