// rsa-sign-test.cpp: RSA signatures, public keys in DER, private keys
// between PEM and DER, and RSA-OAEP, with the openssl tool as the judge.
#include <gtest/gtest.h>

#include <string>

#include "portable/crypto/tav-rsa.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::RunToEnd;

// Keeps the length, since signatures and DER may contain zero bytes.
std::string Std(const CStr& s) { return std::string(s, s.GetLength()); }
CStr Str(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }
// Returns a view into the string, not a copy; it is valid while the string lives unchanged.
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// One key pair serves the whole suite, while each test gets its own directory and its own copies
// of the input files, so files written by one test cannot reach another.
class RsaSign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavRSAGenerateKeyPair(2048, 0, s_sPriv, s_sPub, err, sErr));
  }
  static void TearDownTestSuite() {
    s_sPriv.Empty();
    s_sPub.Empty();
  }
  // Lays out the files that the openssl calls in the tests rely on: the private key, its public
  // half in the SubjectPublicKeyInfo form, and the data to sign. The public key is derived by
  // openssl, not by the code under test.
  void SetUp() override {
    m_dir.Write("priv.pem", Std(s_sPriv));
    ASSERT_TRUE(RunToEnd({"openssl", "rsa", "-in", m_dir.File("priv.pem"), "-pubout", "-out",
                          m_dir.File("spki.pem")}));
    m_dir.Write("data.bin", m_sData);
  }
  static inline CStr s_sPriv, s_sPub;
  zemo::test::CTempDir m_dir;
  const std::string m_sData = "DKIM-Signature: v=1; a=rsa-sha256; d=example.test";
};

TEST_F(RsaSign, SignaturesAgreeWithOpenssl) {
  TavTermErr err;
  CStr sSig, sErr;
  ASSERT_TRUE(TavRSASign(Bytes(m_sData), static_cast<unsigned>(m_sData.size()), s_sPriv,
                         enTavRSASignHash_SHA256, sSig, err, sErr))
      << sErr.GetRawString();
  // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes.
  EXPECT_EQ(sSig.GetLength(), 256);
  m_dir.Write("sig.bin", Std(sSig));
  // openssl reports a signature that does not hold through its exit status, which is what RunToEnd
  // turns into a failure here.
  EXPECT_TRUE(RunToEnd({"openssl", "dgst", "-sha256", "-verify", m_dir.File("spki.pem"),
                        "-signature", m_dir.File("sig.bin"), m_dir.File("data.bin")}));
  // openssl's signature verifies here, with the key in either PEM form.
  ASSERT_TRUE(RunToEnd({"openssl", "dgst", "-sha256", "-sign", m_dir.File("priv.pem"), "-out",
                        m_dir.File("theirs.bin"), m_dir.File("data.bin")}));
  const CStr sTheirs = Str(m_dir.Read("theirs.bin"));
  EXPECT_EQ(Std(sTheirs), Std(sSig));  // PKCS#1 v1.5 is deterministic
  // The first key is in the SubjectPublicKeyInfo form written by openssl, the second in the PKCS#1
  // form of the key generator; verification has to read both.
  for (const CStr& sKey : {Str(m_dir.Read("spki.pem")), s_sPub}) {
    bool bValid = false;
    ASSERT_TRUE(TavRSAVerify(Bytes(m_sData), static_cast<unsigned>(m_sData.size()),
                             enTavRSASignHash_SHA256, sTheirs, sKey, bValid, err, sErr))
        << sErr.GetRawString();
    EXPECT_TRUE(bValid);
  }
  // A changed byte: the check runs and does not hold.
  CStr sBad = sSig;
  // Flipping one bit guarantees a different byte, whatever value the signature has there.
  sBad.SetAt(10, static_cast<char>(sBad[10] ^ 1));
  // Starts as true, so the checks below show that the call itself cleared it.
  bool bValid = true;
  // The return value says whether the check could be carried out, bValid what it found; a caller
  // has to look at both.
  ASSERT_TRUE(TavRSAVerify(Bytes(m_sData), static_cast<unsigned>(m_sData.size()),
                           enTavRSASignHash_SHA256, sBad, s_sPub, bValid, err, sErr));
  EXPECT_FALSE(bValid);
  // A signature of the wrong length, 100 bytes instead of 256, also counts as one that does not
  // hold and not as a failed call.
  ASSERT_TRUE(TavRSAVerify(Bytes(m_sData), static_cast<unsigned>(m_sData.size()),
                           enTavRSASignHash_SHA256, sSig.Left(100), s_sPub, bValid, err, sErr));
  EXPECT_FALSE(bValid);
}

