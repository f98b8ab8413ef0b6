// mediator-standin-certs.h: the certificate service of the mediator
// stand-in: a test certification authority that issues server
// certificates for the public keys that "/certs" ("NEWCERT") receives, as
// the mediator does for the computers of an account.
//
// The authority's key and certificate are made by `Make` (RSA 2048, valid
// ten days from a day ago, CN "Zemo Test CA"), and its certificate is
// written to `CaFile()` for `openssl verify -CAfile` and for the programs
// under test to trust. A certificate it issues is for the DNS name
// "<computer>.<user><suffix>" (the suffix ".zemo" by default), valid from
// an hour ago for `m_nDays` days; the reply body is the certificate
// followed by the authority's certificate (the chain), PEM.
//
// Faults a test sets up (`m_eMode`): a certificate for another key than
// the one sent, one that expired yesterday, a reply without a certificate,
// or a refusal (status 500 with "reason" and "x-tav-err").
//
//   CStandinCertIssuer issuer;
//   ASSERT_TRUE(issuer.Make());
//   accountRoutes.m_issueCert = issuer.Issuer();
//
// Thread-safety: `Make` and the settings before requests; issuing runs on
// the server's connection threads and takes the issuer's lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zemo::test {

// What "/certs" calls with the logged-in user, "subject-computer-name" and
// the request body (the public key). True with the reply body, or false
// with a status and a reason for the refusal.
using CStandinCertIssueFunc = std::function<bool(const std::string& sUser, const std::string& sComp,
                                                 const std::string& sPublicKey, std::string& sBody,
                                                 int& nStatus, std::string& sReason)>;

class CStandinCertIssuer {
 public:
  enum class Mode { kGood, kOtherKey, kExpired, kNoCertificate, kRefuse };

  CStandinCertIssuer();
  ~CStandinCertIssuer();
  CStandinCertIssuer(const CStandinCertIssuer&) = delete;
  CStandinCertIssuer& operator=(const CStandinCertIssuer&) = delete;

  // Makes the authority and writes its certificate in a temporary folder
  // of its own (removed with the issuer).
  bool Make();
  const std::string& CaFile() const { return m_sCaFile; }
  const std::string& CaPem() const { return m_sCaPem; }
  // Adds the authority to the roots of the shared TLS client context (the
  // trust store of this process's certificate checks).
  bool TrustForClients() const;
  // The function to hand to the account routes; valid while the issuer
  // lives.
  CStandinCertIssueFunc Issuer();
  // Certificates issued (or faked) so far.
  int Count() const { return m_nIssued.load(); }

  std::atomic<Mode> m_eMode{Mode::kGood};
  std::string m_sSuffix = ".zemo";
  int m_nDays = 90;

 private:
  struct CAuthority;
  bool Issue(const std::string& sUser, const std::string& sComp, const std::string& sPublicKey,
             std::string& sBody, int& nStatus, std::string& sReason);

  std::unique_ptr<CAuthority> m_pCa;
  std::mutex m_lock;
  std::string m_sDir, m_sCaFile, m_sCaPem;
  std::atomic<int> m_nIssued{0};
};

}  // namespace zemo::test
