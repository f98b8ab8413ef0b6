// krb5-kdc-peer.h: an MIT Kerberos KDC as the peer of the Kerberos tests:
// a realm of its own ("ZEMO.TEST") with its database, stash, keytab,
// credentials cache and log under the test's temporary folder, the KDC
// (`krb5kdc -n`, in the foreground) on a free loopback port, TCP and UDP.
// Never the machine's /etc/krb5.conf: the object points KRB5_CONFIG,
// KRB5_KDC_PROFILE, KRB5CCNAME, KRB5_KTNAME and KRB5RCACHEDIR of this
// process (and so of the Kerberos tools it runs) into the folder and puts
// them back when it goes.
//
//   zemo::test::CKrb5KdcPeer kdc(tmp.Path());
//   if (!kdc.Start(sWhy)) GTEST_SKIP() << sWhy;
//   ASSERT_TRUE(kdc.Kinit(kdc.Password(), sOut)) << sOut;   // alice's TGT
//   ... GSS-API initiator for "cifs@localhost", acceptor from kdc.Keytab()
//
// Principals: the user "alice" (password `Password()`) and the service
// "cifs/localhost", whose key is in the keytab. Not thread-safe; one KDC
// per process at a time (the environment is the process's).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/peer-process.h"

namespace zemo::test {

class CKrb5KdcPeer {
 public:
  static constexpr const char kKdc[] = "/usr/sbin/krb5kdc";
  static constexpr const char kKdbUtil[] = "/usr/sbin/kdb5_util";
  static constexpr const char kKadminLocal[] = "/usr/sbin/kadmin.local";
  static constexpr const char kKinit[] = "/usr/bin/kinit";
  static constexpr const char kRealm[] = "ZEMO.TEST";

  // `sFolder` must exist and outlive the object.
  explicit CKrb5KdcPeer(std::string sFolder) : m_sFolder(std::move(sFolder)) {}
  ~CKrb5KdcPeer() {
    m_kdc.Stop();
    for (auto& e : m_savedEnv) {
      if (e.bSet)
        setenv(e.sName.c_str(), e.sValue.c_str(), 1);
      else
        unsetenv(e.sName.c_str());
    }
  }

  // Writes the configuration, creates the realm, its two principals and
  // the keytab, and starts the KDC; true once it accepts TCP connections.
  bool Start(std::string& sWhy) {
    for (const char* psz : {kKdc, kKdbUtil, kKadminLocal, kKinit}) {
      if (!HaveProgram(psz)) {
        sWhy = std::string(psz) +
               " not installed (Debian packages krb5-kdc, krb5-admin-server, krb5-user)";
        return false;
      }
    }
    mkdir((m_sFolder + "/rcache").c_str(), 0700);
    if (!WriteConfig()) {
      sWhy = "no free loopback port";
      return false;
    }
    SetEnv("KRB5_CONFIG", m_sFolder + "/krb5.conf");
    SetEnv("KRB5_KDC_PROFILE", m_sFolder + "/kdc.conf");
    SetEnv("KRB5CCNAME", "FILE:" + CcachePath());
    SetEnv("KRB5_KTNAME", "FILE:" + Keytab());
    SetEnv("KRB5RCACHEDIR", m_sFolder + "/rcache");
    std::string sOut;
    if (!Run(std::string(kKdbUtil) + " create -s -r " + kRealm + " -P Master-Pw-1", sOut)) {
      sWhy = "kdb5_util create failed: " + sOut;
      return false;
    }
    if (!Kadmin("addprinc -pw " + m_sPassword + " alice", sOut) ||
        !Kadmin("addprinc -randkey cifs/localhost", sOut) ||
        !Kadmin("ktadd -k " + Keytab() + " cifs/localhost", sOut)) {
      sWhy = "kadmin.local failed: " + sOut;
      return false;
    }
    // The port was free for TCP a moment ago; the KDC also needs it for
    // UDP, so another port is tried when it cannot have both.
    for (int nTry = 0;; nTry++) {
      int nPort = m_nPort;
      if (m_kdc.Start({kKdc, "-n", "-P", m_sFolder + "/kdc.pid"}, nPort)) return true;
      if (nTry == 2 || !WriteConfig()) break;
    }
    sWhy = "krb5kdc did not start";
    return false;
  }

