// pcloud-standin.cpp: the pCloud service stand-in (pcloud-standin.h).
#include "testsupport/pcloud-standin.h"

#include <chrono>
#include <ctime>

#include "testsupport/oauth-standin.h"
#include "testsupport/standin-form.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// An absent field reads as empty. Code that must tell absent from empty asks q.count first.
std::string Get(const std::map<std::string, std::string>& m, const char* pszKey) {
  auto it = m.find(pszKey);
  return it == m.end() ? std::string() : it->second;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\u%04x", ch);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// gmtime_r gives UTC, which is what makes the fixed "+0000" true in any local time zone.
std::string HttpDate(uint32_t t) {
  time_t tt = t;
  struct tm tmv {};
  gmtime_r(&tt, &tmv);
  char buf[64];
  strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S +0000", &tmv);
  return buf;
}

// Empty, non-numeric and out-of-range text all give nDefault, because stoll throws for the last
// two. Trailing text is ignored: "12ab" gives 12.
int64_t Num(const std::string& s, int64_t nDefault) {
  if (s.empty()) return nDefault;
  try {
    return std::stoll(s);
  } catch (...) {
    return nDefault;
  }
}

}  // namespace

// The root exists from the start with id 0 and parent -1. It is stored directly, without an event,
// so the feed begins empty, and m_nNextId starts at 1 so no other item can take id 0.
CPCloudStandin::CPCloudStandin(const std::string& sDomain)
    : CStandinServer("pCloud"), m_sDomain(sDomain) {
  m_bKeepLog = true;
  Item root;
  root.bFolder = true;
  root.nId = 0;
  m_items[0] = root;
  SetRoute("*", [this](CStandinRequest& r) { return Route(r); });
}

// ---- the account -----------------------------------------------------------

std::string CPCloudStandin::Meta(const Item& item) const {
  std::string s =
      "{\"name\":" + Quote(item.sName) + ",\"isfolder\":" + (item.bFolder ? "true" : "false") +
      ",\"created\":" + Quote(HttpDate(item.tCre)) + ",\"modified\":" + Quote(HttpDate(item.tMod));
  // The root alone is built with parent -1, so its metadata has no parentfolderid.
  if (item.nParent >= 0) s += ",\"parentfolderid\":" + std::to_string(item.nParent);
  if (item.bFolder) {
    s += ",\"folderid\":" + std::to_string(item.nId);
  } else {
    s += ",\"fileid\":" + std::to_string(item.nId) +
         ",\"size\":" + std::to_string(item.sContent.size());
  }
  // The text must end with the object's closing brace: "/listfolder" removes that last character
  // to add a member.
  return s + "}";
}

// The caller holds m_data. The metadata is rendered now, so a feed entry keeps the item's state at
// the time of the change, whatever happens to it later. While frozen, the diffid does not move
// either, and the missed events are not added after thawing.
void CPCloudStandin::Event(const char* pszEvent, const Item& item) {
  if (m_bFeedFrozen) return;
  const int64_t nDiff = ++m_nDiff;
  m_feed.push_back({nDiff, "{\"event\":\"" + std::string(pszEvent) + "\",\"diffid\":" +
                               std::to_string(nDiff) + ",\"metadata\":" + Meta(item) + "}"});
}

// The caller holds m_data. A file of the same name in the same folder is overwritten in place: it
// keeps its id and creation time, tCre is ignored, and the event is modifyfile. A folder with that
// name is no match. Otherwise a new file is made with the next id.
int64_t CPCloudStandin::Put(int64_t nParent, const std::string& sName, const std::string& sContent,
                            uint32_t tMod, uint32_t tCre) {
  for (auto& [id, item] : m_items) {
    if (!item.bFolder && item.nParent == nParent && item.sName == sName) {
      item.sContent = sContent;
      item.tMod = tMod;
      Event("modifyfile", item);
      return id;
    }
  }
  Item item;
  item.nId = m_nNextId++;
  item.nParent = nParent;
  item.sName = sName;
  item.sContent = sContent;
  item.tMod = tMod;
  item.tCre = tCre;
  m_items[item.nId] = item;
  Event("createfile", item);
  return item.nId;
}

