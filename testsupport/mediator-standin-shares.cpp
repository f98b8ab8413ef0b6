// mediator-standin-shares.cpp: shared folders and public links of the
// mediator stand-in.
#include "testsupport/mediator-standin-shares.h"

#include <cstdlib>
#include <ctime>

#include "portable/streams/tav-stream.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Works for any record type with a matching PutTic; here it serves both folder grants and public
// links. The records follow one another in a single stream.
template <typename TRecord>
std::string Body(const std::vector<TRecord>& records) {
  CStr sBody, sErr;
  TavStrStream stream(sBody);
  TavTermErr err;
  stream.Open(false, err, sErr);
  for (const TRecord& rec : records) rec.PutTic(stream, err, sErr);
  stream.Close(err, sErr);
  return S(sBody);
}

// Joins the user and the last part of the path: "alice" and "/srv/photos" give "alice-photos", as
// does plain "photos". After a trailing slash the last part is empty, which gives "alice-".
std::string ProposedName(const std::string& sUser, const std::string& sFolder) {
  const size_t iSlash = sFolder.find_last_of('/');
  return sUser + "-" + (iSlash == std::string::npos ? sFolder : sFolder.substr(iSlash + 1));
}

}  // namespace

void CMediatorShareRoutes::AddUser(const std::string& sUser, const std::string& sPassword,
                                   const std::string& sEmail) {
  m_med.AddAccount(sUser, sPassword);
  std::lock_guard<std::mutex> hold(m_lock);
  // An address maps to one user, so adding a second user with the same address redirects later
  // shares to that user.
  m_userByEmail[sEmail] = sUser;
}

std::vector<QmUserFolderGrant> CMediatorShareRoutes::Grants() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_grants;
}

std::vector<QmPublicLinkGrant> CMediatorShareRoutes::Links() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_links;
}

bool CMediatorShareRoutes::Serve(CStandinRequest& r) {
  bool bAnswered = false;
  if (!m_med.Login(r, bAnswered)) return false;
  if (bAnswered) return true;
  // One lock spans the whole request, so an index found by FindGrant stays valid until it is used.
  // ServeLocked must therefore not call Grants or Links, which lock the same mutex.
  std::lock_guard<std::mutex> hold(m_lock);
  return ServeLocked(r, S(r.txn.m_sUserIdA));
}

