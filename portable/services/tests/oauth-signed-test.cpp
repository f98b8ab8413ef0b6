// Signed OAuth2 states and parameter signatures (checked against OpenSSL's
// own PBKDF2 and HMAC), RS256 id token checks and client assertions
// (against Python's PyJWT as the independent side), and the interactive
// sign-in through its loopback server with a scripted browser: the code
// flow with PKCE against the provider stand-in, the implicit flow with
// every id token check, busy ports, refusals, time-out and stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/formats/tav-url.h"
#include "portable/services/tav-oauth.h"
#include "testsupport/assert-capture.h"
#include "testsupport/oauth-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using CBytes = TAV::CTavArray<unsigned char>;
using zemo::test::CTempDir;

namespace {

// Both conversions pass the length along, because nonces, keys and MACs travel through them as raw
// bytes and may contain a zero byte that would otherwise end the text early.
std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// The product code and OracleKey both derive from this one secret, so a signature made by either
// side can be compared with the other's.
const std::string kSecret(64, '\x5a');

// Seconds as the code under test sees them. Literal times in the tests are relative to this start:
// 1800000600 is 600 seconds later, 1799999999 one second before.
int64_t g_nNow = 1'800'000'000;
int64_t TestClock() { return g_nNow; }

// The master secret and the test clock for one test.
class OAuthSigned : public ::testing::Test {
 protected:
  // The time is set again for each test because AStateLivesSixHundredSecondsAndNeedsTheSecret
  // moves it, and a changed start would break the literal expiry times elsewhere.
  void SetUp() override {
    QzSetOAuth2MasterSecret(kSecret.data(), static_cast<int>(kSecret.size()));
    g_nNow = 1'800'000'000;
    TavOAuth2SetClock(&TestClock);
  }
  // Clock and secret are set through global functions, so both are undone here; otherwise they
  // would stay in force for tests that do not use this fixture.
  void TearDown() override {
    TavOAuth2SetClock(nullptr);
    QzClearOAuth2MasterSecret();
  }
};

// The second argument true asks for the URL form of Base64, the one used in states and tokens: no
// '+', '/' or '='.
std::string B64u(const std::string& s) { return Std(TavBase64Encode(C(s), true)); }
std::string UnB64(const std::string& s) { return Std(TavBase64Decode8(C(s))); }

// The shared key and the HMAC as OpenSSL computes them directly.
std::string OracleKey(const std::string& sNonce) {
  // The nonce is the salt, with 24 rounds of SHA-256 and 64 bytes of output. These parameters must
  // match the product's derivation exactly, or each signature comparison in the state tests fails.
  unsigned char key[64];
  PKCS5_PBKDF2_HMAC(kSecret.data(), static_cast<int>(kSecret.size()),
                    reinterpret_cast<const unsigned char*>(sNonce.data()),
                    static_cast<int>(sNonce.size()), 24, EVP_sha256(), 64, key);
  return std::string(reinterpret_cast<char*>(key), 64);
}
std::string OracleMac(const std::string& sKey, const std::string& sText) {
  // SHA-256 gives a 32-byte MAC; HMAC writes that length to n.
  unsigned char mac[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), sKey.data(), static_cast<int>(sKey.size()),
       reinterpret_cast<const unsigned char*>(sText.data()), sText.size(), mac, &n);
  return std::string(reinterpret_cast<char*>(mac), n);
}
// A state signed as a maker holding the secret would, over any client state.
std::string SignedState(const std::string& sNonce, const std::string& sClientJson) {
  // The MAC covers the encoded text with its version and dots, not the decoded bytes. Because the
  // signature is right whatever sClientJson holds, tests can reach the checks that come after the
  // signature check.
  const std::string sBody = "1." + B64u(sNonce) + "." + B64u(sClientJson);
  return sBody + "." + B64u(OracleMac(OracleKey(sNonce), sBody));
}

struct Verdict {
  bool bOk;
  std::string sErr, sCaller, sNonce;
};
// Runs the verification and copies its outputs into plain strings. Each refusal must also set the
// error code to TavTErr_Failure, which is checked here so that the tests need to compare the text
// alone.
Verdict Verify(const std::string& sState) {
  CStr sCaller, sErr;
  CBytes nonce;
  TavTermErr err;
  Verdict v;
  v.bOk = QzParseAndVerifyOAuth2State(C(sState), sCaller, nonce, err, sErr);
  v.sErr = Std(sErr);
  v.sCaller = Std(sCaller);
  // The nonce is binary, so it is copied by count and not as a terminated string.
  v.sNonce.assign(reinterpret_cast<const char*>(nonce.GetData()), nonce.GetCount());
  if (!v.bOk) {
    EXPECT_EQ(err, TavTErr_Failure) << sState;
  }
  return v;
}

// Takes a generated state apart by hand: version, nonce, client state and signature, divided by
// three dots. The caller text holds quotes and a two-byte UTF-8 character, so it must be escaped
// on the way in and restored on the way out.
TEST_F(OAuthSigned, AStateMadeNowVerifiesAndCarriesItsTexts) {
  CStr sState, sErr;
  TavTermErr err;
  ASSERT_TRUE(QzGenerateOAuth2State("caller \"text\" \xC3\xA9", sState, err, sErr)) << Std(sErr);
  const std::string s = Std(sState);
  ASSERT_EQ(std::count(s.begin(), s.end(), '.'), 3) << s;
  EXPECT_EQ(s.substr(0, 2), "1.");
  EXPECT_EQ(s.find_first_of("+/="), std::string::npos) << s;

  // The signature is what OpenSSL's own PBKDF2 and HMAC give.
  const size_t nSig = s.rfind('.');
  // The nonce lies between the dot after the version and the next one. Searching from index 2
  // skips "1.", and the same 2 is taken off to turn the position into a length.
  const std::string sNonce = UnB64(s.substr(2, s.find('.', 2) - 2));
  EXPECT_EQ(sNonce.size(), 16u);
  EXPECT_EQ(UnB64(s.substr(nSig + 1)), OracleMac(OracleKey(sNonce), s.substr(0, nSig)));

  const Verdict v = Verify(s);
  ASSERT_TRUE(v.bOk) << v.sErr;
  EXPECT_EQ(v.sCaller, "caller \"text\" \xC3\xA9");
  // The client state is the third part, between the second dot and the last one; the two extra
  // subtractions leave out both dots.
  const std::string sClient = UnB64(s.substr(s.find('.', 2) + 1, nSig - s.find('.', 2) - 1));
  // The expiry is the test clock plus 600. The nonce that verification hands back is the "r"
  // member of this JSON, a different one from the nonce in the state's second part.
  EXPECT_EQ(sClient.rfind("{\"e\":1800000600,\"u\":", 0), 0u) << sClient;
  EXPECT_NE(sClient.find("\"r\":\"" + B64u(v.sNonce) + "\"}"), std::string::npos) << sClient;
  EXPECT_EQ(v.sNonce.size(), 16u);

  // Two states never share their nonces.
  CStr sOther;
  ASSERT_TRUE(QzGenerateOAuth2State("caller", sOther, err, sErr));
  // 16 bytes make 22 characters of unpadded Base64, so with "1." the first 24 characters cover the
  // whole nonce.
  EXPECT_NE(Std(sOther).substr(0, 24), s.substr(0, 24));
}

