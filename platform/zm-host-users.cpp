// zm-host-users.cpp: home folders and ids from the account database.
#include "platform/zm-host-users.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

using CStr = TAV::CStringT<char>;

namespace {

// The database entry of a name or a number (all digits); false when none.
bool FindEntry(const CStr& sUser, passwd& pw, std::vector<char>& buf) {
  if (sUser.IsEmpty()) return false;
  bool bNumber = true;
  for (int i = 0; i < sUser.GetLength(); ++i)
    if (sUser[i] < '0' || sUser[i] > '9') bNumber = false;
  long nMax = sysconf(_SC_GETPW_R_SIZE_MAX);
  buf.resize(nMax > 0 ? static_cast<size_t>(nMax) : 16384);
  passwd* pFound = nullptr;
  int nErr = 0;
  if (bNumber) {
    uid_t nUid = static_cast<uid_t>(strtoul(sUser.GetRawString(), nullptr, 10));
    nErr = getpwuid_r(nUid, &pw, buf.data(), buf.size(), &pFound);
  }
  if (!bNumber || (nErr == 0 && pFound == nullptr))
    nErr = getpwnam_r(sUser.GetRawString(), &pw, buf.data(), buf.size(), &pFound);
  return nErr == 0 && pFound != nullptr;
}

}  // namespace

bool TavGetOsProfilePathByUserId(const CStr& sUser, CStr& sFolder, TavTermErr& err, CStr& sErr) {
  passwd pw{};
  std::vector<char> buf;
  if (FindEntry(sUser, pw, buf) && pw.pw_dir != nullptr && pw.pw_dir[0] == '/') {
    sFolder = pw.pw_dir;
    const char* pszHome = getenv("HOME");
    if (pw.pw_uid == geteuid() && pszHome != nullptr && pszHome[0] == '/') sFolder = pszHome;
    return true;
  }
  err = TavTErr_Failure;
  sErr = CStr("user profile not found: ") + sUser;
  return false;
}

CStr ZmGetHomeFolderForUser(const CStr& sUser) {
  passwd pw{};
  std::vector<char> buf;
  if (!FindEntry(sUser, pw, buf) || pw.pw_dir == nullptr) return CStr();
  return CStr(pw.pw_dir);
}

bool ZmGetAccountIdFromName(const CStr& sUser, unsigned& nUid, unsigned& nGid) {
  passwd pw{};
  std::vector<char> buf;
  if (!FindEntry(sUser, pw, buf)) return false;
  nUid = pw.pw_uid;
  nGid = pw.pw_gid;
  return true;
}
