// crypt-aes-test.cpp: the deterministic AES string encryption and its
// 8-bit check.
//
// The sealed texts below were made without this code: a Python script
// computed the check and the salt, derived key and IV (EVP_BytesToKey with
// SHA-1 and 1024 rounds, written out over hashlib) and encrypted with
// `openssl enc -aes-256-cbc -K <key> -iv <iv>`, then appended the check.
#include "portable/crypto/tav-crypt-aes.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Turns digit pairs into bytes, so "85ba" gives 0x85 and 0xBA; an odd last digit is dropped.
// Appending byte by byte avoids a C string, as sealed data may hold zeros: the sealed empty text
// ends in 00.
CStr FromHex(const std::string& sHex) {
  CStr s;
  for (size_t i = 0; i + 1 < sHex.size(); i += 2) {
    s.AppendChar(static_cast<char>(std::stoi(sHex.substr(i, 2), nullptr, 16)));
  }
  return s;
}

// TavCrc8StrA updates the value it is given, so a fresh check has to start from 0.
unsigned char Check(const char* psz) {
  unsigned char c = 0;
  TavCrc8StrA(psz, c);
  return c;
}

TEST(CryptAesTest, EightBitCheck) {
  EXPECT_EQ(Check("abc"), 0x6C);
  EXPECT_EQ(Check("123456789"), 0xC0);
  EXPECT_EQ(Check(""), 0);
  unsigned char c = 0;
  TavCrc8StrA("ab", c);
  TavCrc8StrA("c", c);
  EXPECT_EQ(c, 0x6C) << "a check continues over pieces";
}