TEST_F(OAuthSigned, EveryAlteredOrMalformedStateIsRefusedWithItsReason) {
  CStr sState, sErr;
  TavTermErr err;
  ASSERT_TRUE(QzGenerateOAuth2State("u", sState, err, sErr));
  const std::string s = Std(sState);
  const size_t nSig = s.rfind('.');
  // Any character of the signed parts changed.
  for (size_t i = 0; i < nSig; ++i) {
    if (s[i] == '.') continue;
    std::string t = s;
    t[i] = t[i] == 'A' ? 'B' : 'A';
    const Verdict v = Verify(t);
    EXPECT_FALSE(v.bOk) << i;
    // Index 0 is the version digit, whose refusal has its own text and is covered by the table
    // below.
    if (i > 0) {
      EXPECT_TRUE(v.sErr == "bad signature" || v.sErr.find("base64") != std::string::npos ||
                  v.sErr.find("short") != std::string::npos)
          << i << ": " << v.sErr;
    }
  }
  // Fixed nonces of the accepted 16 bytes, one for the key and one for the client state. Their
  // different contents let the last check of this test tell which of the two a verification
  // returns.
  const std::string sNonce(16, '\x01'), sR = B64u(std::string(16, '\x02'));
  const std::string sGood = "{\"e\":1800000600,\"u\":\"x\",\"r\":\"" + sR + "\"}";
  const std::string sBody = "1." + B64u(sNonce) + "." + B64u(sGood);
  struct Case {
    const char* name;
    std::string sState, sErr;
  };
  // The rows follow the checks from the outside in. Changing the version to 2 also breaks the
  // signature, yet the version is what gets reported. Rows built with SignedState carry a valid
  // signature, so they fail on the client state itself, such as an expiry given as a quoted
  // number.
  const std::vector<Case> cases = {
      {"no dot", "1", "bad state syntax (1)"},
      {"version 2", "2" + SignedState(sNonce, sGood).substr(1), "bad state version"},
      {"one dot", "1.abc", "bad state syntax (2)"},
      {"empty nonce", "1..x.y", "empty nonce"},
      {"nonce not Base64", "1.a*b.x.y", "bad nonce (base64)"},
      {"nonce of 12 bytes", "1." + B64u(std::string(12, 'n')) + ".x.y", "nonce too short"},
      {"no signature part", "1." + B64u(sNonce) + ".x", "bad state syntax (1)"},
      {"empty signature", sBody + ".", "empty signature"},
      {"signature not Base64", sBody + ".**", "bad signature (base64)"},
      {"signature of 31 bytes", sBody + "." + B64u(std::string(31, 's')), "signature too short"},
      {"signature of 33 bytes", sBody + "." + B64u(std::string(33, 's')), "signature too short"},
      {"wrong signature", sBody + "." + B64u(std::string(32, 's')), "bad signature"},
      {"empty client state", SignedState(sNonce, ""), "empty client state"},
      {"no expiry", SignedState(sNonce, "{\"u\":\"x\",\"r\":\"" + sR + "\"}"),
       "client state has expired"},
      {"expiry as text", SignedState(sNonce, "{\"e\":\"1900000000\",\"u\":\"x\",\"r\":\"" + sR + "\"}"),
       "client state has expired"},
      {"past expiry", SignedState(sNonce, "{\"e\":1799999999,\"u\":\"x\",\"r\":\"" + sR + "\"}"),
       "client state has expired"},
      {"no redirector nonce", SignedState(sNonce, "{\"e\":1800000600,\"u\":\"x\"}"),
       "empty redirector nonce"},
      {"redirector nonce of 12 bytes",
       SignedState(sNonce, "{\"e\":1800000600,\"r\":\"" + B64u(std::string(12, 'r')) + "\"}"),
       "redirector nonce too short"},
      {"redirector nonce not Base64", SignedState(sNonce, "{\"e\":1800000600,\"r\":\"**\"}"),
       "bad redirector nonce (base64)"},
  };
  for (const Case& c : cases) {
    const Verdict v = Verify(c.sState);
    EXPECT_FALSE(v.bOk) << c.name;
    EXPECT_EQ(v.sErr, c.sErr) << c.name;
  }
  // A hand-made state with a later duplicate member and text after the
  // object still verifies, the later member winning.
  const Verdict v = Verify(SignedState(
      sNonce, "{\"u\":\"first\",\"e\":1800000600,\"u\":\"second\",\"r\":\"" + sR + "\"} tail"));
  EXPECT_TRUE(v.bOk) << v.sErr;
  EXPECT_EQ(v.sCaller, "second");
  EXPECT_EQ(v.sNonce, std::string(16, '\x02'));
}

// The expiry second itself still counts as valid: a state made at 1800000000 passes at 1800000600
// and is refused at 1800000601.
TEST_F(OAuthSigned, AStateLivesSixHundredSecondsAndNeedsTheSecret) {
  CStr sState, sErr;
  TavTermErr err;
  ASSERT_TRUE(QzGenerateOAuth2State("u", sState, err, sErr));
  g_nNow += 600;
  EXPECT_TRUE(Verify(Std(sState)).bOk);
  g_nNow += 1;
  EXPECT_EQ(Verify(Std(sState)).sErr, "client state has expired");

  // Another party's secret, or none at all, signs nothing that verifies.
  g_nNow -= 601;
  // Taking 601 off undoes the 600 and the 1 added above, so the state is unexpired again and the
  // failures below can come from the secret alone.
  const std::string sOther(64, 'o');
  QzSetOAuth2MasterSecret(sOther.data(), 64);
  EXPECT_EQ(Verify(Std(sState)).sErr, "bad signature");
  QzClearOAuth2MasterSecret();
  EXPECT_EQ(Verify(Std(sState)).sErr, "failed to get shared key: no OAuth2 master secret is set");
  CStr sNew;
  EXPECT_FALSE(QzGenerateOAuth2State("u", sNew, err, sErr));
  EXPECT_EQ(Std(sErr), "failed to get shared key: no OAuth2 master secret is set");
}

