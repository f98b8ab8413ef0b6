// tls-test-support.cpp: certificates by the `openssl` command line for the
// TLS tests.
#include "portable/net/tests/tls-test-support.h"

#include <unistd.h>

#include <cstdlib>

namespace zemo::test {

// Certificates are made by building `openssl` command lines and judging each by its exit status
// alone. The constructor makes the root "ca"; MakeLeaf makes a key and a request and leaves the
// signing to MakeLeafOf. The steps pass their results on as files in m_dir named after sName, so a
// root has to exist before a leaf is signed by it.
bool RunQuiet(const std::string& sCommand) {
  const std::string sLine = sCommand + " >/dev/null 2>&1";
  return std::system(sLine.c_str()) == 0;
}

namespace {

// The text must not hold a single quote, which would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The result is several shell words, so it must not go through Quote().
std::string KeyOption(bool bP256) {
  return bP256 ? "-newkey ec -pkeyopt ec_paramgen_curve:P-256" : "-newkey rsa:2048";
}

}  // namespace

CTlsCerts::CTlsCerts() { m_bOk = MakeRoot("ca", "Zemo Test Root"); }

bool CTlsCerts::MakeRoot(const std::string& sName, const std::string& sCN) {
  // -x509 gives a self-signed certificate without a request in between, and -nodes leaves the key
  // unencrypted, so no later command asks for a passphrase.
  return RunQuiet("openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj " + Quote("/CN=" + sCN) +
                  " -addext basicConstraints=critical,CA:TRUE" +
                  " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
                  Quote(Path(sName + ".key")) + " -out " + Quote(Path(sName + ".pem")));
}

bool CTlsCerts::MakeLeaf(const std::string& sName, const std::string& sCN, const std::string& sSan,
                         bool bP256, int nDays) {
  const std::string sKey = Path(sName + ".key"), sCsr = Path(sName + ".csr");
  if (!RunQuiet("openssl req " + KeyOption(bP256) + " -nodes -subj " + Quote("/CN=" + sCN) +
                " -keyout " + Quote(sKey) + " -out " + Quote(sCsr)))
    return false;
  return MakeLeafOf("ca", sName, sCN, sSan, nDays);
}

bool CTlsCerts::MakeLeafOf(const std::string& sRoot, const std::string& sName,
                           const std::string& sCN, const std::string& sSan, int nDays) {
  const std::string sKey = Path(sName + ".key"), sCsr = Path(sName + ".csr");
  // An existing request is used as it is, which is how the P-256 key chosen in MakeLeaf gets
  // through. A direct call without one makes an RSA key here. A second call with the same sName
  // keeps the first key and common name, and sCN is then not used.
  if (access(sCsr.c_str(), F_OK) != 0 &&
      !RunQuiet("openssl req -newkey rsa:2048 -nodes -subj " + Quote("/CN=" + sCN) + " -keyout " +
                Quote(sKey) + " -out " + Quote(sCsr)))
    return false;
  std::string sExt = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\n";
  // An empty list leaves the line out, as the extension needs at least one name.
  if (!sSan.empty()) sExt += "subjectAltName=" + sSan + "\n";
  m_dir.Write(sName + ".ext", sExt);
  return RunQuiet("openssl x509 -req -in " + Quote(sCsr) + " -CA " + Quote(Path(sRoot + ".pem")) +
                  " -CAkey " + Quote(Path(sRoot + ".key")) + " -CAcreateserial -days " +
                  std::to_string(nDays) + " -extfile " + Quote(Path(sName + ".ext")) + " -out " +
                  Quote(Path(sName + ".pem")));
}

}  // namespace zemo::test
