// qz-peer-cred.cpp: the thread's connection socket and the checks of the
// peer's owner (found by portable/net/tav-peer-cred.h).
#include "fileserver/qz-peer-cred.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

using CStr = TAV::CStringT<char>;

namespace {

thread_local int t_nConnSocket = -1;

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

}  // namespace

QzConnPeerScope::QzConnPeerScope(int fd) : m_nPrevious(t_nConnSocket) { t_nConnSocket = fd; }

QzConnPeerScope::~QzConnPeerScope() { t_nConnSocket = m_nPrevious; }

int QzCurrentConnSocket() { return t_nConnSocket; }

bool QzPeerIsSystemUser(int fd, const CStr& sSysUser, TavTermErr& err, CStr& sErr) {
  uid_t uidPeer = 0;
  if (!QzLoopbackPeerUid(fd, uidPeer, err, sErr)) return false;
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (sSysUser.IsEmpty() ||
      getpwnam_r(sSysUser.GetRawString(), &pw, buf.data(), buf.size(), &pFound) != 0 ||
      pFound == nullptr)
    return Fail(TavTErr_AccessDenied, "no system user " + sSysUser, err, sErr);
  if (pw.pw_uid == uidPeer) return true;
  CStr s;
  s.Format("the connection belongs to system user %u, not to %s (%u)",
           static_cast<unsigned>(uidPeer), sSysUser.GetRawString(),
           static_cast<unsigned>(pw.pw_uid));
  return Fail(TavTErr_AccessDenied, s, err, sErr);
}

namespace {

// The groups of `uid` by the passwd and group databases; false when the
// uid has no passwd entry.
bool GroupsOfUid(uid_t uid, CStr& sName, std::vector<gid_t>& groups) {
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &pFound) != 0 || pFound == nullptr) return false;
  sName = pw.pw_name;
  int n = 64;
  groups.resize(static_cast<size_t>(n));
  if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) n = 0;
  }
  groups.resize(static_cast<size_t>(n > 0 ? n : 0));
  return true;
}

bool GidOfGroup(const char* pszGroup, gid_t& gid) {
  group gr{};
  group* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(pszGroup, &gr, buf.data(), buf.size(), &pFound) != 0 || pFound == nullptr)
    return false;
  gid = gr.gr_gid;
  return true;
}

}  // namespace

bool QzPeerIsAdministrator(int fd, TavTermErr& err, CStr& sErr) {
  uid_t uidPeer = 0;
  if (!QzLoopbackPeerUid(fd, uidPeer, err, sErr)) return false;
  if (uidPeer == 0) return true;
  CStr sName;
  std::vector<gid_t> groups;
  if (!GroupsOfUid(uidPeer, sName, groups)) {
    CStr s;
    s.Format("the connection belongs to user %u, who has no passwd entry",
             static_cast<unsigned>(uidPeer));
    return Fail(TavTErr_AccessDenied, s, err, sErr);
  }
  gid_t gidAdmin = 0;
  if (GidOfGroup("sudo", gidAdmin)) {
    for (gid_t g : groups)
      if (g == gidAdmin) return true;
  }
  CStr s;
  s.Format("the connection belongs to %s (%u), who is no administrator", sName.GetRawString(),
           static_cast<unsigned>(uidPeer));
  return Fail(TavTErr_AccessDenied, s, err, sErr);
}