TEST_F(OAuthSigned, ParametersAreSignedInTheirFixedOrderWithTheNonceKey) {
  // Nine values are joined by eight colons, with a missing one left blank. The call also adds the
  // missing names to the map, which is why an empty map holds 9 entries afterwards.
  TAV::CTavMap<CStr, CStr> params;
  EXPECT_EQ(Std(QzGetOAuth2ParamsToSign(params)), "::::::::");
  EXPECT_EQ(params.GetCount(), 9u);

  TAV::CTavMap<CStr, CStr> answer;
  answer[CStr("state")] = "st";
  answer[CStr("code")] = "c0de";
  answer[CStr("extra")] = "not signed";
  answer[CStr("token_type")] = "Bearer";
  // "code" is the second of the nine, "state" the eighth and "token_type" the ninth, so six colons
  // stand between "c0de" and "st" plus the one that ends each place. "extra" is not among the
  // signed names and leaves no trace.
  EXPECT_EQ(Std(QzGetOAuth2ParamsToSign(answer)), ":c0de::::::st:Bearer");

  const std::string sNonceA(16, 'a'), sNonceB(16, 'b');
  CBytes a, b;
  TavBase64DecodeBinary(C(B64u(sNonceA)), a);
  TavBase64DecodeBinary(C(B64u(sNonceB)), b);
  CStr sSigA, sSigB, sErr;
  TavTermErr err;
  // The same parameters are signed under two nonces. The signatures must differ, because the nonce
  // goes into the key and not into the signed text.
  ASSERT_TRUE(QzSignOAuth2Params(answer, a, sSigA, err, sErr));
  ASSERT_TRUE(QzSignOAuth2Params(answer, b, sSigB, err, sErr));
  EXPECT_NE(Std(sSigA), Std(sSigB));
  EXPECT_EQ(UnB64(Std(sSigA)), OracleMac(OracleKey(sNonceA), ":c0de::::::st:Bearer"));

  // The redirector nonce a verification gives back signs what the state's
  // maker expects.
  CStr sState;
  ASSERT_TRUE(QzGenerateOAuth2State("u", sState, err, sErr));
  CStr sCaller;
  CBytes redirector;
  ASSERT_TRUE(QzParseAndVerifyOAuth2State(sState, sCaller, redirector, err, sErr));
  CStr sSig;
  ASSERT_TRUE(QzSignOAuth2Params(answer, redirector, sSig, err, sErr));
  // The redirector nonce comes back as decoded bytes and goes into OracleKey in that form, just as
  // the product takes it.
  const std::string sR(reinterpret_cast<const char*>(redirector.GetData()), redirector.GetCount());
  EXPECT_EQ(UnB64(Std(sSig)), OracleMac(OracleKey(sR), ":c0de::::::st:Bearer"));
}

// ---------------------------------------------------------------------------
// Id tokens and client assertions, with PyJWT on the other side.

constexpr char kTool[] = R"PY(
import sys, json, jwt, base64
from jwt.algorithms import RSAAlgorithm
cmd = sys.argv[1]
if cmd == 'sign':
    key = open(sys.argv[2]).read()
    headers = json.loads(sys.argv[4])
    alg = headers.pop('signalg', 'RS256')
    print(jwt.encode(json.loads(sys.argv[3]), key, algorithm=alg, headers=headers))
elif cmd == 'rawsign':
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    k = serialization.load_pem_private_key(open(sys.argv[2], 'rb').read(), None)
    b = lambda t: base64.urlsafe_b64encode(t).rstrip(b'=').decode()
    signed = b(sys.argv[4].encode()) + '.' + b(sys.argv[3].encode())
    print(signed + '.' + b(k.sign(signed.encode(), padding.PKCS1v15(), hashes.SHA256())))
elif cmd == 'jwk':
    from cryptography.hazmat.primitives import serialization
    k = serialization.load_pem_private_key(open(sys.argv[2], 'rb').read(), None)
    d = json.loads(RSAAlgorithm.to_jwk(k.public_key()))
    print(d['e'], d['n'])
elif cmd == 'verify':
    from cryptography import x509
    cert = x509.load_pem_x509_certificate(open(sys.argv[2], 'rb').read())
    aud = sys.argv[4] or None
    claims = jwt.decode(sys.argv[3], cert.public_key(), algorithms=['RS256'], audience=aud,
                        options={'verify_aud': aud is not None, 'verify_exp': False,
                                 'verify_nbf': False})
    print(json.dumps({'header': jwt.get_unverified_header(sys.argv[3]), 'claims': claims}))
)PY";

// Makes a fresh RSA key with its certificate and a second, unrelated key in a temporary directory.
// Tokens are signed by the Python tool and checked by the product, or the other way round for
// client assertions.
class Jwt : public OAuthSigned {
 protected:
  static bool Have() { return zemo::test::RunToEnd({"/usr/bin/python3", "-c", "import jwt"}); }
  void SetUp() override {
    OAuthSigned::SetUp();
    // GTEST_SKIP returns from this SetUp but not from a derived one that called it, so
    // Interactive::SetUp has to ask IsSkipped itself.
    if (!Have()) GTEST_SKIP() << "needs /usr/bin/python3 with PyJWT (python3-jwt)";
    m_dir.Write("tool.py", kTool);
    ASSERT_TRUE(zemo::test::RunToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                      "-subj", "/CN=client", "-days", "2", "-keyout",
                                      m_dir.File("key.pem"), "-out", m_dir.File("cert.pem")}));
    ASSERT_TRUE(zemo::test::RunToEnd({"openssl", "genrsa", "-out", m_dir.File("other.pem"), "2048"}));
    // Key runs tool.py on key.pem, so both files must have been written before this point.
    m_key = Key("key.pem", "k1");
  }
  // Runs the tool and returns its output without the final newlines. A failed run gives an empty
  // string, which the callers test with ASSERT_FALSE or notice as a mismatch.
  std::string Py(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/usr/bin/python3", m_dir.File("tool.py")};
    all.insert(all.end(), args.begin(), args.end());
    const std::string sOut = m_dir.File("out.txt");
    if (!zemo::test::RunToEnd(all, sOut)) return "";
    std::string s = m_dir.Read("out.txt");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Turns the public half of a PEM key into the product's key type. The tool prints exponent and
  // modulus on one line separated by a space, so two stream reads split them. sKid is free to
  // choose, which lets a test give the wrong key a matching id.
  Jwk Key(const std::string& sPem, const std::string& sKid) {
    std::istringstream in(Py({"jwk", m_dir.File(sPem)}));
    std::string e, n;
    in >> e >> n;
    Jwk k;
    k.m_sKidA = C(sKid);
    k.m_sExponentA = C(e);
    k.m_sModulusA = C(n);
    return k;
  }
  // The default header names "k1", the id given to m_key, so a token signed with the defaults
  // verifies against that key.
  std::string Sign(const std::string& sPayload, const std::string& sHeaders = "{\"kid\":\"k1\"}",
                   const std::string& sPem = "key.pem") {
    return Py({"sign", m_dir.File(sPem), sPayload, sHeaders});
  }
  CTempDir m_dir;
  Jwk m_key;
};