// Makes a new folder on each call without looking for one of that name, unlike
// "/createfolderifnotexists".
int64_t CPCloudStandin::AddFolder(int64_t nParent, const std::string& sName) {
  std::lock_guard<std::mutex> hold(m_data);
  Item item;
  item.bFolder = true;
  item.nId = m_nNextId++;
  item.nParent = nParent;
  item.sName = sName;
  m_items[item.nId] = item;
  Event("createfolder", item);
  return item.nId;
}

// The times are fixed, so they do not depend on the clock; they lie 100 seconds after the defaults
// in Item.
int64_t CPCloudStandin::AddFile(int64_t nParent, const std::string& sName,
                                const std::string& sContent) {
  std::lock_guard<std::mutex> hold(m_data);
  return Put(nParent, sName, sContent, 1700000100, 1700000100);
}

bool CPCloudStandin::DeleteItem(int64_t nId) {
  std::lock_guard<std::mutex> hold(m_data);
  auto it = m_items.find(nId);
  if (it == m_items.end() || nId == 0) return false;
  // The event comes before the erase because it reads the item. The root is refused above.
  Event(it->second.bFolder ? "deletefolder" : "deletefile", it->second);
  m_items.erase(it);
  return true;
}

bool CPCloudStandin::RenameItem(int64_t nId, int64_t nNewParent, const std::string& sName) {
  std::lock_guard<std::mutex> hold(m_data);
  auto it = m_items.find(nId);
  if (it == m_items.end() || nId == 0) return false;
  it->second.nParent = nNewParent;
  it->second.sName = sName;
  // Sent after the change, so the metadata carries the new parent and name.
  Event(it->second.bFolder ? "modifyfolder" : "modifyfile", it->second);
  return true;
}

// Copies the item out, since a reference into the map could change once the lock is released.
bool CPCloudStandin::GetItem(int64_t nId, Item& item) const {
  std::lock_guard<std::mutex> hold(m_data);
  auto it = m_items.find(nId);
  if (it == m_items.end()) return false;
  item = it->second;
  return true;
}

// Walks from the root one name at a time and returns -1 at the first name not found. Empty parts
// are skipped, so "/docs//a.txt" and "docs/a.txt" lead to the same item, and an empty path is the
// root. The caller must hold m_data: the mutex is not recursive, so the public IdOfPath would
// deadlock there.
int64_t CPCloudStandin::IdOfPathLocked(const std::string& sPath) const {
  int64_t nCur = 0;
  size_t nPos = 0;
  while (nPos < sPath.size()) {
    size_t nEnd = sPath.find('/', nPos);
    if (nEnd == std::string::npos) nEnd = sPath.size();
    const std::string sPart = sPath.substr(nPos, nEnd - nPos);
    nPos = nEnd + 1;
    if (sPart.empty()) continue;
    int64_t nNext = -1;
    for (const auto& [id, item] : m_items) {
      // The loop runs on after a match, so when two items share a name the one with the higher id
      // wins.
      if (item.nParent == nCur && item.sName == sPart) nNext = id;
    }
    if (nNext < 0) return -1;
    nCur = nNext;
  }
  return nCur;
}

int64_t CPCloudStandin::IdOfPath(const std::string& sPath) const {
  std::lock_guard<std::mutex> hold(m_data);
  return IdOfPathLocked(sPath);
}

// ---- faults ----------------------------------------------------------------

void CPCloudStandin::FreezeFeed(bool bFrozen) {
  std::lock_guard<std::mutex> hold(m_data);
  m_bFeedFrozen = bFrozen;
}

