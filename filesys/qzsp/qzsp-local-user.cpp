// qzsp-local-user.cpp: the logged-in user's names and the administrator
// check of the elevation connection.
#include "filesys/qzsp/qzsp-local-user.h"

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

bool QzIsUserInAdminGroupNow() {
  if (geteuid() == 0) return true;
  group gr{};
  group* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r("sudo", &gr, buf.data(), buf.size(), &pFound) != 0 || pFound == nullptr)
    return false;
  if (getegid() == gr.gr_gid) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int nGot = getgroups(n, groups.data());
  for (int i = 0; i < nGot; i++) {
    if (groups[static_cast<size_t>(i)] == gr.gr_gid) return true;
  }
  return false;
}

bool g_bIsUserInAdminGroup = QzIsUserInAdminGroupNow();