TEST(CryptAesTest, MatchesTheIndependentlyMadeForm) {
  struct Case {
    const char* pszLabel;
    std::string sPlain;
    std::string sSealedHex;
  };
  // Each sealed text is the padded ciphertext and one check byte, with no salt stored. "abc" takes
  // 16 + 1 = 17 bytes and ends in 6c, its check from the test above; the 28 characters of the last
  // case take 32 + 1 = 33.
  const Case cases[] = {
      {"abc", "abc", "85eacf600aa28b3ef71c00c49a25ac4a8a"},
      {"empty", "", "1720d3ab89b9bcfc3e5b5680bd53e6ef00"},
      {"two blocks", "the shared secret 0123456789",
       "ae35407b9e85f573053feb0b9294099e8e76ee2d234f337a7437c0c235a97a60c9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err = TavTErr_None;
    CStr sSealed, sOpen, sErr;
    const CStr sPlain(c.sPlain.data(), static_cast<int>(c.sPlain.size()));
    ASSERT_TRUE(TavEncryptAesRepeatable(sPlain, "pw", sSealed, err, sErr)) << sErr.GetRawString();
    EXPECT_TRUE(sSealed == FromHex(c.sSealedHex));
    // Opens the independently made text, not sSealed, so an error made the same way in both
    // directions cannot cancel out.
    ASSERT_TRUE(TavDecryptAesRepeatable(FromHex(c.sSealedHex), "pw", sOpen, err, sErr))
        << sErr.GetRawString();
    EXPECT_TRUE(sOpen == sPlain);
  }
}

TEST(CryptAesTest, RefusesWhatItCannotOpen) {
  struct Case {
    const char* pszLabel;
    CStr sSealed;
    const char* pszPassword;
    const char* pszText;
  };
  CStr sChanged = FromHex("85eacf600aa28b3ef71c00c49a25ac4a8a");
  // Flips one bit of the fourth byte, 0x83 to 0xC3. That garbles the whole block on decryption,
  // because AES works on 16 bytes at a time.
  sChanged.SetAt(3, static_cast<char>(sChanged[3] ^ 0x40));
  // Nine bytes cannot hold even one block and its check. The inputs of the other two cases are
  // fixed, so their outcome is the same on every run, and both give the same message.
  const Case cases[] = {
      {"nine bytes", FromHex("010203040506070809"), "pw",
       "TavDecryptAes: string to decrypt too short, likely caused by wrong encryption password or "
       "options"},
      {"wrong password", FromHex("85eacf600aa28b3ef71c00c49a25ac4a8a"), "px",
       "TavDecryptAes: bad decryption password or options"},
      {"changed byte", sChanged, "pw", "TavDecryptAes: bad decryption password or options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err = TavTErr_None;
    CStr sOpen, sErr;
    EXPECT_FALSE(TavDecryptAesRepeatable(c.sSealed, c.pszPassword, sOpen, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_STREQ(sErr.GetRawString(), c.pszText);
  }
}

}  // namespace

namespace {

std::string Std(const CStr& s) { return std::string(s, s.GetLength()); }

// The loop variable is unsigned, or bytes from 0x80 up would give negative indexes into the
// digits.
std::string HexOf(const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string sOut;
  for (unsigned char b : s) {
    sOut += kHex[b >> 4];
    sOut += kHex[b & 15];
  }
  return sOut;
}

TEST(CryptAesRandom32, SizesAndRoundTrips) {
  // The lengths lie on both sides of 32, where the filler stops. The last text is built with its
  // length of 10, or it would end at the zero byte.
  const std::string texts[] = {"",
                               "abc",
                               std::string(31, 'x'),
                               std::string(32, 'y'),
                               std::string(40, 'z'),
                               std::string("nul\0inside", 10)};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.size());
    TavTermErr err;
    CStr sA, sB, sOpen, sErr;
    const CStr sPlain(t.data(), static_cast<int>(t.size()));
    ASSERT_TRUE(TavEncryptAesRandom32(sPlain, "pw", sA, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(TavEncryptAesRandom32(sPlain, "pw", sB, err, sErr));
    // Each call takes a new salt, so the same text and password give different results.
    EXPECT_FALSE(sA == sB);
    // 8 salt bytes, at least 33 bytes encrypted (padded), 1 check byte.
    const size_t nInner = t.size() < 32 ? 33 : t.size() + 1;
    // Padding adds at least one byte, hence the + 1 inside the brackets. An inner length of 33
    // gives 8 + 16 * 3 + 1 = 57, and 41, for the text of 40, gives 57 as well.
    EXPECT_EQ(static_cast<size_t>(sA.GetLength()), 8 + 16 * (nInner / 16 + 1) + 1);
    ASSERT_TRUE(TavDecryptAesRandom32(sA, "pw", sOpen, err, sErr)) << sErr.GetRawString();
    EXPECT_EQ(Std(sOpen), t);
  }
  TavTermErr err;
  CStr sOut, sErr;
  ASSERT_TRUE(TavEncryptAesRandom32("", "pw", sOut, err, sErr));
  EXPECT_EQ(sOut.GetLength(), 57);
}

TEST(CryptAesRandom32, RefusesWhatItCannotOpen) {
  TavTermErr err;
  CStr sSealed, sOut, sErr;
  EXPECT_FALSE(TavDecryptAesRandom32(CStr(std::string(17, 'a').c_str()), "pw", sOut, err, sErr));
  // For input that is too short the message repeats the input itself.
  EXPECT_EQ(Std(sErr),
            "TavDecryptAesRandom32: string to decrypt too short: " + std::string(17, 'a'));
  EXPECT_EQ(err, TavTErr_Failure);
  ASSERT_TRUE(TavEncryptAesRandom32("secret name", "pw", sSealed, err, sErr));
  // Wrong passwords: refused unless a garbled result passes the 8-bit check
  // and holds a filler count within its bytes; never out of bounds.
  int nRefused = 0;
  for (int i = 0; i < 64; ++i) {
    CStr sPw;
    sPw.Format("wrong %d", i);
    if (!TavDecryptAesRandom32(sSealed, sPw, sOut, err, sErr)) {
      ++nRefused;
      // The message is the same whichever check refused the password.
      EXPECT_EQ(Std(sErr), "bad decryption password");
    }
  }
  // A garbled result passes an 8-bit check about once in 256 times, so 64 passwords give some 0.25
  // false passes on average. Allowing four keeps the test steady despite the random salt.
  EXPECT_GE(nRefused, 60);
}

// The form read independently: Python derives key and IV as EVP_BytesToKey
// does (SHA-1, 1024 rounds, the stored salt) and openssl enc decrypts the
// body, which must be the filler block and the text.
TEST(CryptAesRandom32, OpenedByOpensslWithTheDerivedKey) {
  TavTermErr err;
  CStr sSealed, sErr;
  ASSERT_TRUE(TavEncryptAesRandom32("name.txt", "pass word", sSealed, err, sErr));
  const std::string s = Std(sSealed);
  zemo::test::CTempDir dir;
  // Leaves out the 8 salt bytes in front and the check byte at the end, so 57 sealed bytes give a
  // body of 48.
  dir.Write("body.bin", s.substr(8, s.size() - 9));
  // Each round of the outer loop yields 20 bytes and feeds on the round before. Three rounds give
  // 60, of which the first 32 are the key and the next 16 the IV.
  const std::string sScript =
      "import hashlib,sys\n"
      "pw=b'pass word'; salt=bytes.fromhex(sys.argv[1]); d=b''; out=b''\n"
      "while len(out)<48:\n"
      "  h=d+pw+salt\n"
      "  for i in range(1024): h=hashlib.sha1(h).digest()\n"
      "  d=h; out+=d\n"
      "print(out[:32].hex()+' '+out[32:48].hex())\n";
  ASSERT_TRUE(
      zemo::test::RunToEnd({"python3", "-c", sScript, HexOf(s.substr(0, 8))}, dir.File("kiv.txt")));
  const std::string sKiv = dir.Read("kiv.txt");
  // 64 hex digits of key, a space and 32 digits of IV make 97; the newline that Python prints
  // comes on top. The key therefore starts at 0 and the IV at 65.
  ASSERT_GE(sKiv.size(), 97u);
  ASSERT_TRUE(zemo::test::RunToEnd({"openssl", "enc", "-d", "-aes-256-cbc", "-K",
                                    sKiv.substr(0, 64), "-iv", sKiv.substr(65, 32), "-in",
                                    dir.File("body.bin"), "-out", dir.File("plain.bin")}));
  const std::string sInner = dir.Read("plain.bin");
  // openssl has already removed the padding, which leaves the count byte, 24 filler bytes and the
  // 8 characters of the name.
  ASSERT_EQ(sInner.size(), 33u);
  EXPECT_EQ(static_cast<unsigned char>(sInner[0]), 24);  // 32 - 8 filler bytes
  EXPECT_EQ(sInner.substr(25), "name.txt");
  unsigned char c = 0;
  // The check covers the decrypted bytes with the count and the filler, not just the text and not
  // the ciphertext.
  TavCrc8Bytes(sInner.data(), static_cast<int>(sInner.size()), c);
  EXPECT_EQ(c, static_cast<unsigned char>(s.back()));
}

TEST(CryptChecks, Crc24AndCrc32) {
  EXPECT_EQ(TavCrc24("123456789", 9), 0x4E86CBu);
  EXPECT_EQ(TavCrc24("", 0), 0u);
  // This form returns the check as decimal text, not as hex digits.
  EXPECT_EQ(Std(TavCrc32A("123456789")), "3421780262");  // 0xCBF43926
  EXPECT_EQ(Std(TavCrc32A("")), "0");
  const std::string sAll = "the key-value tree file";
  // A check is continued by passing the earlier result as the start value; 0 starts a new one.
  const uint32_t nPart = TavCrc32(0u, sAll.data(), 7);
  EXPECT_EQ(TavCrc32(nPart, sAll.data() + 7, sAll.size() - 7), TavCrc32(sAll.data(), sAll.size()));
}

}  // namespace