// bOk says that the check could be carried out, bValid that the signature holds. A well-formed
// token with a wrong signature is therefore bOk without bValid, while a malformed one is neither.
struct Check {
  bool bOk, bValid;
  std::string sErr;
};
Check Verify(const std::string& sToken, const std::vector<Jwk>& keys) {
  TAV::CTavArray<Jwk> arr;
  for (const Jwk& k : keys) arr.Add(k);
  Check c;
  CStr sErr;
  TavTermErr err;
  // bValid is not initialised here, so the product has to write it on failure too;
  // MalformedTokensAndOtherAlgorithmsAreRefused reads it after each refusal.
  c.bOk = TavVerifyOIDCTokenSignature(C(sToken), arr, c.bValid, err, sErr);
  c.sErr = Std(sErr);
  return c;
}

TEST_F(Jwt, SignaturesOfTheMatchingKeyHoldAndNothingElse) {
  const std::string sToken = Sign("{\"sub\":\"alice\"}");
  ASSERT_FALSE(sToken.empty());
  Check c = Verify(sToken, {m_key});
  EXPECT_TRUE(c.bOk && c.bValid) << c.sErr;

  // One character of the payload changed: checked, not valid.
  std::string sAltered = sToken;
  // The dot's position plus 3 is the third character of the payload, so header and signature stay
  // as they were and the token still has its three pieces.
  const size_t nPayload = sAltered.find('.') + 3;
  sAltered[nPayload] = sAltered[nPayload] == 'A' ? 'B' : 'A';
  c = Verify(sAltered, {m_key});
  EXPECT_TRUE(c.bOk);
  EXPECT_FALSE(c.bValid);

  // The first key of the token's id is the one tried; no such key: not valid.
  const Jwk other = Key("other.pem", "k1");
  // The wrong key is listed first under the token's own id. The right one after it would verify,
  // so an invalid result shows that the search stops at the first match.
  c = Verify(sToken, {other, m_key});
  EXPECT_TRUE(c.bOk);
  EXPECT_FALSE(c.bValid);
  // The right key under the id "K1" is not found for "k1": key ids are compared with regard to
  // case.
  c = Verify(sToken, {Key("key.pem", "K1")});
  EXPECT_TRUE(c.bOk);
  EXPECT_FALSE(c.bValid);
  // Lower-case "rs256" in the header is the same algorithm.
  c = Verify(Py({"rawsign", m_dir.File("key.pem"), "{\"sub\":\"a\"}",
                  "{\"kid\":\"k1\",\"alg\":\"rs256\"}"}),
             {m_key});
  EXPECT_TRUE(c.bOk && c.bValid) << c.sErr;
}

// The errors are compared by their beginning, since the JSON error goes on with the parser's own
// text. Each row must leave both bOk and bValid false.
TEST_F(Jwt, MalformedTokensAndOtherAlgorithmsAreRefused) {
  const std::string sToken = Sign("{\"sub\":\"alice\"}");
  const std::string sHead = sToken.substr(0, sToken.find('.'));
  Jwk bad = m_key;
  bad.m_sModulusA = "***";
  // The key id matches m_key here, so the refusal comes from the algorithm and not from a missing
  // key.
  const std::string sHs = B64u("{\"alg\":\"HS256\",\"kid\":\"k1\"}") + ".e30.c2ln";
  struct Case {
    const char* name;
    std::string sToken;
    std::vector<Jwk> keys;
    std::string sErr;
  };
  const std::vector<Case> cases = {
      {"two pieces", "a.b", {m_key}, "Incorrect JWT token format"},
      {"four pieces", sToken + ".", {m_key}, "Incorrect JWT token format"},
      {"header not Base64", "*." + sToken.substr(sHead.size() + 1), {m_key},
       "Incorrect JWT token: bad base64 encoding"},
      {"header not JSON", B64u("[1]") + ".e30.c2ln", {m_key},
       "Incorrect JWT token: cannot parse JSON: "},
      {"signature not Base64", sHead + ".e30.**", {m_key}, "Incorrect JWT token: bad base64 encoding"},
      {"HS256", sHs, {m_key}, "Cannot verify JWT token: sign algorithm \"HS256\" is not supported"},
      {"no alg", B64u("{\"kid\":\"k1\"}") + ".e30.c2ln", {m_key},
       "Cannot verify JWT token: sign algorithm \"\" is not supported"},
      {"bad key", sToken, {bad}, "Cannot verify JWT token: bad RSA key"},
  };
  for (const Case& c : cases) {
    const Check r = Verify(c.sToken, c.keys);
    EXPECT_FALSE(r.bOk) << c.name;
    EXPECT_FALSE(r.bValid) << c.name;
    EXPECT_EQ(r.sErr.substr(0, c.sErr.size()), c.sErr) << c.name << ": " << r.sErr;
  }
}