// Stays in force until Token issues a new access token.
void CPCloudStandin::ExpireToken() {
  std::lock_guard<std::mutex> hold(m_data);
  m_bExpired = true;
}

// Route counts this down by one for each API request it fails. Sign-in and download requests do
// not use it up.
void CPCloudStandin::FailNext(int nCount, int nStatus) {
  std::lock_guard<std::mutex> hold(m_data);
  m_nFail = nCount;
  m_nFailStatus = nStatus;
}

void CPCloudStandin::DropNext(int nCount) {
  std::lock_guard<std::mutex> hold(m_data);
  m_nDrop = nCount;
}

void CPCloudStandin::RateLimitNext(int nCount) {
  std::lock_guard<std::mutex> hold(m_data);
  m_nRateLimit = nCount;
}

// sMethod is compared with the request path, so it needs the leading slash, as in "/diff".
// Clearing m_bHeldArrived stops WaitHeld from returning for a request of an earlier Hold. Call
// this before the client sends, or the request may pass unheld.
void CPCloudStandin::Hold(const std::string& sMethod) {
  std::lock_guard<std::mutex> hold(m_data);
  m_sHold = sMethod;
  m_bHeldArrived = false;
}

void CPCloudStandin::Release() {
  {
    std::lock_guard<std::mutex> hold(m_data);
    m_sHold.clear();
  }
  // Held requests and WaitHeld share one condition variable, so all waiters are woken and each
  // checks its own condition.
  m_cv.notify_all();
}

// The condition is tested before waiting, so a request that arrived before this call counts too.
// The wait releases m_data, without which the request could not enter Route's locked part and
// report itself.
bool CPCloudStandin::WaitHeld(int nSeconds) {
  std::unique_lock<std::mutex> hold(m_data);
  return m_cv.wait_for(hold, std::chrono::seconds(nSeconds), [this] { return m_bHeldArrived; });
}

int CPCloudStandin::TokensInUrl() const {
  std::lock_guard<std::mutex> hold(m_data);
  return m_nTokensInUrl;
}

int64_t CPCloudStandin::LastDiffFrom() const {
  std::lock_guard<std::mutex> hold(m_data);
  return m_nLastDiffFrom;
}

int64_t CPCloudStandin::DiffId() const {
  std::lock_guard<std::mutex> hold(m_data);
  return m_nDiff;
}

std::string CPCloudStandin::LastChallengeMethod() const {
  std::lock_guard<std::mutex> hold(m_data);
  return m_sLastMethod;
}

std::string CPCloudStandin::LastVerifier() const {
  std::lock_guard<std::mutex> hold(m_data);
  return m_sLastVerifier;
}

// ---- requests --------------------------------------------------------------

bool CPCloudStandin::Json(CStandinRequest& r, const std::string& sBody) {
  r.txn.m_outHeaders.SetOutHeader("Content-Type", "application/json; charset=utf-8");
  return r.Reply(200, "OK", sBody);
}

// A refusal is an HTTP 200 whose body has a nonzero "result"; a client that looks at the HTTP
// status alone takes it for success.
bool CPCloudStandin::Error(CStandinRequest& r, int nResult, const std::string& sText) {
  return Json(r, "{\"result\":" + std::to_string(nResult) + ",\"error\":" + Quote(sText) + "}");
}

