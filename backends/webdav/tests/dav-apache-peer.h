// dav-apache-peer.h: the WebDAV server of the WebDAV file system's tests
// and benchmarks, an Apache (testsupport's CApachePeer) serving
// "<folder>/www" with Dav On: "/digest" behind Digest and "/basic" behind
// Basic authentication of one user, on the peer's own port and, through a
// self-signed certificate, on a TLS port of its own.
//
//   std::string sWhy;
//   if (!zemo::test::MakeDavPeerFiles(sFolder, "alice", "zemo-dav", "pw", sWhy)) ...
//   apache.Start(zemo::test::DavPeerConfig(sFolder, "zemo-dav", nTlsPort, ""));
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "portable/crypto/tav-digest.h"
#include "testsupport/peer-process.h"

namespace zemo::test {

// Makes "www", "www/digest" and "www/basic" in `sFolder` (which exists),
// the user's password files "digest.pw" and "basic.pw" and the TLS key
// and certificate "key.pem", "cert.pem". False with the reason in `sWhy`.
inline bool MakeDavPeerFiles(const std::string& sFolder, const char* pszUser, const char* pszRealm,
                             const char* pszPassword, std::string& sWhy) {
  for (const char* pszSub : {"/www", "/www/digest", "/www/basic"})
    if (mkdir((sFolder + pszSub).c_str(), 0755) != 0) {
      sWhy = "cannot make " + sFolder + pszSub;
      return false;
    }
  const TAV::CStringT<char> sHa1 = QzMd5HashAsHexStr(
      TAV::CStringT<char>((std::string(pszUser) + ":" + pszRealm + ":" + pszPassword).c_str()));
  std::ofstream(sFolder + "/digest.pw")
      << pszUser << ":" << pszRealm << ":" << sHa1.GetRawString() << "\n";
  if (!RunToEnd({"htpasswd", "-bc", sFolder + "/basic.pw", pszUser, pszPassword})) {
    sWhy = "htpasswd failed";
    return false;
  }
  if (!RunToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-keyout", sFolder + "/key.pem", "-out",
                 sFolder + "/cert.pem"})) {
    sWhy = "openssl could not make the certificate";
    return false;
  }
  return true;
}

// The configuration lines of that server for CApachePeer::Start, with
// `sExtra` (more locations, redirects) before the TLS virtual host.
inline std::string DavPeerConfig(const std::string& p, const char* pszRealm, int nTlsPort,
                                 const std::string& sExtra) {
  return "Listen 127.0.0.1:" + std::to_string(nTlsPort) + "\nDocumentRoot " + p + "/www\n" +
         "<Directory " + p + "/www>\n  Dav On\n  Require all granted\n</Directory>\n" +
         "<Location /digest>\n  AuthType Digest\n  AuthName \"" + pszRealm +
         "\"\n  AuthDigestProvider file\n  AuthUserFile " + p +
         "/digest.pw\n  Require valid-user\n</Location>\n" +
         "<Location /basic>\n  AuthType Basic\n  AuthName \"" + pszRealm +
         "\"\n  AuthBasicProvider file\n  AuthUserFile " + p +
         "/basic.pw\n  Require valid-user\n</Location>\n" + sExtra + "<VirtualHost 127.0.0.1:" +
         std::to_string(nTlsPort) + ">\n  SSLEngine on\n  SSLCertificateFile " + p +
         "/cert.pem\n  SSLCertificateKeyFile " + p + "/key.pem\n</VirtualHost>\n";
}

}  // namespace zemo::test
