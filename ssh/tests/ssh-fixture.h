// ssh-fixture.h: the sshd of the ssh/ tests and connection helpers.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ssh/ssh-transport.h"
#include "testsupport/sshd-peer.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using SshStr = TAV::CStringT<char>;

inline std::string SS(const SshStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

inline std::string ReadWhole(const std::string& sPath) {
  std::ifstream in(sPath);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SHA-256 of a byte stream.
class CSha256 {
 public:
  CSha256() : m_p(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_p, EVP_sha256(), nullptr); }
  ~CSha256() { EVP_MD_CTX_free(m_p); }
  void Add(const void* p, size_t n) { EVP_DigestUpdate(m_p, p, n); }
  std::string Hex() {
    unsigned char a[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(m_p, a, &n);
    std::string s;
    for (unsigned int i = 0; i < n; i++) {
      s += "0123456789abcdef"[a[i] >> 4];
      s += "0123456789abcdef"[a[i] & 15];
    }
    return s;
  }

 private:
  EVP_MD_CTX* m_p;
};

// One sshd for a whole suite (its keys take a moment to make).
class SshSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_sProblem = CSshdPeer::Unavailable();
    if (!s_sProblem.empty()) return;
    s_pDir = new CTempDir;
    s_pPeer = new CSshdPeer(s_pDir->Path());
    if (!s_pPeer->Start(s_sProblem)) {
      delete s_pPeer;
      s_pPeer = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete s_pPeer;
    s_pPeer = nullptr;
    delete s_pDir;
    s_pDir = nullptr;
  }
  void SetUp() override {
    if (s_pPeer == nullptr) GTEST_SKIP() << "no test sshd: " << s_sProblem;
  }

  // Options that accept the server's key on first sight into a file of
  // this test's own.
  TavSSHConnectionOptions Options() {
    TavSSHConnectionOptions o;
    o.m_sUser = "root";
    o.m_sKnownHostsFile = m_dir.File("known_hosts").c_str();
    o.m_pfnNewHostKey = [](const SshStr&, int, const SshStr&, const SshStr&) { return true; };
    o.m_nTimeoutMs = 30000;
    return o;
  }
  static SshStr KeyData(const std::string& sKind) {
    return ReadWhole(s_pPeer->UserKey(sKind)).c_str();
  }

  static inline CTempDir* s_pDir = nullptr;
  static inline CSshdPeer* s_pPeer = nullptr;
  static inline std::string s_sProblem;
  CTempDir m_dir;
  TavTermErr m_err;
  SshStr m_sErr;
};

}  // namespace zemo::test
