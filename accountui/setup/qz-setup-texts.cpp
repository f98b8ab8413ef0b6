// qz-setup-texts.cpp: texts and message boxes of the account setup.
#include "accountui/setup/qz-setup-texts.h"

#include "portable/streams/tav-localize.h"
#include "ui/markup/tav-html.h"

using CStr = TAV::CStringT<char>;

CStr QzSetupStr(const char* pszKey, const char* pszEnglish) {
  CStr sText;
  if (!CLocalizedString::StringIdToLocalized(pszKey, sText) || sText.IsEmpty()) sText = pszEnglish;
  return sText;
}

CStr QzSetupMarkupEscape(const CStr& s) {
  return SimpleDOM::HtmlEscapeForOutput(s);
}