bool CPCloudStandin::Route(CStandinRequest& r) {
  const std::string sTarget = S(r.txn.m_sUriA);
  const size_t nQ = sTarget.find('?');
  const auto q = StandinFormFields(C(nQ == std::string::npos ? "" : sTarget.substr(nQ + 1)));
  // Sign-in and downloads branch off before the locked block, so holds, faults and token checks do
  // not touch them. They also take m_data themselves, which would deadlock inside it.
  if (r.sPath == "/oauth2/authorize") return Authorize(r, q);
  if (r.sPath == "/oauth2_token") return Token(r);
  if (r.sPath.rfind("/dl/", 0) == 0) {
    Item item;
    // "/dl/12" gives "12" after the 4-character prefix. Text that is no number becomes -1, an id
    // no item has, and ends in 404.
    if (!GetItem(Num(r.sPath.substr(4), -1), item)) return r.Reply(404, "Not Found", "");
    return r.Reply(200, "OK", item.sContent);
  }
  {
    // The order of these checks decides what a test sees. A held request waits first, so faults
    // set in the meantime still hit it. Dropped and failed requests are counted whether or not
    // they carry a token, while a rate limit is spent on requests with a current token.
    std::unique_lock<std::mutex> hold(m_data);
    if (!m_sHold.empty() && m_sHold == r.sPath) {
      m_bHeldArrived = true;
      m_cv.notify_all();
      // Waiting releases m_data, so the test can change the account meanwhile, and the late answer
      // shows the changed state.
      m_cv.wait(hold, [this] { return m_sHold.empty(); });
    }
    if (m_nDrop > 0) {
      --m_nDrop;
      return false;  // the connection closes without an answer
    }
    if (m_nFail > 0) {
      --m_nFail;
      const int nStatus = m_nFailStatus;
      // Unlocked before replying, so a client slow to read does not keep the account locked. The
      // status was copied first for that reason.
      hold.unlock();
      return r.Reply(nStatus, "Service Unavailable", "<html>busy</html>");
    }
    // Checked before the header, so a request with a token in its target is refused even when its
    // Authorization header is right.
    if (q.count("access_token") || q.count("auth")) {
      ++m_nTokensInUrl;
      hold.unlock();
      return Error(r, 1000, "Log in required.");
    }
    const std::string sAuth = r.Header("Authorization");
    // An empty m_sToken means nobody has signed in yet. Without that test a header of "Bearer "
    // and nothing more would match.
    if (m_sToken.empty() || sAuth != "Bearer " + m_sToken) {
      hold.unlock();
      return Error(r, 1000, "Log in required.");
    }
    // Reached with the current token alone: once expired it gets 2095, while one replaced by a
    // later sign-in has already got 1000 above.
    if (m_bExpired) {
      hold.unlock();
      return Error(r, 2095, "access_token revoked.");
    }
    if (m_nRateLimit > 0) {
      --m_nRateLimit;
      hold.unlock();
      return Error(r, 4000, "Too many login tries from this IP address.");
    }
  }
  // The lock ended with the block, because Api takes it again.
  return Api(r, q);
}

bool CPCloudStandin::Authorize(CStandinRequest& r, const std::map<std::string, std::string>& q) {
  if (Get(q, "client_id") != m_sClientId || Get(q, "response_type") != "code")
    return r.Reply(400, "Bad Request", "bad client");
  std::string sCode;
  {
    std::lock_guard<std::mutex> hold(m_data);
    // Codes and tokens draw on one serial, so a first sign-in gives "code-1" and then
    // "tok-2-secret".
    sCode = "code-" + std::to_string(++m_nTokenSerial);
    m_sLastMethod = Get(q, "code_challenge_method");
    // A challenge is kept for the method "S256" alone. With another method or none, an empty one
    // is stored and Token skips the verifier check.
    m_codes[sCode] = m_sLastMethod == "S256" ? Get(q, "code_challenge") : std::string();
  }
  // The parameters are appended after a "?", so redirect_uri must come without a query of its own.
  const std::string sLocation = Get(q, "redirect_uri") + "?code=" + sCode +
                                "&state=" + Get(q, "state") + "&locationid=" + m_sLocationId;
  r.txn.m_outHeaders.SetOutHeader("Location", C(sLocation));
  return r.Reply(302, "Found", "");
}