  // kinit for alice with `sPassword` (fed on standard input); the tool's
  // output in `sOut`. True when it got a ticket.
  bool Kinit(const std::string& sPassword, std::string& sOut) {
    std::string sPw = m_sFolder + "/kinit-input";
    {
      std::ofstream f(sPw);
      f << sPassword << "\n";
    }
    chmod(sPw.c_str(), 0600);
    bool bOk = Run(std::string(kKinit) + " alice@" + kRealm + " < " + sPw, sOut);
    unlink(sPw.c_str());
    return bOk;
  }

  // Runs one kadmin.local query against the realm's database.
  bool Kadmin(const std::string& sQuery, std::string& sOut) {
    return Run(std::string(kKadminLocal) + " -r " + kRealm + " -q '" + sQuery + "'", sOut);
  }

  // Makes the credentials cache say that the KDC's clock runs `nSeconds`
  // ahead of this machine's: the Kerberos library then stamps its requests
  // with that time, as on a client whose clock is off by as much.
  bool SetClockOffset(int32_t nSeconds) {
    std::ifstream in(CcachePath(), std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    in.close();
    if (b.size() < 4 || b[0] != 5 || b[1] != 4) return false;
    size_t nHeader = (size_t(b[2]) << 8) | b[3];
    std::vector<unsigned char> tag = {0, 1, 0, 8};
    for (int i = 3; i >= 0; --i)
      tag.push_back(static_cast<unsigned char>(uint32_t(nSeconds) >> (8 * i)));
    for (int i = 0; i < 4; ++i) tag.push_back(0);
    std::vector<unsigned char> out = {5, 4, 0, 12};
    out.insert(out.end(), tag.begin(), tag.end());
    if (b.size() < 4 + nHeader) return false;
    out.insert(out.end(), b.begin() + 4 + static_cast<long>(nHeader), b.end());
    std::ofstream f(CcachePath(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return f.good();
  }

  const std::string& Password() const { return m_sPassword; }
  std::string Principal() const { return std::string("alice@") + kRealm; }
  std::string Keytab() const { return m_sFolder + "/keytab"; }
  std::string CcachePath() const { return m_sFolder + "/ccache"; }
  std::string Log() const {
    std::ifstream f(m_sFolder + "/kdc.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

 private:
  struct SavedEnv {
    std::string sName, sValue;
    bool bSet;
  };
  void SetEnv(const char* pszName, const std::string& sValue) {
    const char* pszOld = getenv(pszName);
    m_savedEnv.push_back({pszName, pszOld ? pszOld : "", pszOld != nullptr});
    setenv(pszName, sValue.c_str(), 1);
  }
  // Chooses a port and writes krb5.conf and kdc.conf for it.
  bool WriteConfig() {
    m_nPort = FreeLoopbackPort();
    if (m_nPort <= 0) return false;
    {
      std::ofstream f(m_sFolder + "/krb5.conf");
      f << "[libdefaults]\n  default_realm = " << kRealm << "\n"
        << "  dns_lookup_realm = false\n  dns_lookup_kdc = false\n"
        << "  rdns = false\n  dns_canonicalize_hostname = false\n"
        << "  udp_preference_limit = 1\n"
        << "[realms]\n  " << kRealm << " = {\n    kdc = 127.0.0.1:" << m_nPort << "\n  }\n";
    }
    {
      std::ofstream f(m_sFolder + "/kdc.conf");
      f << "[kdcdefaults]\n  kdc_listen = 127.0.0.1:" << m_nPort
        << "\n  kdc_tcp_listen = 127.0.0.1:" << m_nPort << "\n"
        << "[realms]\n  " << kRealm << " = {\n"
        << "    database_name = " << m_sFolder << "/principal\n"
        << "    key_stash_file = " << m_sFolder << "/stash\n"
        << "    acl_file = " << m_sFolder << "/kadm5.acl\n  }\n"
        << "[logging]\n  kdc = FILE:" << m_sFolder << "/kdc.log\n";
    }
    return true;
  }
  // Runs a shell command line with the environment above; its output in
  // `sOut`.
  bool Run(const std::string& sCmd, std::string& sOut) {
    std::string sOutFile = m_sFolder + "/cmd-output";
    int rc = std::system((sCmd + " > " + sOutFile + " 2>&1").c_str());
    std::ifstream f(sOutFile);
    std::stringstream ss;
    ss << f.rdbuf();
    sOut = ss.str();
    return rc == 0;
  }

  std::string m_sFolder;
  std::string m_sPassword = "Alice-Pw-1";
  int m_nPort = -1;
  std::vector<SavedEnv> m_savedEnv;
  CPeerProcess m_kdc;
};

}  // namespace zemo::test
