// rsa-long-test.cpp: RSA key texts, single blocks and the long-string
// format, with the openssl tool and Python building and opening texts
// independently.
#include <gtest/gtest.h>

#include <string>

#include "portable/crypto/tav-rsa.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
// Damage and a wrong key share this text, so the message does not tell a caller which of the two
// happened.
const char kDecryptFailed[] = "Cannot decrypt: wrong RSA key or damaged data";

// Built with the length, because sealed texts are binary and would end at their first zero byte if
// read as a C string.
std::string Std(const CStr& s) { return std::string(s, s.GetLength()); }
CStr Str(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// The two key pairs are made once for the whole suite, since generating 2048-bit keys is slow. The
// tests share them and must not change them; the second pair serves as the wrong key.
class RsaLongStr : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavRSAGenerateKeyPair(2048, 0, s_sPriv, s_sPub, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(TavRSAGenerateKeyPair(2048, 65537, s_sOtherPriv, s_sOtherPub, err, sErr));
  }
  static void TearDownTestSuite() {
    s_sPriv.Empty();
    s_sPub.Empty();
    s_sOtherPriv.Empty();
    s_sOtherPub.Empty();
  }
  // Seals with the public key by default, or with the private key when bPrivate is set; the other
  // half of the pair then has to open it. The check is an EXPECT because an ASSERT cannot be used
  // in a function that returns a value.
  static CStr Seal(const std::string& sData, bool bPrivate = false) {
    TavTermErr err;
    CStr sOut, sErr;
    EXPECT_TRUE(
        TavRSAEncryptLongStr(Str(sData), bPrivate ? s_sPriv : s_sPub, bPrivate, sOut, err, sErr))
        << sErr.GetRawString();
    return sOut;
  }
  // bPrivate names the key used for opening, so it is the opposite of the value given to Seal.
  // pKey replaces the suite's key, which lets a test try the wrong one.
  static bool Open(const CStr& sSealed, bool bPrivate, CStr& sOut, CStr& sErr,
                   const CStr* pKey = nullptr) {
    TavTermErr err;
    return TavRSADecryptLongStr(sSealed, pKey != nullptr ? *pKey : (bPrivate ? s_sPriv : s_sPub),
                                bPrivate, sOut, err, sErr);
  }
  static inline CStr s_sPriv, s_sPub, s_sOtherPriv, s_sOtherPub;
};