// PyJWT checks the signature and the audience with the certificate's public key. The nonzero parts
// of the claims are then read from its printed JSON, which has a space after each colon, unlike
// the compact header decoded further down.
TEST_F(Jwt, ClientAssertionsVerifyElsewhereAndCarryTheirClaims) {
  const std::string sCert = m_dir.Read("cert.pem"), sKey = m_dir.Read("key.pem");
  CStr sAssertion, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavGetOAuth2ClientAssertionJwtRS256("client-1", C(sCert), C(sKey),
                                                  "https://login.example/token", sAssertion, err,
                                                  sErr))
      << Std(sErr);
  const std::string sOut =
      Py({"verify", m_dir.File("cert.pem"), Std(sAssertion), "https://login.example/token"});
  ASSERT_FALSE(sOut.empty()) << "PyJWT refused " << Std(sAssertion);
  // OpenSSL prints a label, '=' and pairs of hex digits parted by colons. Dropping the colons and
  // keeping what follows '=' leaves the plain hex form the key id is expected to have.
  ASSERT_TRUE(zemo::test::RunToEnd({"sh", "-c",
                                    "openssl x509 -noout -fingerprint -sha1 -in " +
                                        m_dir.File("cert.pem") + " | tr -d : | cut -d= -f2 > " +
                                        m_dir.File("fp.txt")}));
  std::string sFp = m_dir.Read("fp.txt");
  // Removes the newline that ends the command's output.
  sFp.pop_back();
  EXPECT_NE(sOut.find("\"kid\": \"" + sFp + "\""), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("\"typ\": \"JWT\""), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("\"iss\": \"client-1\""), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("\"sub\": \"client-1\""), std::string::npos) << sOut;
  // The test clock stands at 1800000000, so the assertion is valid from that second and for 600
  // seconds.
  EXPECT_NE(sOut.find("\"exp\": 1800000600"), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("\"nbf\": 1800000000"), std::string::npos) << sOut;
  const std::string sHeader = UnB64(Std(sAssertion).substr(0, Std(sAssertion).find('.')));
  EXPECT_EQ(sHeader.rfind("{\"typ\":\"JWT\",\"alg\":\"RS256\",\"kid\":\"" + sFp + "\",\"x5t\":\"", 0),
            0u)
      << sHeader;

  // Empty audience and client id leave their members out.
  ASSERT_TRUE(TavGetOAuth2ClientAssertionJwtRS256("", C(sCert), C(sKey), "", sAssertion, err, sErr));
  // The claims lie between the first and the last dot; the final 1 leaves the first dot out of the
  // length.
  const std::string sClaims = UnB64(Std(sAssertion).substr(Std(sAssertion).find('.') + 1,
                                                           Std(sAssertion).rfind('.') -
                                                               Std(sAssertion).find('.') - 1));
  EXPECT_EQ(sClaims.find("\"aud\""), std::string::npos) << sClaims;
  EXPECT_EQ(sClaims.find("\"iss\""), std::string::npos) << sClaims;
  EXPECT_EQ(sClaims.find("\"sub\""), std::string::npos) << sClaims;

  // Unreadable inputs fail with their step's text and leave no output.
  EXPECT_FALSE(TavGetOAuth2ClientAssertionJwtRS256("c", "junk", C(sKey), "a", sAssertion, err, sErr));
  EXPECT_TRUE(sAssertion.IsEmpty());
  EXPECT_EQ(Std(sErr).rfind("Cannot read X509 certificate: ", 0), 0u) << Std(sErr);
  EXPECT_FALSE(TavGetOAuth2ClientAssertionJwtRS256("c", C(sCert), "junk", "a", sAssertion, err, sErr));
  EXPECT_EQ(Std(sErr).rfind("Cannot read RSA private key: ", 0), 0u) << Std(sErr);
}

// ---------------------------------------------------------------------------
// The interactive sign-in, with a scripted browser.

// What the scripted browser does with the authorization URL it is given.
struct Browser {
  // Guards the fields that ScriptedBrowser and its threads both touch. The tests read them without
  // it, once the run is over or the threads are joined.
  std::mutex lock;
  std::map<std::string, std::string> request;   // the authorization request's fields
  std::string sListenUrl;                       // where it sent the redirect
  // Builds the redirect's query (or form body) from the request.
  std::function<std::string(const std::map<std::string, std::string>&)> answer;
  bool bFormPost = false;
  std::string sPath = "/cb";
  // Each opened URL adds one thread. A test that runs the sign-in again, or reads replies, joins
  // and clears these first; TearDown joins what is left.
  std::vector<std::thread> threads;
  std::vector<std::string> replies;
};
// The product takes a plain function for opening URLs, which cannot carry a fixture along, so
// ScriptedBrowser finds its Browser here. The fixture sets it in SetUp and resets it after the
// threads have ended.
Browser* g_pBrowser = nullptr;

// Splits a query or form body with the product's own parser and copies the map into a standard
// one, so that tests can use at(), which throws for a missing field.
std::map<std::string, std::string> Fields(const std::string& sQuery) {
  TavFormDataMap map;
  TavTermErr err;
  CStr sErr;
  ParseFormData(C(sQuery), map, err, sErr);
  std::map<std::string, std::string> out;
  for (__POSITION* pos = map.GetStartPosition(); pos;) {
    const auto* p = map.GetNext(pos);
    out[Std(p->m_key)] = Std(p->m_value);
  }
  return out;
}

// Sends one request and reads until the server closes the connection, which is why the requests
// ask for "Connection: close". If connecting or writing fails, the reply is empty.
std::string HttpExchange(int nPort, const std::string& sRequest) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(nPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string sReply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      write(fd, sRequest.data(), sRequest.size()) == static_cast<ssize_t>(sRequest.size())) {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) sReply.append(buf, n);
  }
  close(fd);
  return sReply;
}

// Takes the text after the last colon, so the caller must cut off the path first.
int PortOf(const std::string& sUrl) {
  const size_t nColon = sUrl.rfind(':');
  return std::stoi(sUrl.substr(nColon + 1));
}

// Stands in for the browser: reads the authorization URL, works out where the product listens,
// builds the scripted answer and sends it from a thread, so that the call can return to the
// sign-in. The lock is held while answer runs, so an answer must not take it again.
bool ScriptedBrowser(const CStr& sUrl, TavTermErr&, CStr&) {
  Browser& b = *g_pBrowser;
  const std::string s = Std(sUrl);
  std::lock_guard<std::mutex> lock(b.lock);
  b.request = Fields(s.substr(s.find('?') + 1));
  // The listen URL rides in the state when it differs from the redirect URI.
  const std::string sOuter = UnB64(b.request["state"]);
  const size_t nU = sOuter.find("{\"s\":{\"u\":\"");
  // The prefix is 11 characters long, so the listen URL starts at index 11 and ends before the
  // next quote. Without that prefix the redirect URI is itself the address to call.
  b.sListenUrl = nU == 0 ? sOuter.substr(11, sOuter.find('"', 11) - 11) : b.request["redirect_uri"];
  const int nPort = PortOf(b.sListenUrl.substr(0, b.sListenUrl.find('/', 8)));
  const std::string sAnswer = b.answer(b.request);
  const std::string sHost = "Host: 127.0.0.1\r\nConnection: close\r\n";
  // A request for another path goes first, as real browsers send them. The server has to answer it
  // and go on waiting for the redirect.
  std::string sFirst = "GET /favicon.ico HTTP/1.1\r\n" + sHost + "\r\n";
  std::string sRedirect =
      b.bFormPost ? "POST " + b.sPath + " HTTP/1.1\r\n" + sHost +
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(sAnswer.size()) + "\r\n\r\n" + sAnswer
                  : "GET " + b.sPath + "?" + sAnswer + " HTTP/1.1\r\n" + sHost + "\r\n";
  // Port and request texts are captured by value because they are locals of a function that
  // returns before the thread ends. The Browser is captured by reference and must outlive the
  // thread, which TearDown's join ensures.
  b.threads.emplace_back([&b, nPort, sFirst, sRedirect] {
    const std::string r1 = HttpExchange(nPort, sFirst);
    const std::string r2 = HttpExchange(nPort, sRedirect);
    std::lock_guard<std::mutex> l(b.lock);
    b.replies.push_back(r1);
    b.replies.push_back(r2);
  });
  return true;
}

