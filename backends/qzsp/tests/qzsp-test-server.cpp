// qzsp-test-server.cpp: the loopback file server of qzsp-test-server.h.
#include "backends/qzsp/tests/qzsp-test-server.h"

#include <sys/stat.h>

#include "backends/local/home-file-sys.h"
#include "portable/formats/tav-url.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

}  // namespace

CQzspTestServer::CQzspTestServer() : CStandinServer("QzspTest") {
  // The handler captures this, so no request may still be running once the members of this class
  // are gone.
  SetRoute("*", [this](CStandinRequest& r) { return Serve(r); });
  m_account.UserID = "alice";
  m_account.ProtectSystem = false;  // the temporary folder may lie below /var
}

CQzspTestServer::~CQzspTestServer() {
  // Stopping comes first because the route's handler uses members that are destroyed before the
  // base class destructor runs.
  Stop();
  std::lock_guard<std::mutex> guard(m_verbLock);
  m_sessions.clear();
}

bool CQzspTestServer::Start(std::string& sWhy) {
  mkdir(m_dir.File("root").c_str(), 0755);
  if (!m_certs.Make() || !m_certs.TrustForClients()) {
    sWhy = "cannot make the test certificate";
    return false;
  }
  // Listening starts last, so the first request already finds the folder and the certificate in
  // place.
  if (!CStandinServer::Start(&m_certs)) {
    sWhy = "cannot start the server";
    return false;
  }
  return true;
}

void CQzspTestServer::LoseSessions() {
  // Serve holds this lock while a session works on a verb, so the sessions are dropped only
  // between verbs.
  std::lock_guard<std::mutex> guard(m_verbLock);
  m_sessions.clear();
}

int CQzspTestServer::Sessions() {
  std::lock_guard<std::mutex> guard(m_verbLock);
  return static_cast<int>(m_sessions.size());
}

// The lock covers only the lookup, not what the caller then does with the pointer.
QzFileSys* CQzspTestServer::SessionFS(const std::string& sSessionId) {
  std::lock_guard<std::mutex> guard(m_verbLock);
  auto it = m_sessions.find(sSessionId);
  return it == m_sessions.end() ? nullptr : it->second->m_pFS;
}

// A new session gets the home file system with its one target.
bool CQzspTestServer::Connect(CStandinRequest& r, const std::string& sSession) {
  // Runs under the lock Serve took. An unknown id gets a null entry here, which is filled below; a
  // known id skips the setup and gets just the headers.
  auto& pSession = m_sessions[sSession];
  if (!pSession) {
    pSession = std::make_unique<QzFileServerSession>();
    auto* pFS = new HomeFileSys;
    QzHomeConnTarget target;
    target.FolderName = "docs";
    target.TargetUrl = C("file://" + m_dir.File("root"));
    pFS->AddTarget(target);
    pSession->m_pFS = pFS;
    pSession->m_pAccount = &m_account;
    TavTermErr err;
    CStr sErr;
    if (!pFS->ConnectFS(pSession->m_coords, nullptr, err, sErr))
      return r.Refuse(500, "cannot connect the session: " + std::string(sErr.GetRawString()), 6);
  }
  r.txn.m_outHeaders.SetOutHeader("g-root-folder", QzEscapeUrlPC(r.txn.m_sUriA));
  r.txn.m_outHeaders.SetOutHeader("g-home-folder", QzEscapeUrlPC("/docs"));
  r.txn.m_outHeaders.SetOutHeader("g-server-info", "test");
  return r.Reply(200, "Connected", "");
}

bool CQzspTestServer::Serve(CStandinRequest& r) {
  QzGetNormalizeUrlVerb(r.txn);
  const std::string sVerb(r.txn.m_sVerbA.GetRawString(), r.txn.m_sVerbA.GetLength());
  const std::string sSession = r.Header("x-tav-session");
  std::unique_lock<std::mutex> guard(m_verbLock);
  // Connect is handled before the lookup because its session need not exist yet.
  if (sVerb == "Connect") return Connect(r, sSession);
  auto it = m_sessions.find(sSession);
  if (it == m_sessions.end()) return r.Refuse(505, "SessionDoesNotExist: " + sSession, 9);
  if (sVerb == "Disconnect") {
    m_sessions.erase(it);
    return r.Reply(200, "Disconnected", "");
  }
  QzFileServerSession& session = *it->second;
  TavTermErr err;
  CStr sErr;
  session.m_nWorking++;
  const bool bReply = session.ServeQZTPrequest(r.txn, &m_server, nullptr, err, sErr);
  session.m_nWorking--;
  // A false result becomes a 500 reply that still passes through the hook and is sent like the
  // others.
  if (!bReply) r.txn.SetRespError(500, err, "no reply: " + sErr);
  // The mutex is not recursive: a hook calling Sessions, SessionFS or LoseSessions would deadlock
  // if it were still held. From here on another request may erase the session, so it must not be
  // touched again.
  guard.unlock();
  // Connect, Disconnect and the 505 refusal return earlier and never reach the hook.
  if (m_onReply) m_onReply(sVerb, r.txn);
  return r.txn.SendStoredResponse(r.sock, r.err, r.sErr);
}

}  // namespace zemo::test
