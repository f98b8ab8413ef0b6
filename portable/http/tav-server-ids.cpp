// tav-server-ids.cpp: the identifier checks of the servers.

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-server-common.h"
#include "portable/mail/tav-email-addr.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Reject(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

bool IsUserIdChar(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-';
}

bool CheckChars(const CStr& s, bool bDot, TavTermErr& err, CStr& sErr) {
  for (int i = 0; i < s.GetLength(); i++) {
    const char ch = s[i];
    if (TavIsGoodServerIdChar(ch) || (bDot && ch == '.')) continue;
    err = TavTErr_Failure;
    sErr.Format("Char is not allowed: %c", ch);
    return false;
  }
  return true;
}

}  // namespace

bool TavIsGoodUserId(const CStr& sUserId, TavTermErr& err, CStr& sErr) {
  if (sUserId.IsEmpty()) return Reject(err, sErr, "User ID cannot be empty");
  if (sUserId.GetLength() < 3) return Reject(err, sErr, "User ID is too short");
  for (int i = 0; i < sUserId.GetLength(); i++) {
    if (IsUserIdChar(static_cast<unsigned char>(sUserId[i]))) continue;
    err = TavTErr_Failure;
    sErr.Format(
        "UserId cannot contain character '%c'. The only allowed characters are a-z A-Z 0-9 _ -",
        sUserId[i]);
    return false;
  }
  return true;
}

bool TavIsGoodUserId(const TAV::CStringT<char16_t>& sUserId, TavTermErr& err, CStr& sErr) {
  return TavIsGoodUserId(GfUnicodeToUtf8(sUserId), err, sErr);
}

bool TavIsGoodUserIdOrEmail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  if (sText.Find('@') < 0) return TavIsGoodUserId(sText, err, sErr);
  int nPos = -1;
  return TavIsGoodEmailAddr(sText, nPos, err, sErr);
}

bool TavIsGoodEmailAddr(const CStr& sAddr, int& nPos, TavTermErr& err, CStr& sErr) {
  return TavIsGoodEmailAddr(sAddr, true, nPos, err, sErr);
}

bool TavIsGoodServerIdChar(char ch) {
  return IsUserIdChar(static_cast<unsigned char>(ch)) || ch == ' ';
}

bool TavIsGoodServerId(const CStr& sId, TavTermErr& err, CStr& sErr) {
  return CheckChars(sId, false, err, sErr);
}

bool TavIsGoodHostName(const CStr& sHost, TavTermErr& err, CStr& sErr) {
  return CheckChars(sHost, true, err, sErr);
}
