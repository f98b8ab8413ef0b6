// mediator-standin.cpp: the stand-in server base (route table, request
// log, TLS), its certificates, and the mediator's "/comp-coords".
#include "testsupport/mediator-standin.h"

#include <openssl/ssl.h>

#include <unistd.h>

#include <cstdlib>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-password.h"
#include "portable/net/tav-cert-check.h"
#include "portable/net/tav-tls-lib.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Used in the login challenge, in the Digest secret and in the ticket key. The three must agree: a
// secret hashed with another realm than the one offered would fail every login.
constexpr const char* kRealm = "Zemo Mediator";

class CStandinConn : public TavHttpConnectServer {
 public:
  CStandinConn(const CStr& sName, CStandinServer* pOwner)
      : TavHttpConnectServer(sName), m_pOwner(pOwner) {}
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
                      TavTermErr& err, CStr& sErr) override {
    return m_pOwner->Dispatch(txn, sock, session, err, sErr);
  }

 private:
  CStandinServer* m_pOwner;
};

class CStandinAccept : public TavHttpAcceptServer {
 public:
  CStandinAccept(const CStr& sName, CStandinServer* pOwner)
      : TavHttpAcceptServer(sName), m_pOwner(pOwner) {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CStandinConn(GetName(), m_pOwner), accepted, err, sErr);
  }

 private:
  CStandinServer* m_pOwner;
};

}  // namespace

// Called back by `ServerPrepAuthResp` during `Login`. It is static, so the mediator comes in
// through `pContext`, which `Login` sets to `this`. For Digest the secret is the MD5 of
// "<user>:<realm>:<password>", for other methods the MD5 of the password alone.
bool CMediatorStandin::GetAccountAuth(const CStr& sUserId, CStr&, enTavAuthMethod eMethod,
                                      CStr& sSecret, void* pContext, TavTermErr& err, CStr& sErr) {
  std::string sPassword;
  if (!static_cast<CMediatorStandin*>(pContext)->FindPassword(S(sUserId), sPassword)) {
    err = TavTerr_NotFound;
    sErr = "no such account";
    return false;
  }
  const CStr sPwd = C(sPassword);
  sSecret = eMethod == TavAuth_Digest ? QzMd5HashAsHexStr(sUserId + ":" + kRealm + ":" + sPwd)
                                      : QzMd5HashAsHexStr(sPwd);
  return true;
}

// ---- certificates --------------------------------------------------------

CStandinCerts::~CStandinCerts() {
  // An empty `m_sDir` means that `Make` never got a folder. The files go first, because `rmdir`
  // removes only an empty folder.
  if (m_sDir.empty()) return;
  unlink(m_sCert.c_str());
  unlink(m_sKey.c_str());
  rmdir(m_sDir.c_str());
}

bool CStandinCerts::Make(const std::string& sAltNames) {
  // The folder is made once. A second call writes a new pair over the same two files, so the
  // destructor still has just these to remove.
  if (m_sDir.empty()) {
    const char* pszBase = getenv("TMPDIR");
    std::string sTemplate =
        std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/zemo-certs-XXXXXX";
    // `mkdtemp` replaces the X's in the string itself, so `sTemplate` holds the real folder name
    // afterwards.
    if (mkdtemp(sTemplate.data()) == nullptr) return false;
    m_sDir = sTemplate;
  }
  m_sCert = m_sDir + "/standin.pem";
  m_sKey = m_sDir + "/standin.key";
  const std::string sSan = "subjectAltName=" + sAltNames;
  const std::string sCmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + m_sKey +
                           "' -out '" + m_sCert + "' -days 2 -subj /CN=localhost -addext '" + sSan +
                           "' >/dev/null 2>&1";
  return std::system(sCmd.c_str()) == 0;
}

bool CStandinCerts::TrustForClients() const {
  SSL_CTX* pCtx = nullptr;
  TavTermErr err;
  CStr sErr;
  if (!OpenSSL_Init_V23_global(pCtx, nullptr, err, sErr)) return false;
  X509* pCert = nullptr;
  if (!OpenSSL_Load_Certificate(C(m_sCert), TavCertFile_PEM, pCert, err, sErr)) return false;
  // The store takes its own reference to the certificate, so the local one is freed below.
  X509_STORE_add_cert(SSL_CTX_get_cert_store(pCtx), pCert);  // an existing one is fine
  X509_free(pCert);
  return true;
}

// ---- requests -------------------------------------------------------------

std::string CStandinRequest::Header(const char* pszName) const {
  return S(txn.GetInHeader(pszName));
}

// The result is that of sending, not of the status: a route that returns it keeps the connection
// after a delivered error reply too.
bool CStandinRequest::Reply(int nStatus, const char* pszReason, const std::string& sBody) {
  txn.m_sSendBodyStrA = C(sBody);
  return txn.SendResponseA(nStatus, pszReason, sock, err, sErr);
}