// Leaves the consent URL as it is and ends the wait at the redirect by setting bDone, with a page
// whose text the code flow test looks for in the browser's second reply.
class CPageHandler : public ITavOAuth2Handler {
 public:
  bool PrepareConsentUrl(const CStr&, CStr&, ICopyCallbacks*, TavTermErr&, CStr&) override {
    return true;
  }
  void HandleRedirectRequest(const CStr&, const CStr&, bool& bDone, int& nStatus, CStr& sReason,
                             CTavHttpHeaders& headers, CStr& sBody) override {
    bDone = true;
    nStatus = 200;
    sReason = "OK";
    headers.SetOutHeader("Content-Type", "text/html");
    sBody = "<p>You may return to the program.</p>";
  }
};

// Lets the system pick a loopback port by listening on it, then closes the socket so that the
// server under test can bind the same number.
int FreePort() {
  int nPort = 0;
  const int fd = zemo::test::ListenLoopback(1, nPort);
  close(fd);
  return nPort;
}

class Interactive : public Jwt {
 protected:
  void SetUp() override {
    Jwt::SetUp();
    // A skip in Jwt::SetUp returns only to here. Without this check the rest would go on without
    // the key that Jwt::SetUp makes.
    if (IsSkipped()) return;
    ASSERT_TRUE(m_idp.Start());
    g_pBrowser = &m_browser;
    TavSetOpenUrlFunc(&ScriptedBrowser);
    m_nPort = FreePort();
    m_params.m_sAuthUrl = "https://Login.Example/authorize";
    m_params.m_sTokenUrl = C(m_idp.Url("/token"));
    m_params.m_sClientId = "client-1";
    m_params.m_sClientSecret = "secret-1";
    m_params.m_sScope = "openid files";
    m_params.m_asRedirectUris.Add(C("http://127.0.0.1:" + std::to_string(m_nPort) + "/cb"));
    m_params.m_sIssuer = "https://login.example";
    m_params.m_idTokenKeys.Add(m_key);
  }
  // The threads use m_browser, so they are joined before anything is taken down. This also runs
  // after a skipped SetUp, when the list of threads is empty.
  void TearDown() override {
    for (std::thread& t : m_browser.threads) t.join();
    TavSetOpenUrlFunc(nullptr);
    g_pBrowser = nullptr;
    Jwt::TearDown();
  }
  // Starts from a blank response and error text, so that a table of cases run in one test cannot
  // see what the case before it left behind.
  bool Run(TavOAuth2Flow eFlow) {
    m_resp = TavOAuth2TokenResponse();
    m_sErr.Empty();
    return TavOAuth2InteractiveAuthStart(m_params, eFlow, &m_handler, m_resp, nullptr, m_err,
                                         m_sErr);
  }
  // Signs an id token with the claims the sign-in checks. sAud is inserted as raw JSON, so it can
  // be a quoted string or a list. Without sNonce the token repeats the request's nonce; the
  // default expiry is 3600 seconds after the test clock.
  std::string IdToken(const std::map<std::string, std::string>& req, int64_t nExpiry = 1800003600,
                      const std::string& sIss = "https://login.example",
                      const std::string& sAud = "\"client-1\"", const std::string& sPem = "key.pem",
                      const std::string& sNonce = "") {
    return Sign("{\"iss\":\"" + sIss + "\",\"aud\":" + sAud + ",\"exp\":" + std::to_string(nExpiry) +
                    ",\"nonce\":\"" + (sNonce.empty() ? req.at("nonce") : sNonce) + "\"}",
                "{\"kid\":\"k1\"}", sPem);
  }
  zemo::test::COAuthStandin m_idp;
  Browser m_browser;
  CPageHandler m_handler;
  TavOAuth2Params m_params;
  TavOAuth2TokenResponse m_resp;
  TavTermErr m_err;
  CStr m_sErr;
  int m_nPort = 0;
};

TEST_F(Interactive, TheCodeFlowRedeemsTheCodeWithItsPkceVerifier) {
  m_browser.answer = [this](const std::map<std::string, std::string>& req) {
    m_idp.m_sCodeChallenge = req.at("code_challenge");
    m_idp.m_sRedirectUri = req.at("redirect_uri");
    m_idp.m_sIdToken = IdToken(req);
    return "code=code-1&state=" + Std(QzEncodeFormValue(C(req.at("state"))));
  };
  ASSERT_TRUE(Run(TavOAuth2Flow_Code)) << Std(m_sErr);
  EXPECT_EQ(Std(m_resp.m_sAccessToken), "access-2");
  EXPECT_EQ(Std(m_resp.m_sRefreshToken), "refresh-2");
  const auto& req = m_browser.request;
  EXPECT_EQ(req.at("response_type"), "code");
  EXPECT_EQ(req.at("code_challenge_method"), "S256");
  // 43 characters are the length of 32 bytes in unpadded Base64, the size of the SHA-256 hash that
  // S256 calls for.
  EXPECT_EQ(req.at("code_challenge").size(), 43u);
  EXPECT_EQ(req.at("nonce").size(), 11u);
  EXPECT_EQ(req.at("client_id"), "client-1");
  EXPECT_EQ(req.count("response_mode"), 0u);
  // The state holds "c" alone when the listen URL is the redirect URI.
  EXPECT_EQ(UnB64(req.at("state")).rfind("{\"c\":{\"s\":\"", 0), 0u);
  const auto form = m_idp.LastForm();
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("code_verifier").size(), 43u);
  // Hashing the verifier from the token request must give the challenge from the authorization
  // request, which ties the two requests to one sign-in.
  EXPECT_EQ(zemo::test::COAuthStandin::S256(form.at("code_verifier")), req.at("code_challenge"));
  // The browser's other request got a 404 that closes, the redirect the page.
  for (std::thread& t : m_browser.threads) t.join();
  m_browser.threads.clear();
  ASSERT_EQ(m_browser.replies.size(), 2u);
  EXPECT_EQ(m_browser.replies[0].rfind("HTTP/1.1 404 Not Found", 0), 0u) << m_browser.replies[0];
  EXPECT_NE(m_browser.replies[0].find("Connection: close"), std::string::npos);
  EXPECT_NE(m_browser.replies[1].find("You may return to the program."), std::string::npos);
}

