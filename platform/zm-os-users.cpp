// zm-os-users.cpp: operating-system users (zm-os-users.h).
#include "platform/zm-os-users.h"

#include <grp.h>
#include <pwd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "portable/formats/tav-tic.h"

using CStr = TAV::CStringT<char>;

namespace {

// The password database's entry of a user id; false when there is none.
bool EntryOfUid(uid_t uid, passwd& pw, std::vector<char>& buf) {
  const long nMax = sysconf(_SC_GETPW_R_SIZE_MAX);
  buf.resize(nMax > 0 ? static_cast<size_t>(nMax) : 16384);
  passwd* pFound = nullptr;
  return getpwuid_r(uid, &pw, buf.data(), buf.size(), &pFound) == 0 && pFound != nullptr &&
         pw.pw_name != nullptr;
}

bool RealUserName(CStr& sName, CStr& sErr) {
  passwd pw{};
  std::vector<char> buf;
  if (!EntryOfUid(getuid(), pw, buf)) {
    sErr.Format("no account for user id %u", static_cast<unsigned>(getuid()));
    return false;
  }
  sName = pw.pw_name;
  return true;
}

// UID_MIN and UID_MAX of /etc/login.defs (1000 and 60000 when absent).
void UidRange(unsigned& nMin, unsigned& nMax) {
  nMin = 1000;
  nMax = 60000;
  FILE* f = fopen("/etc/login.defs", "re");
  if (f == nullptr) return;
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr) {
    char key[64];
    unsigned v = 0;
    if (sscanf(line, " %63s %u", key, &v) != 2) continue;
    if (strcmp(key, "UID_MIN") == 0) nMin = v;
    if (strcmp(key, "UID_MAX") == 0) nMax = v;
  }
  fclose(f);
}

// getpwent walks one cursor per process.
std::mutex g_pwentLock;

}  // namespace

bool TavOsUserProps::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  auto text = [&](char chTag, const CStr& s) {
    return stream.PutChar(static_cast<unsigned char>(chTag), err, sErr) &&
           PutTicCStringA(stream, s, err, sErr);
  };
  return stream.PutChar('[', err, sErr) && text('a', m_sAccountName) &&
         text('p', m_sProfilePath) && text('n', m_sFullName) && text('d', m_sDomain) &&
         PutTicBool(stream, 'o', m_bFlagO, err, sErr) && text('e', m_sTextE) &&
         stream.PutChar(']', err, sErr);
}

bool TavOsUserProps::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  return GetTicRecord(stream, err, sErr, [&](char chTag) {
    CStr* pText = chTag == 'a'   ? &m_sAccountName
                  : chTag == 'p' ? &m_sProfilePath
                  : chTag == 'n' ? &m_sFullName
                  : chTag == 'd' ? &m_sDomain
                  : chTag == 'e' ? &m_sTextE
                                 : nullptr;
    bool bOk = false;
    if (pText != nullptr) {
      bOk = GetTicCStringA(stream, chTag, *pText, err, sErr);
    } else if (chTag == 'o') {
      bOk = GetTicBool(stream, chTag, m_bFlagO, err, sErr);
    } else {
      return ETicField::kUnknown;
    }
    return bOk ? ETicField::kRead : ETicField::kFailed;
  });
}

