// data-blob-oracle-test.cpp: the data encryption blob against the openssl
// command line: `openssl kdf` derives key and IV from the same password,
// salt and iteration count, `openssl enc` decrypts our cipher text (and,
// for version 1, makes a cipher text our reader must read). AES-256-GCM
// cannot go through `openssl enc`, so version 2's cipher text is decrypted
// as the CTR stream GCM uses: counter block IV || 00000002 onwards.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <string>
#include <vector>

#include "portable/crypto/tav-data-blob.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;
using zemo::test::RunToEnd;

std::string Str(const CStr& s) { return std::string(s, static_cast<size_t>(s.GetLength())); }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

// Bytes from hex digits, anything else (":", line ends) skipped.
std::string FromHex(const std::string& text) {
  std::string digits, bytes;
  for (char c : text)
    if (isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string Data(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 151 + 3) ^ (i >> 2));
  return s;
}

class DataBlobOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::HaveProgram("/usr/bin/openssl")) GTEST_SKIP() << "openssl is not installed";
  }

  // `openssl kdf` PBKDF2 of nOut bytes.
  std::string Pbkdf2(const char* pszDigest, const std::string& pw, const std::string& salt,
                     int nIter, int nOut) {
    const std::string sOut = m_dir.File("kdf.txt");
    EXPECT_TRUE(
        RunToEnd({"openssl", "kdf", "-keylen", std::to_string(nOut), "-kdfopt",
                  std::string("digest:") + pszDigest, "-kdfopt", "pass:" + pw, "-kdfopt",
                  "hexsalt:" + Hex(salt), "-kdfopt", "iter:" + std::to_string(nIter), "PBKDF2"},
                 sOut));
    return FromHex(m_dir.Read("kdf.txt"));
  }

  // `openssl enc` over `in` with the given arguments; its output bytes.
  std::string Enc(const std::string& in, std::vector<std::string> args) {
    m_dir.Write("enc.in", in);
    args.insert(args.begin(), "openssl");
    args.insert(args.begin() + 1, "enc");
    for (const char* p : {"-in", "enc.in", "-out", "enc.out"})
      args.push_back(p[0] == '-' ? std::string(p) : m_dir.File(p));
    EXPECT_TRUE(RunToEnd(args)) << "openssl enc failed";
    return m_dir.Read("enc.out");
  }

  CTempDir m_dir;
};

TEST_F(DataBlobOracle, Version1CipherTextDecryptsWithOpenssl) {
  const std::string pw = "zemo pass 1";
  const std::string data = Data(100);
  const struct {
    const char* label;
    bool bPBKDF2;
    int nIterations;
  } cases[] = {{"bytes-to-key, 1 iteration", false, 1}, {"PBKDF2-SHA1, 10 iterations", true, 10}};
  for (const auto& c : cases) {
    CStr sBlob;
    TavEncryptData(data.data(), data.size(), pw.c_str(), true, c.bPBKDF2, c.nIterations, 64, sBlob);
    const std::string blob = Str(sBlob);
    ASSERT_GT(blob.size(), 18u) << c.label;
    const std::string salt = blob.substr(6, 8);
    const std::string cipher = blob.substr(14, blob.size() - 18);
    std::string plain;
    if (c.bPBKDF2) {
      const std::string keyIV = Pbkdf2("SHA1", pw, salt, c.nIterations, 48);
      ASSERT_EQ(keyIV.size(), 48u) << c.label;
      plain = Enc(cipher, {"-d", "-aes-256-cbc", "-K", Hex(keyIV.substr(0, 32)), "-iv",
                           Hex(keyIV.substr(32, 16))});
    } else {
      // openssl's own salted form: "Salted__", the salt, the cipher text,
      // under EVP_BytesToKey with SHA-1 and one iteration.
      plain = Enc("Salted__" + salt + cipher,
                  {"-d", "-aes-256-cbc", "-md", "sha1", "-pass", "pass:" + pw});
    }
    ASSERT_EQ(plain.size(), 12 + data.size()) << c.label;
    EXPECT_EQ(plain.substr(12), data) << c.label;
    EXPECT_EQ(plain.substr(8, 4), std::string("\x64\x00\x00\x00", 4)) << c.label << ": length";
    m_dir.Write("data.bin", data);
    ASSERT_TRUE(RunToEnd({"openssl", "dgst", "-sha1", "-binary", m_dir.File("data.bin")},
                         m_dir.File("sha1.bin")));
    EXPECT_EQ(plain.substr(0, 8), m_dir.Read("sha1.bin").substr(0, 8)) << c.label << ": digest";
  }
}

TEST_F(DataBlobOracle, Version1MadeByOpensslReads) {
  // The plain block (digest prefix, length, data) encrypted by openssl with
  // its salted bytes-to-key form; we add our header and check around it.
  const std::string data = "written by another implementation";
  const std::string salt = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  m_dir.Write("data.bin", data);
  ASSERT_TRUE(RunToEnd({"openssl", "dgst", "-sha1", "-binary", m_dir.File("data.bin")},
                       m_dir.File("sha1.bin")));
  std::string block = m_dir.Read("sha1.bin").substr(0, 8);
  block += std::string(1, static_cast<char>(data.size())) + std::string(3, '\0') + data;
  const std::string out =
      Enc(block, {"-aes-256-cbc", "-md", "sha1", "-S", Hex(salt), "-pass", "pass:old secret"});
  // With -S, openssl 3 writes the cipher text alone; older ones put their
  // "Salted__" header and the salt in front.
  const std::string cipher = out.rfind("Salted__", 0) == 0 ? out.substr(16) : out;
  ASSERT_EQ(cipher.size() % 16, 0u);
  std::string blob = std::string("\x01\x00\x01\x00\x10\x00", 6) + salt + cipher;
  blob += std::string(4, '\0');
  // The check, zlib's CRC-32 of the bytes before it, little-endian.
  const uLong nCrc =
      crc32(0L, reinterpret_cast<const Bytef*>(blob.data()), static_cast<uInt>(blob.size() - 4));
  for (int i = 0; i < 4; i++) blob[blob.size() - 4 + i] = static_cast<char>(nCrc >> (8 * i));
  CStr sPlain, sErr;
  bool bWrong = false;
  TavTermErr err = TavTErr_None;
  ASSERT_TRUE(
      TavDecryptData(blob.data(), blob.size(), "old secret", false, bWrong, sPlain, err, sErr))
      << static_cast<const char*>(sErr);
  EXPECT_EQ(Str(sPlain), data);
}

TEST_F(DataBlobOracle, Version2KeyAndCipherStreamAgreeWithOpenssl) {
  const std::string pw = "zemo pass 2";
  const std::string salt = "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0";
  const std::string data = Data(77);
  CStr sBlob;
  TavEncryptDataV2(data.data(), data.size(), pw.c_str(), CStr(salt.data(), 10), 1000, sBlob);
  const std::string blob = Str(sBlob);
  // 2 version, E8 07 for 1000, 0A for 10, salt, cipher text, 16 tag, 4 check
  ASSERT_EQ(blob.size(), 2 + 2 + 1 + 10 + data.size() + 16 + 4);
  const std::string cipher = blob.substr(15, data.size());
  const std::string keyIV = Pbkdf2("SHA512", pw, salt, 1000, 44);
  ASSERT_EQ(keyIV.size(), 44u);
  const std::string plain = Enc(cipher, {"-d", "-aes-256-ctr", "-K", Hex(keyIV.substr(0, 32)),
                                         "-iv", Hex(keyIV.substr(32, 12)) + "00000002"});
  EXPECT_EQ(plain, data);
}

}  // namespace
