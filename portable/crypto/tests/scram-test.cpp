// scram-test.cpp: the SCRAM core: the example exchanges of RFC 5802
// (SCRAM-SHA-1) and RFC 7677 (SCRAM-SHA-256) run through our client and
// our server; keys and stored verifiers of every variant checked against
// python3-passlib; the client's and the server's refusals, replays and
// failed computations.

#include "portable/crypto/tav-scram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "testsupport/assert-capture.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using Alg = TavAuthAlgCommon::EnAlgorithm;

// Copies by length, because salts and keys are raw bytes that may include zeros.
std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string Hex(const CStr& s) {
  static const char* const kDigits = "0123456789abcdef";
  std::string sOut;
  for (int i = 0; i < s.GetLength(); i++) {
    // Without the cast a byte above 0x7F could be negative, and the shifted value would index
    // before the start of the digits. 0xFB gives "f" and then "b".
    const unsigned char b = static_cast<unsigned char>(s[i]);
    sOut += kDigits[b >> 4];
    sOut += kDigits[b & 15];
  }
  return sOut;
}

// The published example exchanges, message for message.
struct RfcExchange {
  const char* pszLabel;
  Alg eAlg;
  // Both nonces are fixed from outside; with random ones the messages could not be compared with
  // the published text.
  const char* pszClientNonce;
  // Just the server's own part. The r= attribute of the later messages is the client nonce
  // followed by this one.
  const char* pszServerNonce;
  const char* pszSalt;  // Base64
  const char* pszClientFirst;
  const char* pszServerFirst;
  const char* pszClientFinal;
  const char* pszServerFinal;
};