// Answers with an error are reported as such although they bring no state. The last two rows carry
// a good code and state, so they pass on to the token request and fail on the id token it returns;
// that is why they set the code challenge first.
TEST_F(Interactive, RefusedAnswersOfTheCodeFlowNameTheirReason) {
  struct Case {
    const char* name;
    std::function<std::string(const std::map<std::string, std::string>&)> answer;
    std::string sErr;
  };
  auto state = [](const std::map<std::string, std::string>& req) {
    return Std(QzEncodeFormValue(C(req.at("state"))));
  };
  const std::vector<Case> cases = {
      {"error alone", [](auto&) { return std::string("error=access_denied"); },
       "OAuth2 - server returned error: 'access_denied'"},
      {"error with text", [](auto&) { return std::string("error=access_denied&error_description=No+way"); },
       "OAuth2 - server returned error: 'access_denied' (No way)"},
      {"no code", [&](auto& r) { return "state=" + state(r); },
       "OAuth2 - bad server response: no authorization code."},
      {"wrong state", [](auto&) { return std::string("code=code-1&state=forged"); },
       "OAuth2 - bad server response: bad state."},
      {"no state", [](auto&) { return std::string("code=code-1"); },
       "OAuth2 - bad server response: bad state."},
      {"wrong state hash", [](auto&) { return std::string("code=code-1&state_hash=abc"); },
       "OAuth2 - bad server response: bad state hash."},
      {"id token for another client",
       [&](auto& r) {
         m_idp.m_sCodeChallenge = r.at("code_challenge");
         m_idp.m_sIdToken = IdToken(r, 1800003600, "https://login.example", "\"client-2\"");
         return "code=code-1&state=" + state(r);
       },
       "OAuth2 - bad provider server response: id_token audience is incorrect"},
      {"id token of another sign-in",
       [&](auto& r) {
         m_idp.m_sCodeChallenge = r.at("code_challenge");
         m_idp.m_sIdToken = IdToken(r, 1800003600, "https://login.example", "\"client-1\"",
                                    "key.pem", "replayed");
         return "code=code-1&state=" + state(r);
       },
       "OAuth2 - bad provider server response: OIDC provider response nonce is incorrect"},
  };
  for (const Case& c : cases) {
    m_browser.answer = c.answer;
    m_idp.m_sIdToken.clear();
    EXPECT_FALSE(Run(TavOAuth2Flow_Code)) << c.name;
    EXPECT_EQ(Std(m_sErr), c.sErr) << c.name;
    EXPECT_TRUE(m_resp.m_sAccessToken.IsEmpty()) << c.name;
    // The old threads must end before the next case opens a URL, since they share the Browser and
    // the next run listens on the same port.
    for (std::thread& t : m_browser.threads) t.join();
    m_browser.threads.clear();
  }
  // The hash of the state in place of the state passes.
  m_idp.m_sIdToken.clear();
  m_browser.answer = [this](const std::map<std::string, std::string>& req) {
    m_idp.m_sCodeChallenge = req.at("code_challenge");
    // The hash is SHA-256 over the state as sent, in the URL form of Base64 and so without
    // characters that need encoding in a query.
    return "code=code-1&state_hash=" + Std(TavSha256HashAsBase64Str(C(req.at("state")), true));
  };
  EXPECT_TRUE(Run(TavOAuth2Flow_Code)) << Std(m_sErr);
}

// The tokens arrive in the redirect itself, with no token request in between. An expiry equal to
// the clock, 1800000000, already counts as expired. An audience list is accepted as soon as it
// contains the client id, and a missing expires_in is refused although the token is good.
TEST_F(Interactive, TheImplicitFlowTakesOnlyAnIdTokenThatPassesEveryCheck) {
  struct Case {
    const char* name;
    std::function<std::string(const std::map<std::string, std::string>&)> token;
    std::string sExtra;  // the rest of the answer
    std::string sErr;    // empty: accepted
  };
  const std::string sRest = "&access_token=at-1&token_type=Bearer&scope=openid&expires_in=3600";
  const std::string sBad = "OAuth2 - bad provider server response: ";
  const std::vector<Case> cases = {
      {"good", [&](auto& r) { return IdToken(r); }, sRest, ""},
      {"signed by another key", [&](auto& r) { return IdToken(r, 1800003600, "https://login.example", "\"client-1\"", "other.pem"); },
       sRest, sBad + "id_token signature is not valid"},
      {"another issuer", [&](auto& r) { return IdToken(r, 1800003600, "https://evil.example"); }, sRest,
       sBad + "id_token issuer is incorrect"},
      {"another audience", [&](auto& r) { return IdToken(r, 1800003600, "https://login.example", "[\"x\",\"y\"]"); },
       sRest, sBad + "id_token audience is incorrect"},
      {"audience list with the client", [&](auto& r) { return IdToken(r, 1800003600, "https://login.example", "[\"x\",\"client-1\"]"); },
       sRest, ""},
      {"expired", [&](auto& r) { return IdToken(r, 1800000000); }, sRest, sBad + "id_token has expired"},
      {"wrong nonce", [&](auto& r) { return IdToken(r, 1800003600, "https://login.example", "\"client-1\"", "key.pem", "other"); },
       sRest, sBad + "OIDC provider response nonce is incorrect"},
      {"no lifetime", [&](auto& r) { return IdToken(r); },
       "&access_token=at-1&token_type=Bearer&scope=openid",
       sBad + "OIDC provider did not provide correct openid response"},
      {"not a token", [](auto&) { return std::string("garbage"); }, sRest,
       sBad + "OIDC provider provides not valid id_token: no token payload"},
  };
  for (const Case& c : cases) {
    // The lambda refers to the current row, which is fine because ScriptedBrowser calls answer
    // during Run and hands its thread a finished string.
    m_browser.answer = [&](const std::map<std::string, std::string>& req) {
      return "id_token=" + c.token(req) + c.sExtra;
    };
    const bool bOk = Run(TavOAuth2Flow_IdToken);
    EXPECT_EQ(bOk, c.sErr.empty()) << c.name << ": " << Std(m_sErr);
    if (!c.sErr.empty()) {
      EXPECT_EQ(Std(m_sErr), c.sErr) << c.name;
    }
    if (bOk) {
      EXPECT_EQ(Std(m_resp.m_sAccessToken), "at-1");
      EXPECT_EQ(m_resp.m_nExpiresIn, 3600);
    }
    EXPECT_EQ(m_browser.request.at("response_type"), "id_token token") << c.name;
    for (std::thread& t : m_browser.threads) t.join();
    m_browser.threads.clear();
  }
  // Without the provider's keys the implicit flow cannot check its token.
  m_params.m_idTokenKeys.RemoveAll();
  m_browser.answer = [&](const std::map<std::string, std::string>& req) {
    return "id_token=" + IdToken(req) + sRest;
  };
  EXPECT_FALSE(Run(TavOAuth2Flow_IdToken));
  EXPECT_EQ(Std(m_sErr),
            sBad + "the id_token cannot be checked: the provider's issuer and keys are not set");
}

