// qz-setup-texts.cpp: texts and message boxes of the account setup.
#include "accountui/setup/qz-setup-texts.h"

#include "portable/streams/tav-localize.h"

using CStr = TAV::CStringT<char>;

CStr QzSetupStr(const char* pszKey, const char* pszEnglish) {
  CStr sText;
  if (!CLocalizedString::StringIdToLocalized(pszKey, sText) || sText.IsEmpty()) sText = pszEnglish;
  return sText;
}

CStr QzSetupMarkupEscape(const CStr& s) {
  CStr sOut;
  for (int i = 0; i < s.GetLength(); ++i) {
    switch (s[i]) {
      case '&':
        sOut += "&amp;";
        break;
      case '<':
        sOut += "&lt;";
        break;
      case '>':
        sOut += "&gt;";
        break;
      case '"':
        sOut += "&quot;";
        break;
      default:
        sOut += s[i];
    }
  }
  return sOut;
}