// In both final messages c=biws is the Base64 form of "n,,", the header that opens the
// client-first message and says that no channel binding is used.
const RfcExchange kRfcExchanges[] = {
    {"RFC 5802 section 5, SCRAM-SHA-1", TavAuthAlgCommon::enAuthAlgSha1, "fyko+d2lbbFgONRv9qkxdawL",
     "3rfcNHYJY1ZVvWVs7j", "QSXCR+Q6sek8bf92", "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
     "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
     "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
     "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
    {"RFC 7677 section 3, SCRAM-SHA-256", TavAuthAlgCommon::enAuthAlgSha256, "rOprNGfwEbeRWgbNEkqO",
     "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0",
     "W22ZaJ0SNY7soEsUEjb6gQ==", "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
     "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
     "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
     "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
};

// A server exchange holding the verifier of `pszPassword` after the
// client-first message.
void HandVerifier(TavScramAuthServer& server, Alg eAlg, const char* pszPassword, const CStr& sSalt,
                  uint32_t nIterations) {
  // The ASSERT below leaves this helper alone: the calling test goes on, with a server that holds
  // no verifier, and fails at a later step.
  TavAuthAlgCommon alg(eAlg);
  CStr sServerKey, sStoredKey, sErr;
  TavTermErr err;
  ASSERT_TRUE(
      alg.CalcStoredInfo(pszPassword, sSalt, nIterations, sServerKey, sStoredKey, err, sErr))
      << Std(sErr);
  // The server is given the salt, the count and the two derived keys, but never the password.
  server.SetUserAuthInfo("acct-1", eAlg, sSalt, nIterations, sServerKey, sStoredKey);
}

// Walks one exchange in the order both sides need: client-first, verifier lookup, server-first,
// client-final, proof check, server-final, signature check. Each message is the input of the other
// side's next step, so a wrong byte in one shows at once in the comparison with the published
// text.
TEST(ScramRfc, ExampleExchangesMessageForMessage) {
  for (const RfcExchange& x : kRfcExchanges) {
    SCOPED_TRACE(x.pszLabel);
    TavScramAuthClient client(x.eAlg);
    TavScramAuthServer server(x.eAlg);
    TavTermErr err;
    CStr sErr;
    // Starts as true, so the check after the first message shows that the server resets it.
    bool bStartOver = true;

    const CStr sFirst = client.MakeClientFirstMessage("user", "pencil", x.pszClientNonce);
    EXPECT_EQ(Std(sFirst), x.pszClientFirst);
    ASSERT_TRUE(server.ParseClientMessage(sFirst, bStartOver, err, sErr)) << Std(sErr);
    EXPECT_FALSE(bStartOver);
    EXPECT_EQ(Std(server.GetClientUserName()), "user");
    // The user name is known once the client-first message has been read, and the salt and count
    // must be set before the server-first message that carries them. The published salt is Base64,
    // while the calculation takes raw bytes.
    HandVerifier(server, x.eAlg, "pencil", TavBase64Decode8(CStr(x.pszSalt)), 4096);

    const CStr sServerFirst = server.MakeServerFirstMessage(x.pszServerNonce);
    EXPECT_EQ(Std(sServerFirst), x.pszServerFirst);
    ASSERT_TRUE(client.ParseServerFirstMessage(sServerFirst, err, sErr)) << Std(sErr);

    CStr sFinal;
    ASSERT_TRUE(client.MakeClientFinalMessage(sFinal, err, sErr)) << Std(sErr);
    EXPECT_EQ(Std(sFinal), x.pszClientFinal);
    // The same call reads client-first and client-final messages; it tells them apart by their
    // attributes.
    ASSERT_TRUE(server.ParseClientMessage(sFinal, bStartOver, err, sErr)) << Std(sErr);
    // Parsing does not prove anything about the password; the proof is checked in this separate
    // step.
    ASSERT_TRUE(server.VerifyClient(err, sErr)) << Std(sErr);

    CStr sServerFinal;
    ASSERT_TRUE(server.MakeServerFinalMessage(sServerFinal, err, sErr));
    EXPECT_EQ(Std(sServerFinal), x.pszServerFinal);
    ASSERT_TRUE(client.ParseServerFinalMessage(sServerFinal, err, sErr)) << Std(sErr);
    // The client has its own check to make: the server signature shows that the server holds the
    // verifier. Until then the exchange is one-sided.
    EXPECT_TRUE(client.VerifyServer(err, sErr)) << Std(sErr);
    EXPECT_EQ(client.GetState(), TavScramAuthClient::enServerVerified);
  }
}

// The client of the RFC example checked against a server whose signature
// is off by one bit, and against the published client proof with one
// password character changed.
TEST(ScramRfc, TamperedMessagesAreRefused) {
  const RfcExchange& x = kRfcExchanges[1];
  TavScramAuthClient client(x.eAlg);
  TavTermErr err;
  CStr sErr, sFinal;
  client.MakeClientFirstMessage("user", "pencil", x.pszClientNonce);
  ASSERT_TRUE(client.ParseServerFirstMessage(x.pszServerFirst, err, sErr));
  ASSERT_TRUE(client.MakeClientFinalMessage(sFinal, err, sErr));
  // Skips "v=" and decodes the signature to raw bytes, so that exactly one bit can be changed.
  CStr sSignature = TavBase64Decode8(CStr(x.pszServerFinal + 2));
  sSignature.SetAt(0, static_cast<char>(sSignature[0] ^ 1));
  // A well-formed message with a wrong signature still parses; the mismatch comes out in
  // VerifyServer. A client that stopped after parsing would accept any server.
  ASSERT_TRUE(client.ParseServerFinalMessage("v=" + TavBase64Encode(sSignature, false), err, sErr));
  EXPECT_FALSE(client.VerifyServer(err, sErr));
  EXPECT_EQ(Std(sErr), "SCRAM Auth: Server signature mismatch");

  TavScramAuthServer server(x.eAlg);
  bool bStartOver = false;
  ASSERT_TRUE(server.ParseClientMessage(x.pszClientFirst, bStartOver, err, sErr));
  // The verifier belongs to "pencjl", so the published proof, made for "pencil", cannot match.
  HandVerifier(server, x.eAlg, "pencjl", TavBase64Decode8(CStr(x.pszSalt)), 4096);
  server.MakeServerFirstMessage(x.pszServerNonce);
  ASSERT_TRUE(server.ParseClientMessage(x.pszClientFinal, bStartOver, err, sErr));
  EXPECT_FALSE(server.VerifyClient(err, sErr));
  EXPECT_EQ(Std(sErr), "Wrong password");
  EXPECT_EQ(server.GetState(), TavScramAuthServer::enClientRejected);
  CStr sServerFinal;
  // A rejecting server still has a final message to send. It carries a general error and does not
  // tell the client that the password was wrong.
  ASSERT_TRUE(server.MakeServerFinalMessage(sServerFinal, err, sErr));
  EXPECT_EQ(Std(sServerFinal), "e=other-error");
}

// ---------------------------------------------------------------------------
// Keys and stored verifiers against python3-passlib

bool HavePasslib() {
  // Runs the import in the same interpreter as the tests below; a missing module ends Python with
  // an error status, and those tests are skipped.
  return zemo::test::RunToEnd({"/usr/bin/python3", "-c", "import passlib.crypto.digest"});
}

// The variant's digests for Python: H, the PBKDF2 digest, and whether the
// password goes through MD5 hex first.
const char* kPythonVariants =
    "V={1:('sha1','sha1',0),2:('sha224','sha224',0),3:('sha256','sha256',0),"
    "4:('sha256','sha256',1),5:('sha256','sha512',0),6:('sha512','sha512',0)}\n"
    "def keys(v,pw,salt,n):\n"
    "  h,p,md5=V[v]\n"
    "  if md5: pw=hashlib.md5(pw).hexdigest().encode()\n"
    "  sp=pbkdf2_hmac(p,pw,salt,n)\n"
    "  ck=compile_hmac(h,sp)(b'Client Key')\n"
    "  return sp,ck,compile_hmac(h,sp)(b'Server Key'),hashlib.new(h,ck).digest()\n";

TEST(ScramKeys, EveryVariantMatchesPasslib) {
  if (!HavePasslib()) GTEST_SKIP() << "no python3-passlib";
  // Non-ASCII bytes, a space, "=" and "," go into the key derivation as they are; the escaping
  // used for user names does not apply to passwords.
  const CStr sPassword = "p\xC3\xA4ss w=rd,1";
  // Contains a zero byte and bytes above 0x7F. The length 13 is given because the literal would
  // otherwise end after its first byte.
  const CStr sSalt("\x01\x00\xFFsalt-bytes", 13);
  const uint32_t nIterations = 1000;
  zemo::test::CTempDir dir;
  const std::string sScript =
      std::string(
          "import hashlib,sys\n"
          "from passlib.crypto.digest import pbkdf2_hmac, compile_hmac\n") +
      kPythonVariants +
      "pw=bytes.fromhex(sys.argv[1]); salt=bytes.fromhex(sys.argv[2]); n=int(sys.argv[3])\n"
      "for v in range(1,7): print(v,' '.join(k.hex() for k in keys(v,pw,salt,n)))\n";
  ASSERT_TRUE(zemo::test::RunToEnd(
      {"/usr/bin/python3", "-c", sScript, Hex(sPassword), Hex(sSalt), std::to_string(nIterations)},
      dir.File("keys.txt")));
  std::istringstream in(dir.Read("keys.txt"));
  // Indexed by variant number, with entry 0 unused. The salted password is as long as the PBKDF2
  // digest and the keys are as long as the HMAC digest. The two differ for variant 5, which salts
  // with SHA-512 (64 bytes) but makes its keys with SHA-256 (32 bytes).
  const size_t kSaltedLength[] = {0, 20, 28, 32, 32, 64, 64};
  const size_t kKeyLength[] = {0, 20, 28, 32, 32, 32, 64};
  int nLines = 0;
  // Each line starts with the variant number and holds four hex values; the loop ends when no
  // further number can be read.
  for (int v; in >> v;) {
    std::string sSalted, sClient, sServer, sStored;
    in >> sSalted >> sClient >> sServer >> sStored;
    SCOPED_TRACE("variant " + std::to_string(v));
    // The numbers 1 to 6 of the Python table are the enum values, so renumbering the enum would
    // compare different variants with each other.
    TavAuthAlgCommon alg(static_cast<Alg>(v));
    TavTermErr err;
    CStr sOurSalted, sOurClient, sOurServer, sOurStored, sErr;
    ASSERT_TRUE(alg.CalcSaltedPassword(sPassword, sSalt, nIterations, sOurSalted, err, sErr));
    // Works from the salted password alone: the client key and the server key are HMACs under it,
    // and the stored key is the hash of the client key.
    ASSERT_TRUE(alg.CalcInternalKeys(sOurSalted, sOurClient, sOurServer, sOurStored, err, sErr));
    EXPECT_EQ(Hex(sOurSalted), sSalted);
    EXPECT_EQ(Hex(sOurClient), sClient);
    EXPECT_EQ(Hex(sOurServer), sServer);
    EXPECT_EQ(Hex(sOurStored), sStored);
    EXPECT_EQ(static_cast<size_t>(sOurSalted.GetLength()), kSaltedLength[v]);
    EXPECT_EQ(static_cast<size_t>(sOurServer.GetLength()), kKeyLength[v]);
    EXPECT_EQ(alg.GetHashLength(), kKeyLength[v]);
    nLines++;
  }
  // Without this count an empty or shortened output file would pass, because the loop would
  // compare little or nothing.
  EXPECT_EQ(nLines, 6);
}

// Each generated verifier text is read by Python alone (type digit, count,
// URL-safe Base64 without padding) and its keys recomputed with passlib.
TEST(ScramStoredData, GeneratedVerifiersMatchPasslib) {
  if (!HavePasslib()) GTEST_SKIP() << "no python3-passlib";
  zemo::test::CTempDir dir;
  std::string sLines;
  // The type enum runs from 1 to 4, while the text holds a digit from 0 to 3. The script adds 3 to
  // that digit to get the algorithm variant: t = 1 is written as "0" and means variant 3, SHA-256.
  for (int t = 1; t <= 4; t++) {
    TavAuthStoredData data;
    TavTermErr err;
    CStr sErr;
    // The count differs for each type, 2001 to 2004, so each output line can be matched to the
    // verifier it came from.
    ASSERT_TRUE(data.GenerateForPassword("secret-pw", static_cast<TavAuthStoredData::EnType>(t),
                                         2000 + t, err, sErr))
        << Std(sErr);
    sLines += Std(data.ToStr()) + "\n";
  }
  dir.Write("verifiers.txt", sLines);
  // The script puts the padding back before decoding, since Base64 needs a multiple of four
  // characters: a salt of 22 characters gets two "=". The last field has to be the server key
  // followed by the stored key, in that order.
  const std::string sScript =
      std::string(
          "import hashlib,sys,base64\n"
          "from passlib.crypto.digest import pbkdf2_hmac, compile_hmac\n") +
      kPythonVariants +
      "def b64(s): return base64.urlsafe_b64decode(s+'='*(-len(s)%4))\n"
      "for line in open(sys.argv[1]):\n"
      "  t,n,salt,ks=line.strip().split(':')\n"
      "  assert '=' not in salt+ks and '+' not in salt+ks and '/' not in salt+ks\n"
      "  sp,ck,sk,st=keys(int(t)+3,b'secret-pw',b64(salt),int(n))\n"
      "  print(t,n,len(b64(salt)),'ok' if b64(ks)==sk+st else 'BAD')\n";
  ASSERT_TRUE(zemo::test::RunToEnd({"/usr/bin/python3", "-c", sScript, dir.File("verifiers.txt")},
                                   dir.File("out.txt")));
  EXPECT_EQ(dir.Read("out.txt"),
            "0 2001 16 ok\n"
            "1 2002 16 ok\n"
            "2 2003 16 ok\n"
            "3 2004 16 ok\n");
}

// ---------------------------------------------------------------------------
// The algorithm part

TEST(ScramAlg, Md5VariantIsSha256OverTheHexDigest) {
  TavAuthAlgCommon md5(TavAuthAlgCommon::enAuthAlgSha256PwdMd5);
  TavAuthAlgCommon sha256(TavAuthAlgCommon::enAuthAlgSha256);
  TavTermErr err;
  CStr a1, a2, b1, b2, sErr;
  ASSERT_TRUE(md5.CalcStoredInfo("pencil", "salt", 500, a1, a2, err, sErr));
  // Replacing the password by its MD5 hex text turns the plain variant into the MD5 one. A
  // verifier of that variant can therefore be made from a stored MD5 value without knowing the
  // password.
  ASSERT_TRUE(sha256.CalcStoredInfo(QzMd5HashAsHexStr("pencil"), "salt", 500, b1, b2, err, sErr));
  EXPECT_EQ(Hex(a1), Hex(b1));
  EXPECT_EQ(Hex(a2), Hex(b2));
}

TEST(ScramAlg, CheckPasswordNeedsBothKeys) {
  TavAuthAlgCommon alg;
  TavTermErr err;
  CStr sServer, sStored, sErr;
  ASSERT_TRUE(alg.CalcStoredInfo("pencil", "salt", 500, sServer, sStored, err, sErr));
  EXPECT_TRUE(alg.CheckPassword("pencil", "salt", 500, sServer, sStored));
  // Each of the next two lines has one right key and one wrong one, so a check that looked at a
  // single key would pass one of them.
  EXPECT_FALSE(alg.CheckPassword("pencil", "salt", 500, sServer, sServer));
  EXPECT_FALSE(alg.CheckPassword("pencil", "salt", 500, sStored, sStored));
  // One more iteration changes the salted password and with it both keys.
  EXPECT_FALSE(alg.CheckPassword("pencil", "salt", 501, sServer, sStored));
}

TEST(ScramAlg, NoncesAndUserNames) {
  struct NonceCase {
    const char* pszLabel;
    const char* pszIn;
    const char* pszOut;
  } nonces[] = {
      {"URL-safe Base64 unchanged", "fyko-d2lbb_FgONRv9qkxdawL", "fyko-d2lbb_FgONRv9qkxdawL"},
      {"comma", "a,b", "a~b"},
      {"space", "a b", "adb"},
      {"tilde stays", "~!", "~!"},
  };
  for (const NonceCase& c : nonces) {
    // The nonce is changed in place, so the case works on a copy of its input.
    CStr s = c.pszIn;
    TavAuthAlgCommon::MakeNonceValid(s);
    EXPECT_EQ(Std(s), c.pszOut) << c.pszLabel;
  }
  CStr sHigh("\x7F\x80\xFF", 3);
  TavAuthAlgCommon::MakeNonceValid(sHigh);
  // The result has to be printable ASCII without a comma, because the comma separates the
  // attributes of a message. Where char is signed, a byte above 0x7F that was left alone is
  // negative and fails the lower bound; where it is unsigned, it fails the upper one.
  for (int i = 0; i < sHigh.GetLength(); i++) {
    EXPECT_GE(sHigh[i], '!');
    EXPECT_LE(sHigh[i], '~');
    EXPECT_NE(sHigh[i], ',');
  }

  // The "=" that escaping itself adds must not be escaped again. Replacing commas first and equal
  // signs afterwards would give "a=3D2Cb=3Dc".
  EXPECT_EQ(Std(TavAuthAlgCommon::EscapeUserName("a,b=c")), "a=2Cb=3Dc");
  // Unescaping is lenient: just the upper-case forms "=2C" and "=3D" are replaced, and any other
  // "=" stays as it is instead of making the name invalid.
  struct UnescapeCase {
    const char* pszLabel;
    const char* pszIn;
    const char* pszOut;
  } names[] = {
      {"both sequences", "a=2Cb=3Dc", "a,b=c"},        {"= at the end", "ab=", "ab="},
      {"= and one character", "ab=2", "ab=2"},         {"other sequence", "a=41b", "a=41b"},
      {"lower case is no sequence", "a=2cb", "a=2cb"},
  };
  for (const UnescapeCase& c : names)
    EXPECT_EQ(Std(TavAuthAlgCommon::UnescapeUserName(c.pszIn)), c.pszOut) << c.pszLabel;
}

// A failed PBKDF2 (OpenSSL 3 refuses a count of 0) or a missing variant
// fails the computation; nothing computed from unset buffers is returned.
TEST(ScramAlg, FailedComputationsFail) {
  TavTermErr err;
  CStr sServer, sStored, sErr;
  TavAuthAlgCommon alg;
  EXPECT_FALSE(alg.CalcStoredInfo("pencil", "salt", 0, sServer, sStored, err, sErr));
  EXPECT_EQ(Std(sErr), "SCRAM Auth: cannot compute the salted password");
  // Both outputs stay empty, so a caller cannot store keys that were never computed.
  EXPECT_TRUE(sServer.IsEmpty() && sStored.IsEmpty());
  // With a count of 0 no keys can be computed, and that has to read as a wrong password, not as a
  // match of two empty values.
  EXPECT_FALSE(alg.CheckPassword("pencil", "salt", 0, sServer, sStored));

  TavAuthStoredData data;
  EXPECT_FALSE(data.GenerateForPassword("pencil", TavAuthStoredData::enSCRAM_SHA256, 0, err, sErr));
  // The failed call leaves the object without a type, and such an object has no text form, so it
  // cannot be written out as a verifier.
  EXPECT_EQ(data.m_type, TavAuthStoredData::enNone);
  EXPECT_TRUE(data.ToStr().IsEmpty());

  // Records the soft assertion raised below, so the test can go on and compare its text.
  zemo::test::CAssertCapture capture;
  TavAuthAlgCommon none(TavAuthAlgCommon::enAuthAlgNone);
  CStr sSalted;
  EXPECT_FALSE(none.CalcSaltedPassword("pencil", "salt", 4096, sSalted, err, sErr));
  // The assertion is compared as source text, so rewording the condition in the implementation
  // means changing it here as well.
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"m_pbkdf2_hash_impl!=NULL && "
                                                      "m_pbkdf2_hash_length!=0 && "
                                                      "m_salted_password_length!=0"});

  // A server exchange set to no variant cannot verify anything.
  TavScramAuthClient client;
  TavScramAuthServer server;
  bool bStartOver = false;
  ASSERT_TRUE(server.ParseClientMessage(client.MakeClientFirstMessage("u", "pencil", "cn"),
                                        bStartOver, err, sErr));
  server.SetUserAuthInfo("", TavAuthAlgCommon::enAuthAlgNone, "salt", 4096, "k", "k");
  server.MakeServerFirstMessage("sn");
  // Uses the nonce the server itself holds, so the message passes the nonce check and the refusal
  // has to come from VerifyClient.
  ASSERT_TRUE(server.ParseClientMessage("c=biws,r=" + server.GetNonce() + ",p=AA==", bStartOver,
                                        err, sErr));
  EXPECT_FALSE(server.VerifyClient(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  // Not being verified is the point here; which other state the server ends in is left open.
  EXPECT_NE(server.GetState(), TavScramAuthServer::enClientVerified);
}

// ---------------------------------------------------------------------------
// The stored verifier text

TEST(ScramStoredData, TextForm) {
  TavAuthStoredData data;
  // A new object has no type yet, and its text is empty instead of a line with empty fields.
  EXPECT_TRUE(data.ToStr().IsEmpty());
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(data.GenerateForPassword("pw", TavAuthStoredData::enSCRAM_SHA512, 10000, err, sErr));
  const std::string s = Std(data.ToStr());
  ASSERT_EQ(s.substr(0, 8), "3:10000:");
  // The prefix "3:10000:" has 8 characters. The 16-byte salt takes 22 characters of unpadded
  // Base64, and the two 64-byte keys together take 171 for their 128 bytes; one colon stands
  // between them.
  EXPECT_EQ(s.size(), 8 + 22 + 1 + 171u);
  EXPECT_EQ(s[8 + 22], ':');

  struct Good {
    const char* pszLabel;
    const char* pszText;
    TavAuthStoredData::EnType eType;
    int32_t nCount;
    const char* pszSaltHex;
    // Number of bytes in the decoded keys field. Reading does not compare it with what the type
    // needs: 3 bytes are taken for a SHA-256 verifier that would have 64.
    int nKeys;
  } goods[] = {
      {"type digit 0", "0:4096:AQID:AAAA", TavAuthStoredData::enSCRAM_SHA256, 4096, "010203", 3},
      {"standard alphabet with padding",
       "1:50:+/8=:AA==", TavAuthStoredData::enSCRAM_SHA256_PBKDF2_HMAC_SHA256_MD5, 50, "fbff", 1},
      {"URL-safe form of the same", "1:50:-_8:AA",
       TavAuthStoredData::enSCRAM_SHA256_PBKDF2_HMAC_SHA256_MD5, 50, "fbff", 1},
      {"only digit and count", "0:4096", TavAuthStoredData::enSCRAM_SHA256, 4096, "", 0},
      {"a fifth field is ignored", "3:7:AQ:AQ:junk", TavAuthStoredData::enSCRAM_SHA512, 7, "01", 1},
  };
  // One object reads all the rows, so each call must replace all fields: the row with just digit
  // and count expects an empty salt and no keys right after a row that had both.
  for (const Good& g : goods) {
    SCOPED_TRACE(g.pszLabel);
    ASSERT_TRUE(data.FromStr(g.pszText, err, sErr)) << Std(sErr);
    EXPECT_EQ(data.m_type, g.eType);
    EXPECT_EQ(data.m_iterations, g.nCount);
    EXPECT_EQ(Hex(data.m_salt), g.pszSaltHex);
    EXPECT_EQ(data.m_keys.GetLength(), g.nKeys);
  }
  // The type has to be a single digit from 0 to 3 followed by a colon, so "4" and "00" are refused
  // although both are numbers.
  for (const char* pszBad : {"4:4096:AQ:AQ", "", "04096", "x:1:AQ:AQ", "00:1:AQ:AQ"}) {
    EXPECT_FALSE(data.FromStr(pszBad, err, sErr)) << pszBad;
    EXPECT_EQ(Std(sErr), "Wrong data format") << pszBad;
    EXPECT_EQ(err, TavTErr_Failure);
  }
}

// ---------------------------------------------------------------------------
// The client

class ScramClientTest : public ::testing::Test {
 protected:
  // A fresh exchange with the client nonce "cn", and the server-first
  // message `sServerFirst` read.
  bool First(TavScramAuthClient& client, const CStr& sServerFirst) {
    // A client-first message starts a new exchange whatever came before, which is why one client
    // can be used for several calls.
    client.MakeClientFirstMessage("user", "pencil", "cn");
    return client.ParseServerFirstMessage(sServerFirst, m_err, m_sErr);
  }
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ScramClientTest, ServerFirstMessages) {
  struct Case {
    const char* pszLabel;
    const char* pszMessage;
    // A count from 100 to 10,000,000 is accepted, limits included. The upper limit bounds the work
    // a server can demand, as the client runs PBKDF2 that many times. A count too large for 32
    // bits must read as too high and must not wrap round to a small number.
    const char* pszError;  // null: accepted
  } cases[] = {
      {"count of 100", "r=cnsn,s=c2FsdA==,i=100", nullptr},
      {"nonce with nothing added", "r=cn,s=c2FsdA==,i=4096", nullptr},
      {"any order, unknown attributes", "m=ext,i=4096,s=c2FsdA==,r=cnsn", nullptr},
      {"count of 10,000,000", "r=cnsn,s=c2FsdA==,i=10000000", nullptr},
      {"no count", "r=cnsn,s=c2FsdA==", "SCRAM Auth: bad server response - no iterations count"},
      {"count of 99", "r=cnsn,s=c2FsdA==,i=99",
       "SCRAM Auth: bad server response - iterations count is too low"},
      {"count no number", "r=cnsn,s=c2FsdA==,i=many",
       "SCRAM Auth: bad server response - iterations count is too low"},
      {"count above 10,000,000", "r=cnsn,s=c2FsdA==,i=10000001",
       "SCRAM Auth: bad server response - iterations count is too high"},
      {"count that overflows", "r=cnsn,s=c2FsdA==,i=99999999999999",
       "SCRAM Auth: bad server response - iterations count is too high"},
      {"no salt", "r=cnsn,i=4096", "SCRAM Auth: bad server response"},
      {"no nonce", "s=c2FsdA==,i=4096", "SCRAM Auth: bad server response"},
      {"other client nonce", "r=xnsn,s=c2FsdA==,i=4096",
       "SCRAM Auth: bad server response - nonce mismatch"},
      {"nonce shorter than the client's", "r=c,s=c2FsdA==,i=4096",
       "SCRAM Auth: bad server response - nonce mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavScramAuthClient client;
    // The server's nonce has to begin with the client's own "cn"; this ties the reply to this
    // exchange. A nonce with nothing added still passes.
    const bool bOk = First(client, c.pszMessage);
    if (c.pszError == nullptr) {
      EXPECT_TRUE(bOk) << Std(m_sErr);
      EXPECT_EQ(client.GetState(), TavScramAuthClient::enServerFirstMessageRecieved);
    } else {
      EXPECT_FALSE(bOk);
      EXPECT_EQ(Std(m_sErr), c.pszError);
      EXPECT_EQ(m_err, static_cast<TavErrType>(9));
      // A refused message ends the exchange, so the client cannot go on to make a proof from
      // half-read data.
      EXPECT_EQ(client.GetState(), TavScramAuthClient::enFailed);
    }
  }
  // This message would be accepted after a client-first message with the nonce "cn". Here none was
  // sent, so the state alone decides.
  TavScramAuthClient idle;
  EXPECT_FALSE(idle.ParseServerFirstMessage("r=cn,s=c2FsdA==,i=4096", m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: unexpected server response");
}

// "o=" switches the variant for one exchange; the next starts from the
// constructor's again.
TEST_F(ScramClientTest, VariantOptionLastsOneExchange) {
  struct Case {
    const char* pszOption;
    Alg eAlg;
  } cases[] = {{"", TavAuthAlgCommon::enAuthAlgSha1},
               {",o=s512", TavAuthAlgCommon::enAuthAlgSha512},
               {",o=s256ps512", TavAuthAlgCommon::enAuthAlgSha256Pbkdf2Sha512},
               {",o=pwdMD5", TavAuthAlgCommon::enAuthAlgSha256PwdMd5},
               {",o=other", TavAuthAlgCommon::enAuthAlgSha1}};
  // One client serves all rows, so a variant left over from the row before would show. The row
  // with an unknown option expects the constructor's variant, not an error.
  TavScramAuthClient client(TavAuthAlgCommon::enAuthAlgSha1);
  for (const Case& c : cases) {
    ASSERT_TRUE(First(client, CStr("r=cnsn,s=c2FsdA==,i=4096") + c.pszOption)) << c.pszOption;
    EXPECT_EQ(client.GetAlgorithm(), c.eAlg) << c.pszOption;
    // The reset happens as soon as the next exchange begins, before any server reply is read.
    client.MakeClientFirstMessage("user", "pencil", "cn");
    EXPECT_EQ(client.GetAlgorithm(), TavAuthAlgCommon::enAuthAlgSha1);
  }
}

// The key cache serves only the password, salt, count and variant it was
// made for: every exchange below must still verify against its own server.
TEST_F(ScramClientTest, CachedKeysFollowTheirInputs) {
  // From the third row on each row changes exactly one input of the row before, so a cache that
  // ignored that input would hand out the old keys and the proof would fail.
  struct Case {
    const char* pszLabel;
    const char* pszPassword;
    const char* pszSalt;
    uint32_t nIterations;
    Alg eAlg;
  } cases[] = {
      {"first", "pencil", "salt", 4096, TavAuthAlgCommon::enAuthAlgSha256},
      {"same again (cached)", "pencil", "salt", 4096, TavAuthAlgCommon::enAuthAlgSha256},
      {"other password", "crayon", "salt", 4096, TavAuthAlgCommon::enAuthAlgSha256},
      {"other salt", "crayon", "pepper", 4096, TavAuthAlgCommon::enAuthAlgSha256},
      {"other count", "crayon", "pepper", 4097, TavAuthAlgCommon::enAuthAlgSha256},
      {"other variant", "crayon", "pepper", 4097, TavAuthAlgCommon::enAuthAlgSha512},
  };
  // Declared outside the loop, since its cache has to survive from row to row; the server is new
  // each time.
  TavScramAuthClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavScramAuthServer server;
    bool bStartOver = false;
    ASSERT_TRUE(server.ParseClientMessage(
        client.MakeClientFirstMessage("user", c.pszPassword, "cn"), bStartOver, m_err, m_sErr));
    // The verifier also sets the server's variant. In the last row the client starts with its
    // default and learns of SHA-512 through the "o=" option of the server-first message.
    HandVerifier(server, c.eAlg, c.pszPassword, c.pszSalt, c.nIterations);
    ASSERT_TRUE(client.ParseServerFirstMessage(server.MakeServerFirstMessage("sn"), m_err, m_sErr));
    CStr sFinal, sServerFinal;
    ASSERT_TRUE(client.MakeClientFinalMessage(sFinal, m_err, m_sErr));
    ASSERT_TRUE(server.ParseClientMessage(sFinal, bStartOver, m_err, m_sErr));
    EXPECT_TRUE(server.VerifyClient(m_err, m_sErr)) << Std(m_sErr);
    ASSERT_TRUE(server.MakeServerFinalMessage(sServerFinal, m_err, m_sErr));
    ASSERT_TRUE(client.ParseServerFinalMessage(sServerFinal, m_err, m_sErr));
    EXPECT_TRUE(client.VerifyServer(m_err, m_sErr));
  }
}

TEST_F(ScramClientTest, ServerFinalMessages) {
  struct Case {
    const char* pszLabel;
    const char* pszMessage;
    // An error from the server leads to one of two states: enAuthRejected when the login was
    // turned down, enServerError for other errors, whose text is then passed on. A message with
    // neither signature nor error ends in enFailed.
    TavScramAuthClient::EnState eState;
    const char* pszError;
  } cases[] = {
      {"unknown user", "e=unknown-user", TavScramAuthClient::enAuthRejected, "Unauthorized"},
      {"other error", "e=other-error", TavScramAuthClient::enAuthRejected, "Unauthorized"},
      {"invalid proof", "e=invalid-proof", TavScramAuthClient::enServerError,
       "SCRAM Auth: invalid-proof"},
      {"signature, then error", "v=AAAA,e=other-error", TavScramAuthClient::enAuthRejected,
       "Unauthorized"},
      {"nothing", "x=1", TavScramAuthClient::enFailed, "SCRAM Auth: bad server response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavScramAuthClient client;
    ASSERT_TRUE(First(client, "r=cnsn,s=c2FsdA==,i=100"));
    CStr sFinal;
    // The client-final message has to be made first, because a server-final message is expected
    // after it and not earlier.
    ASSERT_TRUE(client.MakeClientFinalMessage(sFinal, m_err, m_sErr));
    // An error in the message outweighs a signature in the same message: "v=AAAA,e=other-error" is
    // a rejection and never reaches VerifyServer.
    EXPECT_FALSE(client.ParseServerFinalMessage(c.pszMessage, m_err, m_sErr));
    EXPECT_EQ(client.GetState(), c.eState);
    EXPECT_EQ(Std(m_sErr), c.pszError);
  }
}

// ---------------------------------------------------------------------------
// The server

class ScramServerTest : public ::testing::Test {
 protected:
  // A verified exchange of `m_client` and `m_server` (state 8 on both).
  void Login() {
    // Runs a full exchange on the two members. It may be called again on the same server, also
    // after a rejected login, because a client-first message starts a new exchange. The nonces are
    // the same each time.
    bool bStartOver = false;
    ASSERT_TRUE(m_server.ParseClientMessage(
        m_client.MakeClientFirstMessage("user", "pencil", "cnonce"), bStartOver, m_err, m_sErr));
    HandVerifier(m_server, TavAuthAlgCommon::enAuthAlgSha256, "pencil", "salt", 4096);
    ASSERT_TRUE(
        m_client.ParseServerFirstMessage(m_server.MakeServerFirstMessage("snonce"), m_err, m_sErr));
    // The message is kept so that tests can send it a second time as a replay.
    ASSERT_TRUE(m_client.MakeClientFinalMessage(m_sLastFinal, m_err, m_sErr));
    ASSERT_TRUE(Verify(m_sLastFinal));
  }
  // One final or re-authentication message through the server, with the
  // server-final message back to the client.
  bool Verify(const CStr& sMessage) {
    // Returns false when the server refuses the message or its proof. Once the server has
    // accepted, the way back to the client must work too, so failures there are reported by the
    // EXPECT lines as well.
    bool bStartOver = false;
    if (!m_server.ParseClientMessage(sMessage, bStartOver, m_err, m_sErr)) return false;
    if (!m_server.VerifyClient(m_err, m_sErr)) return false;
    CStr sServerFinal;
    EXPECT_TRUE(m_server.MakeServerFinalMessage(sServerFinal, m_err, m_sErr));
    EXPECT_TRUE(m_client.ParseServerFinalMessage(sServerFinal, m_err, m_sErr));
    return m_client.VerifyServer(m_err, m_sErr);
  }
  // Makes a re-authentication message: a new client nonce with the server nonce of the running
  // exchange, and no further server-first message. The server learns of it when the test passes it
  // on, normally through Verify.
  CStr Next(const char* pszNonce) {
    CStr s;
    EXPECT_TRUE(m_client.MakeClientNextMessage(pszNonce, s, m_err, m_sErr));
    return s;
  }

  TavScramAuthClient m_client;
  TavScramAuthServer m_server;
  CStr m_sLastFinal;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ScramServerTest, ReauthenticationAndReplay) {
  Login();
  // Verified (6) and server-final sent (8): the same message again is a
  // replay, refused without ending the exchange.
  bool bStartOver = false;
  EXPECT_FALSE(m_server.ParseClientMessage(m_sLastFinal, bStartOver, m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: protocol error");
  // The refusal leaves the state as it was, so somebody who repeats an old message cannot end the
  // exchange of the real client.
  EXPECT_EQ(m_server.GetState(), TavScramAuthServer::enServerFinalMessageSent);

  const CStr sNext = Next("fresh1");
  const std::string sAuth = Std(m_client.GetAuthMessage());
  // The signed text keeps the client-first and server-first parts of the original login. Its last
  // part alone changes, with the new nonce "fresh1" joined to the unchanged server part "snonce".
  EXPECT_EQ(sAuth.rfind("n=user,r=cnonce,r=cnoncesnonce,s=", 0), 0u) << sAuth;
  EXPECT_NE(sAuth.find(",c=biws,r=fresh1snonce"), std::string::npos) << sAuth;
  ASSERT_TRUE(m_server.ParseClientMessage(sNext, bStartOver, m_err, m_sErr)) << Std(m_sErr);
  ASSERT_TRUE(m_server.VerifyClient(m_err, m_sErr));
  EXPECT_EQ(m_server.GetState(), TavScramAuthServer::enClientVerified);
  // The nonce is remembered from the moment of verification, so a repeat is refused even before
  // the server-final message has been made.
  EXPECT_FALSE(m_server.ParseClientMessage(sNext, bStartOver, m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: protocol error");
  EXPECT_EQ(m_server.GetState(), TavScramAuthServer::enClientVerified);
  // No server-final message was made for "fresh1"; the server takes the next message from the
  // verified state as well.
  EXPECT_TRUE(Verify(Next("fresh2")));

  // A new client part must keep the server part.
  EXPECT_FALSE(
      m_server.ParseClientMessage("c=biws,r=fresh3other,p=AAAA", bStartOver, m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: server nonce mismatch");
  // A nonce with a foreign server part is refused before any proof is looked at, and the exchange
  // stays open for the next message.
  EXPECT_EQ(m_server.GetState(), TavScramAuthServer::enServerFinalMessageSent);
  EXPECT_TRUE(Verify(Next("fresh4")));
}

// The fault: only the nonce verified last was refused, so the header of
// any earlier request was accepted again once a later one had come.
TEST_F(ScramServerTest, EveryVerifiedMessageStaysAReplay) {
  Login();
  // A copy of the login's own final message, which must count as used just like the later ones.
  const CStr sFirst = m_sLastFinal;
  const CStr sSecond = Next("second");
  ASSERT_TRUE(Verify(sSecond)) << Std(m_sErr);
  ASSERT_TRUE(Verify(Next("third"))) << Std(m_sErr);
  // Two later messages have been verified since the first and one since the second, so remembering
  // just the latest nonce would let both through.
  for (const CStr* pOld : {&sFirst, &sSecond}) {
    bool bStartOver = false;
    EXPECT_FALSE(m_server.ParseClientMessage(*pOld, bStartOver, m_err, m_sErr)) << Std(*pOld);
    EXPECT_EQ(Std(m_sErr), "SCRAM Auth: protocol error");
    EXPECT_FALSE(bStartOver);
    EXPECT_EQ(m_server.GetState(), TavScramAuthServer::enServerFinalMessageSent);
  }
  EXPECT_TRUE(Verify(Next("fourth"))) << "the refusals do not end the exchange";

  // The memory of one exchange is bounded: past it the client starts over,
  // and the new exchange knows none of the old nonces (a new server nonce
  // makes them useless anyway).
  for (int i = 4; i < kTavScramMaxVerifiedNonces; i++) {
    const std::string sNonce = "n" + std::to_string(i);
    ASSERT_TRUE(Verify(Next(sNonce.c_str()))) << i << ": " << Std(m_sErr);
  }
  bool bStartOver = false;
  EXPECT_FALSE(m_server.ParseClientMessage(Next("one-too-many"), bStartOver, m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: reauth");
  // The flag tells the caller that the message was refused for want of an exchange to continue, so
  // the client should log in anew; it does not mean a wrong password.
  EXPECT_TRUE(bStartOver);
  EXPECT_EQ(m_server.GetState(), TavScramAuthServer::enNotStarted);
  // The old nonces are forgotten, but the old message is of no use: in the initial state there is
  // no exchange it could belong to.
  EXPECT_FALSE(m_server.ParseClientMessage(sFirst, bStartOver, m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: reauth");
  // The client still holds the exchange that the server has dropped, so the test starts it afresh
  // as well.
  m_client = TavScramAuthClient();
  Login();
  EXPECT_TRUE(Verify(Next("again"))) << Std(m_sErr);
}

TEST_F(ScramServerTest, WrongProofsAndProtocolErrors) {
  bool bStartOver = false;
  // A client-final message without an exchange before it. The server asks for a new login instead
  // of reporting an error in the password.
  EXPECT_FALSE(m_server.ParseClientMessage("c=biws,r=abc,p=AAAA", bStartOver, m_err, m_sErr));
  EXPECT_TRUE(bStartOver);
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: reauth");

  Login();
  CStr sProof = Next("x1");
  // A 32-byte proof takes 44 Base64 characters, the last one "=". Replacing the final 8 by another
  // valid group keeps the length at 32 bytes, so the length check passes and the comparison itself
  // has to fail.
  sProof.Truncate(sProof.GetLength() - 8);
  sProof += "AAAAAAA=";  // same length, other proof
  ASSERT_TRUE(m_server.ParseClientMessage(sProof, bStartOver, m_err, m_sErr));
  EXPECT_FALSE(m_server.VerifyClient(m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "Wrong password");
  EXPECT_EQ(m_server.GetState(), TavScramAuthServer::enClientRejected);
  // Unlike a replay, a wrong proof ends the exchange: even a properly made next message is refused
  // until a new login.
  EXPECT_FALSE(m_server.ParseClientMessage(Next("x2"), bStartOver, m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: protocol error");

  Login();
  // The nonce ends in the server part "snonce" and passes. The proof decodes to 3 bytes instead of
  // 32, which is caught before the comparison.
  ASSERT_TRUE(
      m_server.ParseClientMessage("c=biws,r=x3cnoncesnonce,p=AAAA", bStartOver, m_err, m_sErr));
  EXPECT_FALSE(m_server.VerifyClient(m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SCRAM Auth: signature length mismatch");
  // A proof of the wrong length counts as a refused login, not as a failed computation.
  EXPECT_EQ(m_err, TavTErr_Refused);
}

TEST_F(ScramServerTest, ClientMessageShapes) {
  struct Case {
    const char* pszLabel;
    const char* pszMessage;
    // Attributes may come in either order, but their combination decides the kind of message: n
    // with r is a client-first message, and a p beside them fits neither kind. A demand for
    // channel binding is refused, not ignored.
    const char* pszError;  // null: a client-first message taken
  } cases[] = {
      {"r before n", "n,,r=abc,n=user", nullptr},
      {"escaped comma", "n,,n=a=2Cb,r=abc", nullptr},
      {"n, r and p together", "n,,n=user,r=abc,p=AAAA", "SCRAM Auth: bad request"},
      {"r alone", "r=abc", "SCRAM Auth: bad request"},
      {"channel binding asked", "p=tls-server-end-point,,n=user,r=abc", "SCRAM Auth: bad request"},
      {"empty", "", "SCRAM Auth: bad request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavScramAuthServer server;
    bool bStartOver = false;
    const bool bOk = server.ParseClientMessage(c.pszMessage, bStartOver, m_err, m_sErr);
    if (c.pszError == nullptr) {
      EXPECT_TRUE(bOk) << Std(m_sErr);
      EXPECT_EQ(server.GetState(), TavScramAuthServer::enClientFirstMessageReceived);
    } else {
      EXPECT_FALSE(bOk);
      EXPECT_EQ(Std(m_sErr), c.pszError);
      // Unlike the missing exchange in the test above, a malformed message ends in the failed
      // state.
      EXPECT_EQ(server.GetState(), TavScramAuthServer::enFailed);
    }
  }
  TavScramAuthServer server;
  bool bStartOver = false;
  ASSERT_TRUE(server.ParseClientMessage("n,,n=a=2Cb,r=abc", bStartOver, m_err, m_sErr));
  EXPECT_EQ(Std(server.GetClientUserName()), "a,b");
  // The keys are placeholders, so the proof cannot match; the result of VerifyClient is ignored
  // below because the test is about the user name.
  server.SetUserAuthInfo("", TavAuthAlgCommon::enAuthAlgSha256, "salt", 4096, "k", "k");
  server.MakeServerFirstMessage("sn");
  ASSERT_TRUE(server.ParseClientMessage("c=biws,r=abcsn,p=AAAA", bStartOver, m_err, m_sErr));
  server.VerifyClient(m_err, m_sErr);
  // The final message carries no user name, so the server has to keep the unescaped one from the
  // first message.
  EXPECT_EQ(Std(server.GetClientUserName()), "a,b");

  // Variant 2 cannot be named: no "o=", and a soft assertion.
  zemo::test::CAssertCapture capture;
  TavScramAuthServer sha224;
  ASSERT_TRUE(sha224.ParseClientMessage("n,,n=u,r=abc", bStartOver, m_err, m_sErr));
  sha224.SetUserAuthInfo("", TavAuthAlgCommon::enAuthAlgSha224, "salt", 4096, "k", "k");
  // The message is still made, without naming the variant; c2FsdA== is the Base64 form of "salt".
  EXPECT_EQ(Std(sha224.MakeServerFirstMessage("sn")), "r=abcsn,s=c2FsdA==,i=4096");
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
}

}  // namespace
