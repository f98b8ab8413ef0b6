// tav-email-addr.cpp: the e-mail address check (rules in the header).
#include "portable/mail/tav-email-addr.h"

using CStr = TAV::CStringT<char>;

namespace {

// Decides whether a text is an acceptable e-mail address and reports the first rule it breaks.
// TavIsGoodEmailAddr has CheckShape test the length and punctuation and find the one "@", then
// scans the mailbox and the server name on either side of it. Refusals go through Fail or FailCh,
// which fill position, error kind and text together.
bool IsAlnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

bool IsEdgeChar(char ch) { return ch == '+' || ch == '.' || ch == '@'; }

bool Fail(const CStr& sText, int nAt, int& nPos, TavTermErr& err, CStr& sErr) {
  nPos = nAt;
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The format must hold exactly one %c, which takes ch.
bool FailCh(const char* pszFormat, char ch, int nAt, int& nPos, TavTermErr& err, CStr& sErr) {
  CStr s;
  s.Format(pszFormat, ch);
  return Fail(s, nAt, nPos, err, sErr);
}

// Rules 1 to 11: length and the places of "@", "." and "+".
bool CheckShape(const CStr& s, int& nAt, int& nPos, TavTermErr& err, CStr& sErr) {
  const int n = s.GetLength();
  if (n == 0) return Fail("Email address cannot be empty", -1, nPos, err, sErr);
  if (n < 6) return Fail("E-mail address is too short", -1, nPos, err, sErr);
  if (n > 255) return Fail("E-mail address is too long", -1, nPos, err, sErr);
  nAt = s.Find('@');
  if (nAt < 0) return Fail("E-mail address does not contain '@'", -1, nPos, err, sErr);
  // Reports the index of the first of the two dots: a mailbox "ab..c" gives 2.
  int nDots = s.Find("..");
  if (nDots >= 0) return Fail("E-mail address cannot contain '..'", nDots, nPos, err, sErr);
  if (s.Find('@', nAt + 1) >= 0) {
    return Fail("E-mail address cannot contain more than one '@'", nAt, nPos, err, sErr);
  }
  // Refusing a leading "@" here also guarantees nAt >= 1, which the read of s[nAt - 1] below
  // relies on.
  if (IsEdgeChar(s[0])) {
    return FailCh("E-mail address cannot start with '%c'", s[0], 0, nPos, err, sErr);
  }
  if (IsEdgeChar(s[n - 1])) {
    return FailCh("E-mail address cannot end with '%c'", s[n - 1], n - 1, nPos, err, sErr);
  }
  // Counts the characters after the "@": with n = 10 and nAt = 6 there are 3, too few. Passing
  // means that s[nAt + 1] exists.
  if (n - nAt - 1 < 4) return Fail("E-mail server name is too short", nAt + 1, nPos, err, sErr);
  char chBefore = s[nAt - 1];
  if (chBefore == '+' || chBefore == '.') {
    return FailCh("E-mail box name cannot end with '%c'", chBefore, nAt - 1, nPos, err, sErr);
  }
  if (s[nAt + 1] == '.') {
    return FailCh("E-mail server name cannot end with '%c'", '.', nAt + 1, nPos, err, sErr);
  }
  return true;
}

}  // namespace

bool TavIsGoodEmailAddr(const CStr& sAddr, bool bServerNeedsDot, int& nPos, TavTermErr& err,
                        CStr& sErr) {
  nPos = -1;
  int nAt = -1;
  if (!CheckShape(sAddr, nAt, nPos, err, sErr)) return false;
  int nBoxAlnum = 0;
  for (int i = 0; i < nAt; ++i) {
    char ch = sAddr[i];
    if (IsAlnum(ch)) {
      ++nBoxAlnum;
    } else if (ch != '_' && ch != '-' && ch != '.' && ch != '+' && ch != '\'') {
      return FailCh(
          "E-mail box name cannot contain character '%c', it can be only a-z A-Z 0-9 _ - @ . + '",
          ch, i, nPos, err, sErr);
    }
  }
  int nServerAlnum = 0;
  bool bDot = false;
  for (int i = nAt + 1; i < sAddr.GetLength(); ++i) {
    char ch = sAddr[i];
    if (IsAlnum(ch)) {
      ++nServerAlnum;
    } else if (ch == '.') {
      bDot = true;
    } else if (ch != '_' && ch != '-') {
      return FailCh(
          "E-mail server name cannot contain character '%c', it can be only a-z A-Z 0-9 - .", ch, i,
          nPos, err, sErr);
    }
  }
  // The counts are judged after both scans, so a forbidden character anywhere is reported ahead of
  // a mailbox made only of punctuation, such as "_-_".
  if (nBoxAlnum == 0) {
    return Fail("E-mail name does not contain letters or digits", -1, nPos, err, sErr);
  }
  // A server name "c-d-" passes the length rule with 4 characters but holds only 2 letters, so it
  // fails here.
  if (nServerAlnum < 3 || (bServerNeedsDot && !bDot)) {
    return Fail("E-mail server name is invalid", -1, nPos, err, sErr);
  }
  return true;
}