bool CStandinRequest::Refuse(int nStatus, const std::string& sReason, int nErrKind) {
  txn.SetRespError(nStatus, static_cast<TavErrType>(nErrKind), C(sReason));
  return txn.SendStoredResponse(sock, err, sErr);
}

// ---- the server -----------------------------------------------------------

CStandinServer::CStandinServer(const char* pszName) : m_sName(pszName) {}

CStandinServer::~CStandinServer() { Stop(); }

bool CStandinServer::Start(const CStandinCerts* pCerts) {
  auto* pServer = new CStandinAccept(C(m_sName), this);
  TavTermErr err;
  CStr sErr;
  if (pCerts != nullptr) {
    if (!OpenSSL_SecureServerInit(m_tls, false, C(pCerts->m_sCert), C(pCerts->m_sKey), "", "",
                                  nullptr, err, sErr)) {
      // Until `AddServer` below the object belongs to this function, so a TLS failure has to
      // delete it here.
      delete pServer;
      return false;
    }
    m_bTls = true;
    pServer->m_pSSLParams = &m_tls;
  }
  m_root.AddServer(pServer);
  uint16_t nPort = 0;
  // The order matters: the system's port is known only after binding, and connections are served
  // only once everything is started. `m_nPort` is set after all three succeed, so `Port` stays 0
  // after a failed first start.
  if (!m_root.BindAll(err, sErr) || !m_root.GetAssignedPort(C(m_sName), nPort, err, sErr) ||
      !m_root.StartAll(err, sErr))
    return false;
  m_nPort = nPort;
  m_bStarted = true;
  return true;
}

// The flags make a second call harmless, which the destructor relies on after an explicit stop.
// The TLS context is released only after the servers have been told to stop, as connections use
// it.
void CStandinServer::Stop() {
  if (m_bStarted) m_root.StopWaitAll("stand-in stopped", 30);
  m_bStarted = false;
  if (m_bTls) m_tls.ReleaseSSLContext();
  m_bTls = false;
}

void CStandinServer::SetRoute(const std::string& sPath, CStandinRoute route) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_routes[sPath] = std::move(route);
}

std::vector<CStandinSeen> CStandinServer::Seen() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_seen;
}

int CStandinServer::Count(const std::string& sPath) const {
  std::lock_guard<std::mutex> guard(m_lock);
  int n = 0;
  for (const CStandinSeen& s : m_seen) n += s.sPath == sPath ? 1 : 0;
  return n;
}

bool CStandinServer::Record(TavHttpServerTxn& txn, vSocket& sock, const std::string& sPath,
                            TavTermErr& err, CStr& sErr) {
  // The body is read even with the log off, because the routes take it from `m_sRecvBodyStrA`.
  if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
  if (!m_bKeepLog) return true;
  CStandinSeen seen;
  seen.sMethod = S(txn.m_sMethodA);
  seen.sPath = sPath;
  for (__POSITION* pos = txn.m_inHeaders.GetHeadPosition(); pos != nullptr;) {
    const auto* pPair = txn.m_inHeaders.GetNext(pos);
    // Names are lowered so that tests can look them up in one form. Of a header sent twice, the
    // last value stays.
    seen.headers[S(pPair->m_key.ToLower())] = S(pPair->m_value.m_sValueA);
  }
  seen.sBody = S(txn.m_sRecvBodyStrA);
  // The entry is built without the lock, which is held just for the append.
  std::lock_guard<std::mutex> guard(m_lock);
  m_seen.push_back(std::move(seen));
  return true;
}

// Cuts the query, logs the request and calls the route for the path, so "/comp-coords?a=1" reaches
// "/comp-coords". Logging comes before the lookup, so requests that end in 404 are counted as
// well.
bool CStandinServer::Dispatch(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
                              TavTermErr& err, CStr& sErr) {
  std::string sPath = S(txn.m_sUriA);
  if (size_t i = sPath.find('?'); i != std::string::npos) sPath.resize(i);
  if (!Record(txn, sock, sPath, err, sErr)) return false;
  CStandinRoute route;
  {
    // The route is copied out and called after the lock is released. Routes take `m_lock`
    // themselves, for example through `FindPassword`, and a `std::mutex` locked twice by one
    // thread would hang.
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_routes.find(sPath);
    // A route set for "*" takes the paths that have none of their own.
    if (it == m_routes.end()) it = m_routes.find("*");
    if (it != m_routes.end()) route = it->second;
  }
  CStandinRequest r{txn, sock, session, err, sErr, sPath};
  if (!route) return r.Refuse(404, "no such operation", 17);
  return route(r);
}