TEST_F(RsaLongStr, KeyTexts) {
  TavTermErr err;
  CStr sErr, sPub, sNorm;
  int nSize = 0;
  ASSERT_TRUE(TavRSAGetKeySize(s_sPriv, nSize, err, sErr));
  // The size is in bytes: 2048 / 8 = 256.
  EXPECT_EQ(nSize, 256);
  ASSERT_TRUE(TavRSAGetPublicKeyFromPrivateKey(s_sPriv, sPub, err, sErr));
  EXPECT_EQ(Std(sPub), Std(s_sPub));
  EXPECT_TRUE(TavRSACheckPublicKey(s_sPub, err, sErr));
  EXPECT_TRUE(TavRSACheckPrivateKey(s_sPriv, err, sErr));
  // A valid key of the other half is refused, so the checks look at the kind of key and not just
  // at whether the text can be read.
  EXPECT_FALSE(TavRSACheckPublicKey(s_sPriv, err, sErr));
  EXPECT_FALSE(TavRSACheckPrivateKey(s_sPub, err, sErr));
  // openssl writes the same PKCS#1 public key.
  zemo::test::CTempDir dir;
  dir.Write("priv.pem", Std(s_sPriv));
  ASSERT_TRUE(zemo::test::RunToEnd({"openssl", "rsa", "-in", dir.File("priv.pem"),
                                    "-RSAPublicKey_out", "-out", dir.File("pub.pem")}));
  EXPECT_EQ(dir.Read("pub.pem"), Std(s_sPub));
  // Equality: the same text without reading it, a re-wrapped text after
  // normalising.
  bool bEqual = false;
  ASSERT_TRUE(TavRSAEqualPublicKeys("not a key", "not a key", bEqual, err, sErr));
  EXPECT_TRUE(bEqual);
  // An unreadable key makes the call itself fail, which is different from a successful call that
  // reports unequal keys.
  EXPECT_FALSE(TavRSAEqualPublicKeys(s_sPub, "not a key", bEqual, err, sErr));
  CStr sCrlf = s_sPub;
  // Changes the bytes of the text but not the key, so a plain text comparison would wrongly call
  // the two different.
  sCrlf.Replace("\n", "\r\n");
  ASSERT_TRUE(TavRSAEqualPublicKeys(s_sPub, sCrlf, bEqual, err, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(bEqual);
  ASSERT_TRUE(TavRSAEqualPublicKeys(s_sPub, s_sOtherPub, bEqual, err, sErr));
  EXPECT_FALSE(bEqual);
  ASSERT_TRUE(TavRSANormalizePublicKey(sCrlf, sNorm, err, sErr));
  EXPECT_EQ(Std(sNorm), Std(s_sPub));
}

TEST_F(RsaLongStr, FormsAndRoundTrips) {
  const int k = 256;
  const struct {
    size_t nLen;
    const char* pszTag;
    // The short form is 4 bytes of tag, 2 of length, the RSA block of k bytes and 4 of checksum,
    // hence k + 10. The long form adds the AES-CBC data, padded to the next multiple of 16: 5000
    // bytes become 313 * 16 = 5008.
    size_t nTotal;
  } cases[] = {
      {static_cast<size_t>(k - 11), "srs1", k + 10u},
      {static_cast<size_t>(k - 10), "srs2", k + 10u + 256},  // 246 bytes: 16 * 16 of AES
      {256, "srs2", k + 10u + 272},                          // a multiple of 16: a full pad block
      {5000, "srs2", k + 10u + 5008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nLen);
    std::string sData(c.nLen, '\0');
    // The data is binary and contains a zero byte even in the shortest case: at i = 231 the value
    // is 7168 = 28 * 256. A step that treated the data as a C string would cut it there.
    for (size_t i = 0; i < c.nLen; ++i) sData[i] = static_cast<char>(i * 31 + 7);
    for (bool bPrivateSeals : {false, true}) {
      const CStr sSealed = Seal(sData, bPrivateSeals);
      EXPECT_EQ(Std(sSealed).substr(0, 4), c.pszTag);
      EXPECT_EQ(static_cast<size_t>(sSealed.GetLength()), c.nTotal);
      CStr sOut, sErr;
      ASSERT_TRUE(Open(sSealed, !bPrivateSeals, sOut, sErr)) << sErr.GetRawString();
      EXPECT_EQ(Std(sOut), sData);
    }
  }
  // Empty data is a short form that does not open again (no RSA output).
  const CStr sEmpty = Seal("");
  EXPECT_EQ(Std(sEmpty).substr(0, 4), "srs1");
  CStr sOut, sErr;
  EXPECT_FALSE(Open(sEmpty, true, sOut, sErr));
}

TEST_F(RsaLongStr, DamageAndWrongKeysReadAlike) {
  const CStr sSealed = Seal(std::string(300, 'x'));
  CStr sOut, sErr;
  // The offsets are 0, 7, 14 and so on. Offset 0 lies in the tag, none hits the length field at 4
  // and 5, and the rest lie in the RSA block, the AES data or the checksum.
  for (int i = 0; i < sSealed.GetLength(); i += 7) {
    CStr s = sSealed;
    s.SetAt(i, static_cast<char>(s[i] ^ 0x20));
    EXPECT_FALSE(Open(s, true, sOut, sErr)) << i;
    if (i < 4) {
      EXPECT_EQ(Std(sErr), "unknown data format") << i;
    } else if (i >= 6) {
      EXPECT_EQ(Std(sErr), kDecryptFailed) << i;
    }
  }
  // The length field announces a block of 1 byte, but only 3 bytes follow, too few for the block
  // and a 4-byte checksum. The literal holds a zero byte, so its size of 9 is given explicitly.
  EXPECT_FALSE(Open(Str(std::string("srs1\x01\x00xyz", 9)), true, sOut, sErr));
  EXPECT_EQ(Std(sErr), "corrupted data");
  EXPECT_FALSE(Open(sSealed, true, sOut, sErr, &s_sOtherPriv));
  EXPECT_EQ(Std(sErr), kDecryptFailed);
  // sOut must come back empty, so that a caller who overlooks the return value finds no partial
  // plain text.
  EXPECT_TRUE(sOut.IsEmpty());
  TavTermErr err;
  // 246 is one byte more than a 256-byte key can take with 11 bytes of padding. The buffer holds
  // just "x" and its terminator, so the size has to be refused before the data is read.
  EXPECT_FALSE(TavRSAEncDecShort(reinterpret_cast<const unsigned char*>("x"), 246, s_sPub, false,
                                 true, sOut, err, sErr));
  EXPECT_EQ(Std(sErr), "Cannot encrypt data - block is too large");
}

// Texts made by openssl and Python open; ours open with them: the legacy
// "srs1" long form (EVP_BytesToKey) and "srs2" (PBKDF2).
TEST_F(RsaLongStr, AgreesWithIndependentlyMadeTexts) {
  zemo::test::CTempDir dir;
  dir.Write("priv.pem", Std(s_sPriv));
  const std::string sData =
      "the account's master parameters, longer than one RSA block: " + std::string(300, 'p');
  dir.Write("data.bin", sData);
  // 32 bytes of password followed by 8 bytes of salt, the 40-byte secret that the RSA block
  // carries in the long form.
  const std::string sSecret = "0123456789abcdef0123456789abcdefSALTsalt";
  dir.Write("secret.bin", sSecret);
  ASSERT_TRUE(
      zemo::test::RunToEnd({"openssl", "pkeyutl", "-encrypt", "-inkey", dir.File("priv.pem"), "-in",
                            dir.File("secret.bin"), "-out", dir.File("block.bin")}));
  // Both derivations need 48 bytes, 32 for the AES key and 16 for the IV. The "srs1" chain yields
  // 20 bytes a round and so takes three rounds; "srs2" takes the first 48 of 64 PBKDF2 bytes. The
  // length field is little-endian, and the CRC-32 covers everything before it.
  const std::string sScript =
      "import hashlib,sys,zlib,subprocess\n"
      "tag,d=sys.argv[1],sys.argv[2]\n"
      "s=open(d+'/secret.bin','rb').read(); pw,salt=s[:32],s[32:]\n"
      "if tag=='srs2':\n"
      "  m=hashlib.pbkdf2_hmac('sha256',pw,salt,1,64)\n"
      "else:\n"
      "  m=b''; prev=b''\n"
      "  while len(m)<48: prev=hashlib.sha1(prev+pw+salt).digest(); m+=prev\n"
      "aes=subprocess.run(['openssl','enc','-aes-256-cbc','-K',m[:32].hex(),'-iv',m[32:48].hex(),"
      "'-in',d+'/data.bin'],capture_output=True,check=True).stdout\n"
      "b=open(d+'/block.bin','rb').read()\n"
      "t=tag.encode()+len(b).to_bytes(2,'little')+b+aes\n"
      "open(d+'/'+tag+'.bin','wb').write(t+zlib.crc32(t).to_bytes(4,'little'))\n";
  for (const char* pszTag : {"srs1", "srs2"}) {
    SCOPED_TRACE(pszTag);
    ASSERT_TRUE(zemo::test::RunToEnd({"python3", "-c", sScript, pszTag, dir.Path()}));
    CStr sOut, sErr;
    // Sealing uses "srs1" for data that fits one block, but opening must also accept that tag with
    // AES data after the block.
    ASSERT_TRUE(Open(Str(dir.Read(std::string(pszTag) + ".bin")), true, sOut, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(Std(sOut), sData);
  }
  // Our "srs2": openssl opens the RSA block, the secret derives the AES key.
  const std::string sOurs = Std(Seal(sData));
  // Skips the tag and the length field, 4 + 2 bytes, and takes the 256 bytes of the block.
  dir.Write("ours-block.bin", sOurs.substr(6, 256));
  ASSERT_TRUE(
      zemo::test::RunToEnd({"openssl", "pkeyutl", "-decrypt", "-inkey", dir.File("priv.pem"), "-in",
                            dir.File("ours-block.bin"), "-out", dir.File("ours-secret.bin")}));
  // The size alone shows the layout: 32 bytes of password and 8 of salt, fresh for each text, so
  // the content cannot be compared.
  EXPECT_EQ(dir.Read("ours-secret.bin").size(), 40u);
}

}  // namespace