bool CMediatorShareRoutes::ServeLocked(CStandinRequest& r, const std::string& sUser) {
  const std::string& p = r.sPath;
  auto H = [&](const char* psz) { return r.Header(psz); };
  auto ListReply = [&](const std::string& sBody) {
    if (!m_sRawListBody.empty()) {
      std::string sRaw = m_sRawListBody;
      // The raw body is used for one list reply only, whichever of "/get-shared" and
      // "/get-publinks" comes first; after that the real lists are sent again.
      m_sRawListBody.clear();
      return r.Reply(200, "OK", sRaw);
    }
    return r.Reply(200, "OK", sBody);
  };
  // An empty `sFrUser` matches any sharer.
  auto FindGrant = [&](const std::string& sFrUser, const std::string& sToUser) {
    // Gives the index of the first match, or -1. Computer and folder come from the request and
    // must match exactly, while "to-comp" narrows the search only when it is present.
    for (size_t i = 0; i < m_grants.size(); i++) {
      const QmUserFolderGrant& g = m_grants[i];
      if ((sFrUser.empty() || S(g.m_sFrUserIdA) == sFrUser) && S(g.m_sFrCompIdA) == H("fr-comp") &&
          S(g.m_sFrFolderA) == H("fr-folder") && S(g.m_sToUserIdA) == sToUser &&
          (H("to-comp").empty() || S(g.m_sToServerA) == H("to-comp")))
        return static_cast<int>(i);
    }
    return -1;
  };

  if (p == "/get-shared") {
    const bool bToMe = H("shared-to-me") == "1";
    std::vector<QmUserFolderGrant> out;
    for (const QmUserFolderGrant& g : m_grants) {
      // The same table serves both directions: grants made to the user when "shared-to-me" is "1",
      // otherwise grants the user made.
      if (S(bToMe ? g.m_sToUserIdA : g.m_sFrUserIdA) == sUser) out.push_back(g);
    }
    return ListReply(Body(out));
  }
  if (p == "/add-shared" || p == "/propose") {
    // "/propose" ignores a "to-server" in the request and always derives the name; "/add-shared"
    // derives it only when none was sent. Both report the name back, but "/propose" stores
    // nothing.
    std::string sName = p == "/add-shared" ? H("to-server") : "";
    if (sName.empty()) sName = ProposedName(sUser, H("fr-folder"));
    if (p == "/propose") {
      r.txn.m_outHeaders.SetOutHeader("to-server", C(sName));
      return r.Reply(200, "OK", "");
    }
    auto it = m_userByEmail.find(H("to-email"));
    if (it == m_userByEmail.end()) return r.Refuse(404, "no account has this address", 17);
    // With "force-create" set to "1" a second grant is appended beside the existing one, not put
    // in its place.
    if (FindGrant(sUser, it->second) >= 0 && H("force-create") != "1")
      return r.Refuse(409, "the folder is shared with this account already", 20);
    QmUserFolderGrant g;
    g.m_sFrUserIdA = C(sUser);
    g.m_sFrCompIdA = C(H("fr-comp"));
    g.m_sFrFolderA = C(H("fr-folder"));
    g.m_sToUserIdA = C(it->second);
    g.m_sToEmailA = C(H("to-email"));
    g.m_sToServerA = C(sName);
    g.m_sToFolderA = C(H("to-folder"));
    g.m_bReadOnly = H("read-only") == "1";
    g.m_bActive = true;
    g.m_tTime = time(nullptr);
    m_grants.push_back(g);
    r.txn.m_outHeaders.SetOutHeader("to-server", C(sName));
    return r.Reply(200, "OK", "");
  }
  if (p == "/update-shared") {
    const int i = FindGrant(H("fr-user"), H("to-user"));
    // The index is tested first, so -1 is never used to read m_grants. Either party may change a
    // grant; a third user gets the same 404 as for a missing one.
    if (i < 0 || (S(m_grants[i].m_sFrUserIdA) != sUser && S(m_grants[i].m_sToUserIdA) != sUser))
      return r.Refuse(404, "no such share", 17);
    QmUserFolderGrant& g = m_grants[i];
    // An absent name keeps the old one, but the three flags below are always overwritten: a
    // request that leaves out "grant-active" makes the grant inactive.
    if (!H("to-comp-new").empty()) g.m_sToServerA = C(H("to-comp-new"));
    g.m_bReadOnly = H("read-only") == "1";
    g.m_bCanShare = H("can-share") == "1";
    g.m_bActive = H("grant-active") == "1";
    return r.Reply(200, "OK", "");
  }
  if (p == "/delete-shared") {
    // The sharer withdraws the grant, or the user it was made to gives it up.
    int i = FindGrant(sUser, H("to-user"));
    // Second try for the recipient: if "bob" sends "to-user" as "bob", the first grant of that
    // computer and folder made to him is taken, whoever shared it.
    if (i < 0 && H("to-user") == sUser) i = FindGrant("", sUser);
    if (i < 0) return r.Refuse(404, "no such share", 17);
    m_grants.erase(m_grants.begin() + i);
    return r.Reply(200, "OK", "");
  }
  if (p == "/add-pub-link") {
    QmPublicLinkGrant l;
    // The counter moves on with each link and deleting does not move it back, so an id is not
    // handed out again. At 7 the link becomes "L7" and the counter 8.
    l.m_sLinkIdA = C("L" + std::to_string(m_nNextLink++));
    l.m_sFrUserIdA = C(sUser);
    l.m_sFrCompIdA = C(H("fr-comp"));
    l.m_sItemPathA = C(H("fr-item-path"));
    l.m_bIsFolder = H("is-folder") == "1";
    // Minutes become seconds: "90" expires 5400 seconds from now. An absent or non-numeric
    // duration counts as 0, so the link expires at the moment it is made.
    l.m_tExpires = time(nullptr) + 60LL * std::atoll(H("duration-min").c_str());
    m_links.push_back(l);
    r.txn.m_outHeaders.SetOutHeader("link-id", l.m_sLinkIdA);
    return r.Reply(200, "OK", "");
  }
  if (p == "/delete-pub-link") {
    for (size_t i = 0; i < m_links.size(); i++) {
      // The owner is compared too, so a user cannot delete another's link and gets the 404 below
      // instead.
      if (S(m_links[i].m_sLinkIdA) == H("link-id") && S(m_links[i].m_sFrUserIdA) == sUser) {
        m_links.erase(m_links.begin() + static_cast<long>(i));
        return r.Reply(200, "OK", "");
      }
    }
    return r.Refuse(404, "no such link", 17);
  }
  // Reached by every path without a branch above. Expiry is not looked at, so expired links are
  // listed until they are deleted.
  std::vector<QmPublicLinkGrant> out;  // "/get-publinks"
  for (const QmPublicLinkGrant& l : m_links) {
    if (S(l.m_sFrUserIdA) == sUser) out.push_back(l);
  }
  return ListReply(Body(out));
}

void AttachMediatorShareRoutes(CMediatorStandin& med, CMediatorShareRoutes& routes) {
  // Each path except "/get-publinks" needs its branch in ServeLocked; without one it would be
  // answered with the list of links.
  for (const char* pszPath :
       {"/get-shared", "/add-shared", "/propose", "/update-shared", "/delete-shared",
        "/add-pub-link", "/delete-pub-link", "/get-publinks"}) {
    med.SetRoute(pszPath, [&routes](CStandinRequest& r) { return routes.Serve(r); });
  }
}

}  // namespace zemo::test