// ---- the mediator -----------------------------------------------------------

CMediatorStandin::CMediatorStandin() : CStandinServer("Mediator") {
  SetRoute("/comp-coords", [this](CStandinRequest& r) { return CompCoords(r); });
}

void CMediatorStandin::AddAccount(const std::string& sUser, const std::string& sPassword) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_accounts[sUser] = sPassword;
}

void CMediatorStandin::AddComputer(const CStandinComputer& comp) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The key is "<comp>.<user>", for example "pc1.ann". `CompCoords` builds the same form from the
  // request's headers, so both must change together. Adding the same pair again replaces the
  // computer.
  m_computers[comp.sComp + "." + comp.sUser] = comp;
}

bool CMediatorStandin::FindPassword(const std::string& sUser, std::string& sPassword) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_accounts.find(sUser);
  if (it == m_accounts.end()) return false;
  sPassword = it->second;
  return true;
}

bool CMediatorStandin::FindComputer(const std::string& sKey, CStandinComputer& comp) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_computers.find(sKey);
  if (it == m_computers.end()) return false;
  comp = it->second;
  return true;
}

// Three outcomes: false on an error; true with `bAnswered` false when the user is logged in and
// the route must reply; `bAnswered` true when a login reply was sent here, after which the route
// must send nothing more.
bool CMediatorStandin::Login(CStandinRequest& r, bool& bAnswered) {
  r.session.m_bOfferDigest = true;
  r.session.m_bOfferBasic = false;
  bool bRespond = false;
  bAnswered = false;
  if (!r.session.ServerPrepAuthResp(r.txn, kRealm, &GetAccountAuth, this, bRespond, nullptr, r.sock,
                                    r.err, r.sErr))
    return false;
  if (!bRespond) return true;
  bAnswered = true;
  // Headers must be set before the stored response goes out, so the tag is added here for login
  // replies and by the route for its own.
  if (!m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_sMedTag));
  return r.txn.SendStoredResponse(r.sock, r.err, r.sErr);
}

bool CMediatorStandin::CompCoords(CStandinRequest& r) {
  bool bAnswered = false;
  if (!Login(r, bAnswered)) return false;
  if (bAnswered) return true;
  if (!m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_sMedTag));
  if (m_nFailStatus != 0) {
    const int nStatus = m_nFailStatus;
    // Cleared before replying, so the failure is given once. It stands after the login, so the
    // round that only sends a Digest challenge does not use it up.
    m_nFailStatus = 0;
    return r.Refuse(nStatus, m_sFailReason, m_nFailKind);
  }
  CStandinComputer c;
  if (!FindComputer(r.Header("to-comp") + "." + r.Header("to-user"), c))
    return r.Refuse(515, "computer is not registered", 9);
  QmArrangeConnectComputer rec;
  rec.m_sUserIdA = C(c.sUser);
  rec.m_sCompIdA = C(c.sComp);
  rec.m_sRequesterExtIpA = C(m_sRequesterExtIp);
  rec.m_sExtIpA = C(c.sExtIp);
  rec.m_nExtPort = c.nExtPort;
  rec.m_sIntlIpA = C(c.sIntlIp);
  rec.m_nIntlPort = c.nIntlPort;
  rec.m_sForwUserIdA = C(c.sForwUser);
  rec.m_sForwCompIdA = C(c.sForwComp);
  rec.m_sForwExtIpA = C(c.sForwExtIp);
  rec.m_nForwExtPort = c.nForwExtPort;
  rec.m_sForwLocalIpA = C(c.sForwLocalIp);
  rec.m_nForwLocalPort = c.nForwLocalPort;
  rec.m_bDirectOnly = c.bDirectOnly;
  rec.m_sSessionIdA = r.txn.GetInHeader("x-tav-session");
  if (!c.sTicket.empty()) {
    // The ticket is sealed for the asking user: the MD5 of "<user>:<mediator
    // name>:<password>" is the key.
    const std::string sUser = S(r.txn.m_sUserIdA);
    std::string sPassword;
    FindPassword(sUser, sPassword);
    // The same hex text that `GetAccountAuth` gives for Digest, here widened to UTF-16 as the
    // encryption password. The asking user can thus derive it from the login data, and another
    // account's password does not open the ticket.
    const CStr sKey = QzMd5HashAsHexStr(C(sUser + ":" + kRealm + ":" + sPassword));
    CStr sSealed, sErr;
    QzEncryptStringA(C(c.sTicket), GfUtf8ToUnicode(sKey), sSealed, sErr);
    rec.m_sTicketKeyA = C(c.sTicketKey);
    rec.m_sTicketA = sSealed;
  }
  return r.Reply(200, "OK", S(rec.ToTic()));
}

}  // namespace zemo::test