TEST_F(RsaSign, Sha1SignaturesOfOutsideDataAreRefused) {
  // openssl makes a genuine signature with the right key, so the refusal below is due to the hash
  // and not to a mismatch.
  ASSERT_TRUE(RunToEnd({"openssl", "dgst", "-sha1", "-sign", m_dir.File("priv.pem"), "-out",
                        m_dir.File("sha1.bin"), m_dir.File("data.bin")}));
  TavTermErr err;
  CStr sErr;
  bool bValid = true;
  EXPECT_FALSE(TavRSAVerify(Bytes(m_sData), static_cast<unsigned>(m_sData.size()),
                            enTavRSASignHash_SHA1, Str(m_dir.Read("sha1.bin")), s_sPub, bValid, err,
                            sErr));
  // A refused call also leaves bValid false, even though it was true before.
  EXPECT_FALSE(bValid);
  EXPECT_EQ(Std(sErr), "SHA-1 signatures are not accepted");
  EXPECT_FALSE(TavRSAVerify(Bytes(m_sData), 1, enTavRSASignHash_SHA256, CStr("x"), CStr("no key"),
                            bValid, err, sErr));
  // rfind with position 0 tests for a prefix; what follows it is the reason for the parse failure
  // and is left open.
  EXPECT_EQ(Std(sErr).rfind("Cannot parse RSA public key: ", 0), 0u);
  CStr sSig;
  EXPECT_FALSE(
      TavRSASign(Bytes(m_sData), 1, CStr("no key"), enTavRSASignHash_SHA256, sSig, err, sErr));
  EXPECT_EQ(Std(sErr).rfind("Cannot parse RSA private key: ", 0), 0u);
}

TEST_F(RsaSign, KeyFormsAgreeWithOpenssl) {
  TavTermErr err;
  CStr sErr, sDerPriv, sDerPub, sPem;
  // The flag is false for a private key as input and true for a public one. Both routes have to
  // end in the same DER bytes as openssl's.
  ASSERT_TRUE(TavRSAConvertPublicKeyPEMtoDER(s_sPriv, false, sDerPriv, err, sErr));
  ASSERT_TRUE(TavRSAConvertPublicKeyPEMtoDER(s_sPub, true, sDerPub, err, sErr));
  ASSERT_TRUE(RunToEnd({"openssl", "rsa", "-in", m_dir.File("priv.pem"), "-pubout", "-outform",
                        "DER", "-out", m_dir.File("pub.der")}));
  EXPECT_EQ(Std(sDerPriv), m_dir.Read("pub.der"));
  EXPECT_EQ(Std(sDerPub), m_dir.Read("pub.der"));
  // PEM -> PKCS#8 DER (as openssl pkcs8 writes it) -> PEM of the same key.
  CStr sDer;
  // The flag gives the direction: false turns PEM into DER, true turns DER into PEM.
  ASSERT_TRUE(TavRSAConvertPrivateKeyBetweenPEMandDER(s_sPriv, false, sDer, err, sErr));
  ASSERT_TRUE(RunToEnd({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", m_dir.File("priv.pem"),
                        "-outform", "DER", "-out", m_dir.File("priv.der")}));
  EXPECT_EQ(Std(sDer), m_dir.Read("priv.der"));
  ASSERT_TRUE(TavRSAConvertPrivateKeyBetweenPEMandDER(sDer, true, sPem, err, sErr));
  // The way back must restore the exact text of the key generator, including its PEM type and line
  // breaks, and not merely an equivalent key.
  EXPECT_EQ(Std(sPem), Std(s_sPriv));
  // Input that is no key converts to nothing and fails.
  EXPECT_FALSE(TavRSAConvertPrivateKeyBetweenPEMandDER(CStr(""), true, sPem, err, sErr));
  // sPem still held the key from the conversion above, so an empty result shows that a failing
  // call clears its output.
  EXPECT_TRUE(sPem.IsEmpty());
}

TEST_F(RsaSign, OaepOpensWhatOpensslSealed) {
  m_dir.Write("secret.bin", "master encryption parameters");
  // OAEP uses two digests, one for the label and one for the mask generation (MGF1). They differ
  // here on purpose, so that mixing up or merging the two parameters would be noticed.
  ASSERT_TRUE(RunToEnd({"openssl", "pkeyutl", "-encrypt", "-inkey", m_dir.File("priv.pem"),
                        "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256",
                        "-pkeyopt", "rsa_mgf1_md:sha1", "-in", m_dir.File("secret.bin"), "-out",
                        m_dir.File("sealed.bin")}));
  const CStr sSealed = Str(m_dir.Read("sealed.bin"));
  TavTermErr err;
  CStr sPlain, sErr;
  ASSERT_TRUE(TavRSAOAEPDecrypt(sSealed, s_sPriv, "sha256", "sha1", sPlain, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(Std(sPlain), "master encryption parameters");
  // Success also sets the error type, so a value left by an earlier call cannot be mistaken for a
  // new failure.
  EXPECT_EQ(err, TavTErr_None);
  // With the wrong MGF1 digest the mask comes out different and the padding check fails, although
  // key and text are right.
  EXPECT_FALSE(TavRSAOAEPDecrypt(sSealed, s_sPriv, "sha256", "sha256", sPlain, err, sErr));
  EXPECT_EQ(Std(sErr), "EVP_PKEY_decrypt failed");
  // Both names are unknown and the message names the OAEP digest, so that one is looked up first.
  EXPECT_FALSE(TavRSAOAEPDecrypt(sSealed, s_sPriv, "nodigest", "alsono", sPlain, err, sErr));
  EXPECT_EQ(Std(sErr), "unsupported OAEP message digest nodigest");
  // The key is unreadable too, yet the message is about the digest: the digest names are checked
  // before the key is parsed.
  EXPECT_FALSE(TavRSAOAEPDecrypt(sSealed, CStr("no key"), "sha256", "alsono", sPlain, err, sErr));
  EXPECT_EQ(Std(sErr), "unsupported MGF1 message digest alsono");
  EXPECT_EQ(err, TavTErr_Failure);
}

}  // namespace