CStr QzSysUserEmail(ICopyCallbacks*) {
  if (getuid() == 0) return CStr();
  sd_bus* pBus = nullptr;
  if (sd_bus_open_system(&pBus) < 0) return CStr();
  CStr sEmail;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* pReply = nullptr;
  const char* pszPath = nullptr;
  if (sd_bus_call_method(pBus, "org.freedesktop.Accounts", "/org/freedesktop/Accounts",
                         "org.freedesktop.Accounts", "FindUserById", &error, &pReply, "x",
                         static_cast<int64_t>(getuid())) >= 0 &&
      sd_bus_message_read(pReply, "o", &pszPath) >= 0 && pszPath != nullptr) {
    char* pszEmail = nullptr;
    sd_bus_error propError = SD_BUS_ERROR_NULL;
    if (sd_bus_get_property_string(pBus, "org.freedesktop.Accounts", pszPath,
                                   "org.freedesktop.Accounts.User", "Email", &propError,
                                   &pszEmail) >= 0 &&
        pszEmail != nullptr) {
      sEmail = pszEmail;
    }
    free(pszEmail);
    sd_bus_error_free(&propError);
  }
  sd_bus_message_unref(pReply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(pBus);
  return sEmail;
}

bool QzGetSysUserName(CStr& sName, CStr& sErr) { return RealUserName(sName, sErr); }

CStr QzSysUserName() {
  CStr sName, sErr;
  return QzGetSysUserName(sName, sErr) ? sName : CStr("-(cannot get UserName)-") + sErr;
}

bool QzGetDomainUserName(CStr& sName, CStr& sErr) { return RealUserName(sName, sErr); }

CStr QzDomainUserName() {
  CStr sName, sErr;
  return QzGetDomainUserName(sName, sErr) ? sName : CStr("-(cannot get DomainUserName)-") + sErr;
}

bool QzIsUserSystem() { return getuid() == 0; }

bool TavGetLocalOsUserList(TAV::CTavList<TavOsUserProps>& list, bool, TavTermErr&, CStr&) {
  unsigned nMin = 0, nMax = 0;
  UidRange(nMin, nMax);
  std::lock_guard<std::mutex> lock(g_pwentLock);
  setpwent();
  std::vector<char> buf(16384);
  for (;;) {
    passwd pw{};
    passwd* pFound = nullptr;
    const int nErr = getpwent_r(&pw, buf.data(), buf.size(), &pFound);
    if (nErr == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (nErr != 0 || pFound == nullptr) break;
    if (pw.pw_uid < nMin || pw.pw_uid > nMax || pw.pw_name == nullptr || pw.pw_name[0] == 0) {
      continue;
    }
    TavOsUserProps props;
    props.m_sAccountName = pw.pw_name;
    if (pw.pw_dir != nullptr) props.m_sProfilePath = pw.pw_dir;
    if (pw.pw_gecos != nullptr) {
      const char* pComma = strchr(pw.pw_gecos, ',');
      props.m_sFullName =
          pComma ? CStr(pw.pw_gecos, static_cast<int>(pComma - pw.pw_gecos)) : CStr(pw.pw_gecos);
    }
    list.AddTail(props);
  }
  endpwent();
  return true;
}

bool TavMacIsCurrentUserInAdminGroup(bool& bIsAdmin, CStr& sErr) {
  passwd pw{};
  std::vector<char> buf;
  if (!EntryOfUid(getuid(), pw, buf)) {
    sErr.Format("Error User lookup: no account for user id %u", static_cast<unsigned>(getuid()));
    return false;
  }
  group gr{};
  group* pFound = nullptr;
  std::vector<char> gbuf(16384);
  if (getgrnam_r("sudo", &gr, gbuf.data(), gbuf.size(), &pFound) != 0 || pFound == nullptr) {
    sErr = "Error Group lookup: no group \"sudo\"";
    return false;
  }
  const gid_t gidSudo = gr.gr_gid;
  int nGroups = 64;
  std::vector<gid_t> groups(static_cast<size_t>(nGroups));
  while (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &nGroups) < 0) {
    groups.resize(static_cast<size_t>(nGroups) + 16);
    nGroups = static_cast<int>(groups.size());
  }
  bIsAdmin = false;
  for (int i = 0; i < nGroups; i++) {
    if (groups[static_cast<size_t>(i)] == gidSudo) bIsAdmin = true;
  }
  return true;
}

bool TavLogonUser(const CStr&, const CStr&, intptr_t&, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "not supported";
  return false;
}

bool TavImpersonateUser(intptr_t, TavTermErr&, CStr&) { return true; }
bool TavRevertImpersonation(intptr_t, TavTermErr&, CStr&) { return true; }

bool TavGetPrimaryGroupOfUser(const CStr&, CStr& sGroup, CStr& sErr) {
  sGroup.Empty();
  sErr = "not implemented";
  return false;
}
