// mediator-standin-disco.cpp: the registration routes of the mediator
// stand-in; see mediator-standin-disco.h.
#include "testsupport/mediator-standin-disco.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Flattens the transaction's header list into a map with lower-case names, which is why the
// look-ups below use lower-case literals. If a name occurs twice, the later value replaces the
// earlier one.
std::map<std::string, std::string> Headers(const TavHttpServerTxn& txn) {
  std::map<std::string, std::string> m;
  // GetNext returns the current pair and moves pos on, so the loop header has no step of its own.
  for (__POSITION* pos = txn.m_inHeaders.GetHeadPosition(); pos != nullptr;) {
    const auto* pPair = txn.m_inHeaders.GetNext(pos);
    m[S(pPair->m_key.ToLower())] = S(pPair->m_value.m_sValueA);
  }
  return m;
}

// A header that is absent gives 0, and so does text that does not start with a number, because
// atoi returns 0 for it; "8080" gives 8080.
int PortOf(const std::map<std::string, std::string>& h, const char* pszName) {
  auto it = h.find(pszName);
  return it == h.end() ? 0 : std::atoi(it->second.c_str());
}

std::string Get(const std::map<std::string, std::string>& h, const char* pszName) {
  auto it = h.find(pszName);
  return it == h.end() ? std::string() : it->second;
}

}  // namespace

// The handlers capture this, so the object must live for as long as med can still call its routes.
CDiscoStandin::CDiscoStandin(CMediatorStandin& med) : m_med(med) {
  med.SetRoute("/disco", [this](CStandinRequest& r) { return Disco(r); });
  med.SetRoute("/official-forwarders", [this](CStandinRequest& r) { return Forwarders(r); });
  med.SetRoute("/godown", [this](CStandinRequest& r) { return GoDown(r); });
  // AttachMediatorLinkRoutes sets this same path; there the answer comes from a table of links,
  // here from the single flag m_bLinkOk.
  med.SetRoute("/server-check-link", [this](CStandinRequest& r) { return CheckLink(r); });
}

void CDiscoStandin::AddForwarder(const QmCompToTest& rec) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_forwarders.push_back(rec);
}

// Gives each record a stream and string of its own and ends each with a line break; an empty list
// gives an empty body. It takes m_lock itself, so a caller must not hold it.
std::string CDiscoStandin::ForwarderListBody() const {
  std::lock_guard<std::mutex> guard(m_lock);
  CStr sBody;
  for (const QmCompToTest& rec : m_forwarders) {
    CStr sOne, sErr;
    TavTermErr err;
    TavStrStream stream(sOne);
    if (stream.Open(false, err, sErr) && rec.PutTic(stream, err, sErr)) stream.Close(err, sErr);
    sBody += sOne + "\n";
  }
  return S(sBody);
}

int CDiscoStandin::Registrations(const std::string& sUser) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_nDisco.find(sUser);
  return it == m_nDisco.end() ? 0 : it->second;
}

int CDiscoStandin::Offline(const std::string& sUser) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_nOffline.find(sUser);
  return it == m_nOffline.end() ? 0 : it->second;
}

// Returns a copy, so the result stays usable after the lock is released and a later "/disco"
// replaces the stored headers.
std::map<std::string, std::string> CDiscoStandin::LastDisco(const std::string& sUser) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_lastDisco.find(sUser);
  return it == m_lastDisco.end() ? std::map<std::string, std::string>() : it->second;
}

bool CDiscoStandin::Disco(CStandinRequest& r) {
  bool bAnswered = false;
  if (!m_med.Login(r, bAnswered)) return false;
  // Login has already replied in this case, so a second reply must not follow and the request is
  // not counted as a registration.
  if (bAnswered) return true;
  auto h = Headers(r.txn);
  const std::string sUser = Get(h, "user");
  {
    // The count and the headers change under one lock, so a test that sees the new count also
    // finds the headers belonging to it. The lock ends before the call into m_med.
    std::lock_guard<std::mutex> guard(m_lock);
    m_nDisco[sUser]++;
    m_lastDisco[sUser] = h;
  }
  // The computer is listed to clients from now on.
  CStandinComputer c;
  c.sUser = sUser;
  c.sComp = Get(h, "computer");
  c.sExtIp = Get(h, "ipaddr-ext-force").empty() ? "127.0.0.1" : Get(h, "ipaddr-ext-force");
  c.nExtPort = PortOf(h, "port-ext");
  c.sIntlIp = Get(h, "ipaddr-int");
  c.nIntlPort = PortOf(h, "port-int");
  c.sForwUser = Get(h, "assigned-forw-user");
  c.sForwComp = Get(h, "assigned-forw-id");
  c.sForwExtIp = Get(h, "assigned-forw-ip");
  c.nForwExtPort = PortOf(h, "assigned-forw-port");
  c.sForwLocalIp = Get(h, "assg-int-forw-ip");
  c.nForwLocalPort = PortOf(h, "assg-int-forw-port");
  // Only the exact text "1" sets the flag; an absent header or "true" leaves it false.
  c.bDirectOnly = Get(h, "direct-only") == "1";
  m_med.AddComputer(c);
  // m_bNoTag acts on this route alone; the other three send the tag whenever the mediator has one.
  if (!m_bNoTag && !m_med.m_sMedTag.empty())
    r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_med.m_sMedTag));
  return r.Reply(200, "OK", "registered");
}

bool CDiscoStandin::Forwarders(CStandinRequest& r) {
  if (!m_med.m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_med.m_sMedTag));
  return r.Reply(200, "OK", ForwarderListBody());
}

bool CDiscoStandin::GoDown(CStandinRequest& r) {
  bool bAnswered = false;
  if (!m_med.Login(r, bAnswered)) return false;
  if (bAnswered) return true;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Only counts the report; the computer that Disco listed is not withdrawn here.
    m_nOffline[r.Header("user")]++;
  }
  if (!m_med.m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_med.m_sMedTag));
  return r.Reply(200, "OK", "");
}

bool CDiscoStandin::CheckLink(CStandinRequest& r) {
  if (!m_med.m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_med.m_sMedTag));
  if (!m_bLinkOk) return r.Refuse(403, "link is not valid", 2);
  return r.Reply(200, "OK", "");
}

}  // namespace zemo::test
