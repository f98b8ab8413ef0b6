// tav-localize-plural.cpp: texts in the plural form a count asks for, by
// the language's plural rules from ICU (tav-localize.h).
#include <unicode/upluralrules.h>

#include <cstdio>

#include "portable/streams/tav-localize.h"

using CStrA = TAV::CStringT<char>;

// ICU picks the category from the locale's rules. The buffer holds 32 units, so an accepted
// keyword has at most 31, and its ASCII units can be copied to 8-bit text one by one.
bool TavPluralCategory(const CStrA& sLocale, unsigned long nCount, CStrA& sCategory) {
  sCategory.Empty();
  if (sLocale.IsEmpty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  UPluralRules* pRules = uplrules_open(sLocale.GetRawString(), &status);
  if (U_FAILURE(status) || pRules == nullptr) return false;
  UChar aKeyword[32];
  const int32_t n =
      uplrules_select(pRules, static_cast<double>(nCount), aKeyword,
                      static_cast<int32_t>(sizeof aKeyword / sizeof aKeyword[0]), &status);
  // Closed before the status is tested, so a failed selection releases the rules too.
  uplrules_close(pRules);
  if (U_FAILURE(status) || n <= 0 || n >= 32) return false;
  for (int32_t i = 0; i < n; i++) {
    if (aKeyword[i] > 0x7f) return false;  // the keywords are ASCII words
    sCategory += static_cast<char>(aKeyword[i]);
  }
  return true;
}

bool GetLocalizedPluralString(const CStrA& sKeyIn, unsigned long nCount, const CStrA& sLocaleIn,
                              CStrA& sText) {
  sText.Empty();
  CStrA sLocale = sLocaleIn;
  if (sLocale.IsEmpty()) sLocale = GetLangCode(false);
  if (sLocale.IsEmpty()) sLocale = "en";
  CStrA sCategory;
  // With "en" and a count of 1 the category is "one", so the key "IDS_Files" ends up looking for
  // "Files_one".
  if (!TavPluralCategory(sLocale, nCount, sCategory)) return false;
  CStrA sKey = sKeyIn;
  if (sKey.Left(4) == "IDS_") sKey = sKey.Mid(4);
  sText = CLocalizedString::LookupStringA(sKey + "_" + sCategory);
  char szCount[32];
  snprintf(szCount, sizeof szCount, "%lu", nCount);
  // "%%" goes first, so "%1 is 5%%" with a count of 3 gives "3 is 5%".
  sText.Replace("%%", "%");
  sText.Replace("%1", szCount);
  return true;
}
