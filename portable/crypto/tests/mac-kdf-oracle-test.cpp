// mac-kdf-oracle-test.cpp: the MACs and PBKDF2 against the openssl
// command line tool's "mac" and "kdf" commands, over keys, messages and
// salts that no published vector covers (long keys, empty and binary
// messages, odd output lengths).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/crypto/tav-kdf.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

std::string Hex(const unsigned char* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The openssl tool's answer for `args`, with `sData` as the input file.
std::string OpenSsl(std::vector<std::string> args, const std::string& sData) {
  zemo::test::CTempDir dir;
  dir.Write("in.bin", sData);
  args.insert(args.begin(), "openssl");
  args.insert(args.end() - 1, {"-in", dir.File("in.bin")});
  if (!zemo::test::RunToEnd(args, dir.File("out.txt"))) return "<openssl failed>";
  return Lower(dir.Read("out.txt"));
}

TEST(CryptoMacOracle, HmacsAndCmacAgreeWithOpenssl) {
  std::string sLongKey(200, '\0'), sBinary;
  for (int i = 0; i < 200; ++i) sLongKey[static_cast<size_t>(i)] = static_cast<char>(i * 7 + 1);
  for (int i = 0; i < 1000; ++i) sBinary += static_cast<char>(i & 0xFF);
  const std::string keys[] = {"k", sLongKey};
  const std::string msgs[] = {"", "message", sBinary};
  using Fn = uint32_t (*)(const void*, uint32_t, const void*, uint32_t, unsigned char*);
  const struct {
    const char* pszDigest;
    Fn pfn;
  } hmacs[] = {{"MD5", TavMd5Hmac},
               {"SHA1", TavSha1Hmac},
               {"SHA256", TavSha256Hmac},
               {"SHA512", TavSha512Hmac}};
  for (const auto& key : keys) {
    for (const auto& msg : msgs) {
      for (const auto& h : hmacs) {
        SCOPED_TRACE(std::string(h.pszDigest) + " key " + std::to_string(key.size()) + " msg " +
                     std::to_string(msg.size()));
        unsigned char ab[64];
        const uint32_t n = h.pfn(key.data(), static_cast<uint32_t>(key.size()), msg.data(),
                                 static_cast<uint32_t>(msg.size()), ab);
        EXPECT_EQ(Hex(ab, n),
                  OpenSsl({"mac", "-digest", h.pszDigest, "-macopt",
                           "hexkey:" +
                               Hex(reinterpret_cast<const unsigned char*>(key.data()), key.size()),
                           "HMAC"},
                          msg));
      }
      unsigned char abCmac[16];
      const std::string sAesKey = key.size() >= 16 ? key.substr(0, 16) : std::string(16, 'k');
      ASSERT_EQ(16u, TavAes128Cmac(sAesKey.data(), 16, msg.data(),
                                   static_cast<uint32_t>(msg.size()), abCmac));
      EXPECT_EQ(
          Hex(abCmac, 16),
          OpenSsl(
              {"mac", "-cipher", "AES-128-CBC", "-macopt",
               "hexkey:" + Hex(reinterpret_cast<const unsigned char*>(sAesKey.data()), 16), "CMAC"},
              msg));
    }
  }
}

TEST(CryptoKdfOracle, Pbkdf2AgreesWithOpenssl) {
  const struct {
    const char* pszOurs;
    const char* pszTheirs;
    size_t nOut;
    int nIter;
  } cases[] = {
      {"sha1", "SHA1", 20, 1000},
      {"md5", "MD5", 33, 10},
      {"sha256", "SHA256", 0, 2048},
      {"Sha512", "SHA512", 100, 3},
  };
  TAV::CTavArray<unsigned char> salt;
  for (unsigned char b : {0x00, 0xFF, 0x10, 0x80, 0x7F}) salt.Add(b);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszOurs);
    TAV::CTavArray<unsigned char> out;
    out.SetCount(c.nOut);
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(TavPBKDF2("pass phrase", 11, c.pszOurs, salt, c.nIter, out, err, sErr)) << sErr;
    const size_t nLen = c.nOut == 0 ? 64 : c.nOut;
    zemo::test::CTempDir dir;
    ASSERT_TRUE(
        zemo::test::RunToEnd({"openssl", "kdf", "-keylen", std::to_string(nLen), "-kdfopt",
                              std::string("digest:") + c.pszTheirs, "-kdfopt", "pass:pass phrase",
                              "-kdfopt", "hexsalt:" + Hex(salt.GetData(), salt.GetCount()),
                              "-kdfopt", "iter:" + std::to_string(c.nIter), "PBKDF2"},
                             dir.File("out.txt")));
    std::string sTheirs;
    for (char ch : Lower(dir.Read("out.txt"))) {
      if (ch != ':') sTheirs += ch;
    }
    EXPECT_EQ(Hex(out.GetData(), out.GetCount()), sTheirs);
  }
}

}  // namespace
