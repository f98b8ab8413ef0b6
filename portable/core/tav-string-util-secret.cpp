// tav-string-util-secret.cpp: the random token, quoting and the removal of
// secret values from texts.
//
// The sanitizing runs the fixed rules first (their output is what logs have
// always shown), then a pass over the text's JSON members and query fields
// that catches every other field with a sensitive name, such as a JSON
// "password" member, which the query rules cannot see.
#include "portable/core/tav-core-crypto.h"
#include "portable/core/tav-string-util.h"

namespace {

const char kRemoved[] = "(rmd)";

bool IsNameByte(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-' || ch == '.';
}

// The end of a JSON string that starts after its opening quote at `i`:
// the index of its closing quote (escapes skipped), or the text's end.
int JsonStringEnd(const TAV::CStringT<char>& s, int i) {
  while (i < s.GetLength() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
  return i < s.GetLength() ? i : s.GetLength();
}

// The value of the JSON member whose name ends with the quote at `iQuote`:
// [start, end) of the bytes to replace, or false when no value follows.
bool JsonValueSpan(const TAV::CStringT<char>& s, int iQuote, int& iStart, int& iEnd) {
  int i = iQuote + 1;
  while (i < s.GetLength() && s[i] == ' ') ++i;
  if (i >= s.GetLength() || s[i] != ':') return false;
  ++i;
  while (i < s.GetLength() && s[i] == ' ') ++i;
  if (i < s.GetLength() && s[i] == '"') {
    iStart = i + 1;
    iEnd = JsonStringEnd(s, iStart);
    return true;
  }
  iStart = i;
  iEnd = s.FindOneOf(",}]\" \r\n\t", i);
  if (iEnd < 0) iEnd = s.GetLength();
  return iEnd > iStart;
}

// The sensitive JSON members: `"name"` followed by ":" and a value.
void SanitizeJsonMembers(TAV::CStringT<char>& s) {
  for (int i = s.Find('"'); i >= 0 && i < s.GetLength(); i = s.Find('"', i + 1)) {
    const int iClose = JsonStringEnd(s, i + 1);
    if (iClose >= s.GetLength()) return;
    int iStart = 0;
    int iEnd = 0;
    if (TavIsFieldNameSensitive(s.Mid(i + 1, iClose - i - 1)) &&
        JsonValueSpan(s, iClose, iStart, iEnd) && s.Mid(iStart, iEnd - iStart) != kRemoved) {
      s.Replace(iStart, iEnd - iStart, kRemoved);
      iEnd = iStart + static_cast<int>(sizeof kRemoved) - 1;
    } else {
      iEnd = iClose;
    }
    i = iEnd;
  }
}

// The sensitive query fields: a name of name bytes right before "=", its
// value up to "&", "|" or the end.
void SanitizeQueryFields(TAV::CStringT<char>& s) {
  for (int i = s.Find('='); i >= 0; i = s.Find('=', i + 1)) {
    int iName = i;
    while (iName > 0 && IsNameByte(s[iName - 1])) --iName;
    if (iName == i || !TavIsFieldNameSensitive(s.Mid(iName, i - iName))) continue;
    int iEnd = s.FindOneOf("&|", i + 1);
    if (iEnd < 0) iEnd = s.GetLength();
    if (s.Mid(i + 1, iEnd - i - 1) == kRemoved) continue;
    s.Replace(i + 1, iEnd - i - 1, kRemoved);
    i += static_cast<int>(sizeof kRemoved) - 1;
  }
}

}  // namespace

TAV::CStringT<char> QzGenerateRandomString() {
  TAV::CTavArray<unsigned char> arr;
  arr.SetCount(16);
  TavTermErr err = TavTErr_None;
  TAV::CStringT<char> sErr;
  if (arr.GetCount() != 16 || !TavCoreRandomBytes(arr.GetData(), 16, err, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
  }
  return TavByteArrayToHexStrUpperA(arr.GetData(), static_cast<int>(arr.GetCount()));
}

TAV::CStringT<char> QzQuoteString(const TAV::CStringT<char>& str, char chQuote) {
  TAV::CStringT<char> s(chQuote, 1);
  s += str;
  s.AppendChar(chQuote);
  return s;
}

bool TavIsFieldNameSensitive(const TAV::CStringT<char>& sFieldName) {
  static const char* const kNames[] = {"password", "cardn", "cardexp", "ccexp", "cvv", "cardval"};
  for (const char* psz : kNames) {
    if (sFieldName.FindNoCase(psz, 0) >= 0) return true;
  }
  return false;
}

bool StrReplaceFromToNoCase(TAV::CStringT<char>& str, const TAV::CStringT<char>& sKey,
                            const TAV::CStringT<char>& sTerminators,
                            const TAV::CStringT<char>& sReplacement) {
  if (sKey.IsEmpty()) return true;
  int iStart = 0;
  while (iStart < str.GetLength()) {
    const int iKey = str.FindNoCase(sKey.GetRawString(), iStart);
    if (iKey < 0) break;
    const int iValue = iKey + sKey.GetLength();
    int iEnd = str.FindOneOf(sTerminators.GetRawString(), iValue);
    if (iEnd < 0) iEnd = str.GetLength();
    TAV::CStringT<char> s = str.Left(iKey);
    s += sKey;
    s += sReplacement;
    iStart = s.GetLength();
    s += str.Mid(iEnd);
    str = s;
  }
  return true;
}

void TavSanitizePasswords(TAV::CStringT<char>& str) {
  static const char* const kQueryKeys[] = {
      "password=",   "CardN=",        "CVVcode=",     "CCExpMonth=",        "CCExpYear=",
      "CardNumber=", "cardExpMonth=", "cardExpYear=", "cardValidationCode="};
  static const char* const kJsonKeys[] = {
      "cardNumber\":\"", "cardExpMonth\":", "cardExpYear\":", "cardValidationCode\":\""};
  const TAV::CStringT<char> sRemoved(kRemoved);
  for (const char* pszKey : kQueryKeys) {
    StrReplaceFromToNoCase(str, TAV::CStringT<char>(pszKey), TAV::CStringT<char>("&|"), sRemoved);
  }
  for (const char* pszKey : kJsonKeys) {
    StrReplaceFromToNoCase(str, TAV::CStringT<char>(pszKey), TAV::CStringT<char>("\""), sRemoved);
  }
  SanitizeJsonMembers(str);
  SanitizeQueryFields(str);
}
