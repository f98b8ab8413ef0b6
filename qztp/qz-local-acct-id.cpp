// qz-local-acct-id.cpp: the local server account's id from the login name
// of the effective user (the password database, else `USER`).
#include "qztp/qz-local-acct-id.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "portable/crypto/tav-digest.h"
#include "qztp/qz-ids.h"

TAV::CStringT<char> QzLocalAcctIdFromLogin(TAV::CStringT<char> sLogin) {
  QzNormalizeUserIdA(sLogin);
  if (sLogin.IsEmpty()) return sLogin;
  // A name that is mostly dashes (letters outside the id alphabet) would
  // give many logins one id: such a name is replaced by its digest.
  int nDashes = 0;
  for (int i = 0; i < sLogin.GetLength(); i++) nDashes += sLogin[i] == '-' ? 1 : 0;
  if (sLogin.GetLength() < 2 * nDashes) sLogin = QzMd5HashAsHexStr(sLogin);
  return TAV::CStringT<char>("-local-") + sLogin;
}

void QzGetLocalAcctUserId(TAV::CStringT<char>& sId) {
  TAV::CStringT<char> sLogin;
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    sLogin = pw->pw_name;
  } else if (const char* pszUser = getenv("USER")) {
    sLogin = pszUser;
  }
  sId = QzLocalAcctIdFromLogin(sLogin);
}