bool CPCloudStandin::Token(CStandinRequest& r) {
  const auto form = StandinFormFields(r.txn.m_sRecvBodyStrA);
  std::lock_guard<std::mutex> hold(m_data);
  // Recorded before any check, so LastVerifier also shows the verifier of a refused exchange.
  m_sLastVerifier = Get(form, "code_verifier");
  auto it = m_codes.find(Get(form, "code"));
  // Wrong client data leaves the code in place, so it can still be exchanged.
  if (Get(form, "client_id") != m_sClientId || Get(form, "client_secret") != m_sClientSecret ||
      it == m_codes.end())
    return Error(r, 2012, "Invalid 'code' provided.");
  // Copied because the erase destroys the map entry. The erase comes before the verifier check, so
  // a wrong verifier spends the code as well.
  const std::string sChallenge = it->second;
  m_codes.erase(it);  // a code is good once
  if (!sChallenge.empty() && COAuthStandin::S256(m_sLastVerifier) != sChallenge)
    return Error(r, 2012, "Invalid 'code_verifier' provided.");
  // One token is current at a time: a new one replaces the old and lifts an expiry.
  m_sToken = "tok-" + std::to_string(++m_nTokenSerial) + "-secret";
  m_bExpired = false;
  return Json(r, "{\"result\":0,\"access_token\":\"" + m_sToken +
                     "\",\"token_type\":\"bearer\",\"uid\":7,\"locationid\":" + m_sLocationId +
                     "}");
}

// The caller holds m_data. An id parameter wins over a path, even when the id is unknown. The
// result is the id of an existing item or -1; whether it is a file or a folder is left to the
// caller.
int64_t CPCloudStandin::Resolve(const std::map<std::string, std::string>& q, const char* pszId,
                                const char* pszPath) const {
  if (q.count(pszId)) {
    const int64_t n = Num(Get(q, pszId), -1);
    return m_items.count(n) ? n : -1;
  }
  if (q.count(pszPath)) return IdOfPathLocked(Get(q, pszPath));
  return -1;
}

