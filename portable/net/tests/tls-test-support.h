// tls-test-support.h: what the TLS tests share: certificates made with the
// `openssl` command line in a temporary folder; the free loopback port and
// the `openssl s_server` / `s_client` child process come from
// testsupport/peer-process.h.
#pragma once

#include <string>
#include <vector>

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

// Runs a command line through /bin/sh with its output discarded; true when
// it exits with 0.
bool RunQuiet(const std::string& sCommand);

// Certificates in a temporary folder: a test root CA ("ca.pem"/"ca.key")
// and leaf certificates it signs.
class CTlsCerts {
 public:
  CTlsCerts();
  const CTempDir& Dir() const { return m_dir; }
  std::string Path(const std::string& sName) const { return m_dir.File(sName); }
  // "<name>.pem" and "<name>.key": a leaf with common name `sCN`, the
  // subject alternative names `sSan` ("DNS:a,IP:127.0.0.1"; empty: none),
  // an RSA key or (`bP256`) a P-256 key, valid for `nDays` (-1: expired).
  // False when the command line fails.
  bool MakeLeaf(const std::string& sName, const std::string& sCN, const std::string& sSan,
                bool bP256 = false, int nDays = 2);
  // A self-signed root "<name>.pem"/"<name>.key" that is not "ca".
  bool MakeRoot(const std::string& sName, const std::string& sCN);
  // A leaf signed by the root `sRoot` (made by MakeRoot).
  bool MakeLeafOf(const std::string& sRoot, const std::string& sName, const std::string& sCN,
                  const std::string& sSan, int nDays = 2);
  bool Ok() const { return m_bOk; }

 private:
  CTempDir m_dir;
  bool m_bOk = false;
};

}  // namespace zemo::test
