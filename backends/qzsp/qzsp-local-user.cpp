// qzsp-local-user.cpp: the logged-in user's names and the administrator
// check of the elevation connection.
#include "backends/qzsp/qzsp-local-user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

using CStr = TAV::CStringT<char>;

namespace {

bool LoginName(CStr& sName) {
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &pFound) != 0 || pFound == nullptr ||
      pw.pw_name == nullptr)
    return false;
  sName = pw.pw_name;
  return true;
}

}  // namespace

CStr QzSysUserName() {
  CStr s;
  return LoginName(s) ? s : CStr("-(cannot get UserName)-");
}

CStr QzDomainUserName() {
  CStr s;
  return LoginName(s) ? s : CStr("-(cannot get DomainUserName)-");
}

