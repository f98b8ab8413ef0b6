// qz-local-acct-id.cpp: the local server account's id from the login name
// of the effective user (the password database, else `USER`).
#include "qztp/qz-local-acct-id.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "qztp/qz-ids.h"

void QzGetLocalAcctUserId(TAV::CStringT<char>& sId) {
  sId.Empty();
  TAV::CStringT<char> sLogin;
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    sLogin = pw->pw_name;
  } else if (const char* pszUser = getenv("USER")) {
    sLogin = pszUser;
  }
  QzNormalizeUserIdA(sLogin);
  if (!sLogin.IsEmpty()) sId = TAV::CStringT<char>("-local-") + sLogin;
}