// One lock covers lookup, change and building the answer, so a request sees and leaves a
// consistent account. The text is finished before the unlock, since Meta reads items in the map.
// ItemReply and Err unlock too, so they must be the last step of a branch.
bool CPCloudStandin::Api(CStandinRequest& r, const std::map<std::string, std::string>& q) {
  std::unique_lock<std::mutex> hold(m_data);
  const std::string& p = r.sPath;
  auto ItemReply = [&](const Item& item) {
    const std::string s = "{\"result\":0,\"metadata\":" + Meta(item) + "}";
    hold.unlock();
    return Json(r, s);
  };
  auto Err = [&](int n, const std::string& s) {
    hold.unlock();
    return Error(r, n, s);
  };
  if (p == "/userinfo") {
    int64_t nUsed = 0;
    // Folders have no content and add 0, so this is the total size of the files.
    for (const auto& it : m_items) nUsed += static_cast<int64_t>(it.second.sContent.size());
    const std::string s = "{\"result\":0,\"email\":" + Quote(m_sEmail) +
                          ",\"quota\":" + std::to_string(m_nQuota) +
                          ",\"usedquota\":" + std::to_string(nUsed) + "}";
    hold.unlock();
    return Json(r, s);
  }
  if (p == "/diff") {
    const int64_t nFrom = Num(Get(q, "diffid"), 0);
    m_nLastDiffFrom = nFrom;
    const size_t nLimit = static_cast<size_t>(Num(Get(q, "limit"), 5000));
    std::string s = "{\"result\":0,\"entries\":[";
    int64_t nLast = nFrom;
    size_t n = 0;
    // The feed is in rising diffid order, so a limited answer holds the oldest entries still
    // unseen.
    for (const Ev& ev : m_feed) {
      if (ev.nDiff <= nFrom || n >= nLimit) continue;
      s += (n++ ? "," : "") + ev.sJson;
      nLast = ev.nDiff;
    }
    // A cut-off answer returns the last id it sent, so the next request goes on from there. With
    // events 1 to 5, diffid 2 and limit 2, the answer holds 3 and 4 and returns 4; asking from 4
    // then gives 5 and returns 5.
    s += "],\"diffid\":" + std::to_string(n < nLimit ? m_nDiff : nLast) + "}";
    hold.unlock();
    return Json(r, s);
  }
  if (p == "/listfolder") {
    const int64_t nId = Resolve(q, "folderid", "path");
    // The test for -1 must come first: operator[] would add an item under that id. An id from
    // Resolve exists, so nothing is added.
    if (nId < 0 || !m_items[nId].bFolder) return Err(2005, "Directory does not exist.");
    std::string sMeta = Meta(m_items[nId]);
    // Takes off the closing brace so that "contents" becomes a member of the folder's own object;
    // the "]}}" below closes the list, that object and the answer.
    sMeta.pop_back();
    sMeta += ",\"contents\":[";
    int n = 0;
    for (const auto& [id, item] : m_items) {
      if (id != 0 && item.nParent == nId) sMeta += (n++ ? "," : "") + Meta(item);
    }
    const std::string s = "{\"result\":0,\"metadata\":" + sMeta + "]}}";
    hold.unlock();
    return Json(r, s);
  }
  if (p == "/stat") {
    // The kind is not checked, so a folder can be asked for here as well.
    const int64_t nId = Resolve(q, "fileid", "path");
    if (nId < 0) return Err(2055, "File or folder not found.");
    return ItemReply(m_items[nId]);
  }
  if (p == "/createfolderifnotexists") {
    int64_t nParent = -1;
    std::string sName = Get(q, "name");
    if (q.count("folderid")) {
      nParent = Resolve(q, "folderid", "");
    } else {
      const std::string sPath = Get(q, "path");
      // "/docs/new" splits into the parent "/docs" and the name "new". The parent must exist;
      // missing folders on the way are not created.
      const size_t i = sPath.rfind('/');
      nParent = IdOfPathLocked(i == std::string::npos ? "" : sPath.substr(0, i));
      sName = i == std::string::npos ? sPath : sPath.substr(i + 1);
    }
    if (nParent < 0) return Err(2005, "Directory does not exist.");
    // An existing folder is returned with "created" false, and no event is added to the feed.
    for (const auto& [id, item] : m_items) {
      if (item.nParent == nParent && item.sName == sName && item.bFolder) {
        const std::string s = "{\"result\":0,\"created\":false,\"metadata\":" + Meta(item) + "}";
        hold.unlock();
        return Json(r, s);
      }
    }
    Item item;
    item.bFolder = true;
    item.nId = m_nNextId++;
    item.nParent = nParent;
    item.sName = sName;
    m_items[item.nId] = item;
    Event("createfolder", item);
    const std::string s = "{\"result\":0,\"created\":true,\"metadata\":" + Meta(item) + "}";
    hold.unlock();
    return Json(r, s);
  }
  if (p == "/deletefile" || p == "/deletefolder") {
    const bool bFolder = p == "/deletefolder";
    const int64_t nId = Resolve(q, bFolder ? "folderid" : "fileid", "path");
    // Covers three cases: nothing found (-1), the root (0), and an item of the other kind, such as
    // a folder's path given to "/deletefile".
    if (nId <= 0 || m_items[nId].bFolder != bFolder) return Err(2055, "File or folder not found.");
    for (const auto& it : m_items) {
      if (bFolder && it.second.nParent == nId) return Err(2006, "Folder is not empty.");
    }
    // A copy, because the answer describes the item after it has left the map.
    const Item item = m_items[nId];
    Event(bFolder ? "deletefolder" : "deletefile", item);
    m_items.erase(nId);
    return ItemReply(item);
  }
  if (p == "/renamefile" || p == "/renamefolder" || p == "/copyfile") {
    const bool bFolder = p == "/renamefolder";
    const int64_t nId = Resolve(q, bFolder ? "folderid" : "fileid", "path");
    if (nId <= 0 || m_items[nId].bFolder != bFolder) return Err(2055, "File or folder not found.");
    // The item stays in its folder unless "tofolderid" names another. "topath" overrides that and
    // "toname": "/docs/b.txt" means the folder "/docs" and the name "b.txt".
    int64_t nParent = m_items[nId].nParent;
    std::string sName = Get(q, "toname");
    if (q.count("tofolderid")) nParent = Resolve(q, "tofolderid", "");
    if (q.count("topath")) {
      const std::string sPath = Get(q, "topath");
      const size_t i = sPath.rfind('/');
      nParent = IdOfPathLocked(sPath.substr(0, i));
      sName = sPath.substr(i + 1);
    }
    if (nParent < 0) return Err(2005, "Directory does not exist.");
    if (p == "/copyfile") {
      const Item src = m_items[nId];
      // Put overwrites a file of that name at the target, which then keeps its own id and creation
      // time; the content and modification time come from the source.
      const int64_t nNew = Put(nParent, sName, src.sContent, src.tMod, src.tCre);
      return ItemReply(m_items[nNew]);
    }
    // Renaming a file onto a taken name replaces what is there, so the feed shows deletefile
    // before modifyfile. The item itself is left out, or renaming it to its present name would
    // delete it. The break is needed because the erase makes the iterator invalid.
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
      if (it->first != nId && it->second.nParent == nParent && it->second.sName == sName &&
          !bFolder) {
        Event("deletefile", it->second);
        m_items.erase(it);
        break;
      }
    }
    Item& item = m_items[nId];
    item.nParent = nParent;
    item.sName = sName;
    Event(bFolder ? "modifyfolder" : "modifyfile", item);
    return ItemReply(item);
  }
  if (p == "/uploadfile") {
    const int64_t nFolder = Resolve(q, "folderid", "path");
    if (nFolder < 0) return Err(2005, "Directory does not exist.");
    std::string sName = Get(q, "filename");
    std::string sBody = S(r.txn.m_sRecvBodyStrA);
    // Any other HTTP method sends the file's bytes as the whole body and its name in the query.
    if (S(r.txn.m_sMethodA) == "POST") {
      // One empty part: its name is in the part's header.
      const size_t i = sBody.find("filename=\"");
      // 10 is the length of the text searched for, so the name runs from there to the next quote.
      // If the text is not found, the name from the query stands.
      if (i != std::string::npos) sName = sBody.substr(i + 10, sBody.find('"', i + 10) - i - 10);
      sBody.clear();
    }
    const int64_t nId = Put(nFolder, sName, sBody, static_cast<uint32_t>(Num(Get(q, "mtime"), 0)),
                            static_cast<uint32_t>(Num(Get(q, "ctime"), 0)));
    const std::string s = "{\"result\":0,\"fileids\":[" + std::to_string(nId) + "],\"metadata\":[" +
                          Meta(m_items[nId]) + "]}";
    hold.unlock();
    return Json(r, s);
  }
  if (p == "/getfilelink") {
    const int64_t nId = Resolve(q, "fileid", "path");
    if (nId <= 0 || m_items[nId].bFolder) return Err(2009, "File not found.");
    // The path leads back to the "/dl/" branch of Route, which asks for no token. The host names
    // are built from m_sDomain, so the client must be able to resolve them to this server.
    const std::string s = "{\"result\":0,\"path\":\"/dl/" + std::to_string(nId) +
                          "\",\"hosts\":[\"dl1." + m_sDomain + "\",\"dl2." + m_sDomain + "\"]}";
    hold.unlock();
    return Json(r, s);
  }
  // Route checks the token first, so an unknown method called without one gets 1000 and not this.
  return Err(1001, "Unknown method.");
}

}  // namespace zemo::test