TEST_F(Interactive, AFormPostAnswerIsReadFromTheBody) {
  // This mode makes the request ask for response_mode "form_post". The browser is switched to
  // match and sends the same fields as a form body instead of a query.
  m_params.m_eResponseMode = 1;
  m_browser.bFormPost = true;
  m_browser.sPath = "/CB";  // the callback path matches in any case
  m_browser.answer = [this](const std::map<std::string, std::string>& req) {
    m_idp.m_sCodeChallenge = req.at("code_challenge");
    return "code=code-1&state=" + Std(QzEncodeFormValue(C(req.at("state"))));
  };
  ASSERT_TRUE(Run(TavOAuth2Flow_Code)) << Std(m_sErr);
  EXPECT_EQ(m_browser.request.at("response_mode"), "form_post");
}

// One port is kept busy by an open listener for the whole test. With two listen URLs the sign-in
// must move on to the second; with the busy one alone it must fail as a network error.
TEST_F(Interactive, ABusyListenPortPassesToTheNextAndAllBusyIsNamed) {
  int nBusy = 0;
  const int fdBusy = zemo::test::ListenLoopback(1, nBusy);
  ASSERT_GE(fdBusy, 0);
  const int nFree = FreePort();
  m_params.m_asRedirectUris.RemoveAll();
  // The redirect URI is not a loopback address, so the listen URL differs from it and has to
  // travel in the state, where ScriptedBrowser picks it up.
  m_params.m_asRedirectUris.Add("https://redirector.example/cb");
  m_params.m_asListenUrls.Add(C("http://127.0.0.1:" + std::to_string(nBusy) + "/cb"));
  m_params.m_asListenUrls.Add(C("http://127.0.0.1:" + std::to_string(nFree) + "/cb"));
  m_browser.answer = [this](const std::map<std::string, std::string>& req) {
    m_idp.m_sCodeChallenge = req.at("code_challenge");
    return "code=code-1&state=" + Std(QzEncodeFormValue(C(req.at("state"))));
  };
  ASSERT_TRUE(Run(TavOAuth2Flow_Code)) << Std(m_sErr);
  EXPECT_EQ(m_browser.sListenUrl, "http://127.0.0.1:" + std::to_string(nFree) + "/cb");

  m_params.m_asListenUrls.RemoveAll();
  m_params.m_asListenUrls.Add(C("http://127.0.0.1:" + std::to_string(nBusy) + "/cb"));
  EXPECT_FALSE(Run(TavOAuth2Flow_Code));
  EXPECT_EQ(m_err, TavTErr_Network);
  EXPECT_EQ(Std(m_sErr).rfind("Cannot ask user consent for authorization: all ports are busy. ", 0),
            0u)
      << Std(m_sErr);
  close(fdBusy);
}

// Stops the wait at its first look.
class CStopAtOnce : public ICopyCallbacks {
 public:
  // Sets its own error code and text, which the test expects to come out of the wait unchanged.
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    err = TavTErr_UserStop;
    sErr = "stopped by the user";
    return true;
  }
};

TEST_F(Interactive, WaitsEndOnTheTimeOutAndOnAStopRequest) {
  m_browser.answer = [](auto&) { return std::string(); };
  TavSetOpenUrlFunc([](const CStr&, TavTermErr&, CStr&) { return true; });  // no answer comes
  CStr sTarget, sBody, sErr;
  TavTermErr err;
  const std::string sListen = "http://127.0.0.1:" + std::to_string(m_nPort) + "/cb";
  // A time-out of 0 ends the wait without a real delay.
  EXPECT_FALSE(TavOAuth2DoConsent(C(sListen), "https://login.example/a", 0, &m_handler, sTarget,
                                  sBody, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Timeout);
  EXPECT_EQ(Std(sErr), "Timeout");
  CStopAtOnce stop;
  // With 300 seconds allowed, an early return can only come from the stop request, and the error
  // shows which of the two ended the wait.
  EXPECT_FALSE(TavOAuth2DoConsent(C(sListen), "https://login.example/a", 300, &m_handler, sTarget,
                                  sBody, &stop, err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_EQ(Std(sErr), "stopped by the user");

  zemo::test::CAssertCapture asserts;
  // A copy of the complete parameters without the redirect URIs, so the refusal can be put down to
  // that one list.
  TavOAuth2Params incomplete = m_params;
  incomplete.m_asRedirectUris.RemoveAll();
  EXPECT_FALSE(TavOAuth2InteractiveAuthStart(incomplete, TavOAuth2Flow_Code, &m_handler, m_resp,
                                             nullptr, err, sErr));
  EXPECT_EQ(Std(sErr), "Wrong OAuth2 interactive auth parameters.");
  EXPECT_EQ(err, TavTErr_Failure);
}

// Local files, scripts and option-like text are refused before anything is opened, and the error
// repeats the refused text after a fixed beginning.
TEST(OAuthBrowser, OnlyWebUrlsReachTheBrowser) {
  for (const char* psz : {"file:///etc/passwd", "--help", "javascript:alert(1)", ""}) {
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavOpenUrlInDefaultBrowser(psz, err, sErr)) << psz;
    EXPECT_EQ(Std(sErr), std::string("not a web URL: ") + psz);
  }
}

}  // namespace
