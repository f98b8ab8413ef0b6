// Tests of the verifying half of "tav-sig1": requests signed by an
// independent Python signer (sig1_peer.py, written from the scheme's rules)
// pass `Verify`, our signed requests pass its verifier, the 900-second
// skew bound under an injected clock, and the credential and parameter
// failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-txn.h"
#include "portable/sys/tav-time.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using Str = TAV::CStringT<char>;
using zemo::test::CTempDir;

constexpr const char* kPython = "/usr/bin/python3";

std::atomic<int64_t> g_nNow{0};
int64_t TestNow() { return g_nNow.load(); }

// The injected clock for the length of one test.
class CClock {
 public:
  // The value is stored before the source is installed, so the first reading already gives nNow.
  // The setting is global: two clocks alive at once would share one time, and the first destroyed
  // would remove the source for both.
  explicit CClock(int64_t nNow) {
    g_nNow = nNow;
    TavSetCurrentTimeSource(&TestNow);
  }
  ~CClock() { TavSetCurrentTimeSource(nullptr); }
  void Set(int64_t nNow) { g_nNow = nNow; }
};

std::string PeerScript() {
  return (std::filesystem::path(__FILE__).parent_path() / "sig1_peer.py").string();
}

// Runs the peer in `sMode` over one tab-separated line per case; its
// output lines.
std::vector<std::string> RunPeer(const CTempDir& dir, const char* pszMode,
                                 const std::vector<std::vector<std::string>>& cases) {
  // Nothing is escaped, so no field may contain a tab or a newline. Empty fields keep their place
  // between two tabs, which the cases with an empty target or realm rely on.
  std::string sIn;
  for (const auto& fields : cases) {
    for (size_t i = 0; i < fields.size(); i++) sIn += (i ? "\t" : "") + fields[i];
    sIn += "\n";
  }
  dir.Write("cases.txt", sIn);
  // A fatal assertion cannot be used in a function that returns a value. The run therefore goes on
  // after a failure, and callers assert the number of lines before indexing them.
  EXPECT_TRUE(zemo::test::RunToEnd(
      {kPython, PeerScript(), pszMode, dir.File("cases.txt"), dir.File("out.txt")}))
      << "sig1_peer.py " << pszMode;
  std::vector<std::string> lines;
  std::istringstream in(dir.Read("out.txt"));
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  return lines;
}

struct CVerifyResult {
  bool bOk = false;
  bool bSkew = false;
  TavTermErr err;
  Str sErr;
  Str sUserId;
};

// Parses the request's "Authorization" as a server would and verifies it
// with `sSecret`.
CVerifyResult VerifyRequest(const Str& sMethod, const Str& sUri, const CTavHttpHeaders& headers,
                            const Str& sSecret) {
  CVerifyResult res;
  QzAuthMethodMap methods;
  enTavAuthMethod eChosen = TavAuth_None;
  if (!TavHttpGetAuthMethod(headers.GetInHeader("Authorization"), methods, true, eChosen, res.err,
                            res.sErr)) {
    return res;
  }
  EXPECT_EQ(eChosen, TavAuth_Sig1);
  const QzAuthMethodMap::CPair* pCred = methods.Lookup("tav-sig1");
  if (pCred == nullptr) return res;
  TavSig1Auth verifier;
  if (!verifier.ParseAuthorization(pCred->m_value, res.err, res.sErr)) return res;
  // Taken before Verify runs, so the user id is filled in even when the signature is then refused.
  res.sUserId = verifier.m_sUserIdA;
  res.bOk =
      verifier.Verify(pCred->m_value, sMethod, sUri, headers, sSecret, res.bSkew, res.err, res.sErr);
  return res;
}

Str Secret(const char* pszUser, const char* pszRealm, const char* pszPassword) {
  Str s;
  TavSig1Auth::ComputeSecret(pszUser, pszRealm, pszPassword, s);
  return s;
}

struct CSignCase {
  const char* label;
  const char* method;
  const char* target;
  const char* user;
  const char* realm;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Both directions run over these cases. They cover what the canonical text must settle: a
// lower-case method, an empty target, an empty query, repeated and blank parameters, escapes in
// either case, a slash in the user id, and blanks around a header value.
const std::vector<CSignCase>& SignCases() {
  static const std::vector<CSignCase> cases = {
      {"plain get", "GET", "/api/list?dir=%2F", "alice", "", {{"x-tav-session", "s-1"}}},
      {"no query", "post", "/Upload/File", "bob", "", {{"Host", "h.example:8443"}}},
      {"empty target", "GET", "", "carol", "", {{"x-tav-seqno", "7"}}},
      {"target ends in ?", "GET", "/x?", "dave", "", {{"host", "h"}}},
      {"upper query, repeat, blanks", "GET", "/P?B=Two+Words&a=1&a=%41%2F&&c", "eve", "",
       {{"verb", "List"}, {"uri", "/x y"}}},
      {"user with slash and realm", "PUT", "/f%2Fg?z=%7e", "dom/user", "My Realm+x!",
       {{"x-tav-session", " padded "}, {"ticket", "t"}, {"accept", "*/*"}}},
  };
  return cases;
}

constexpr int64_t kSignTime = 1700000000;  // 2023-11-14T22:13:20Z

TEST(Sig1VerifyTest, PythonSignedRequestsPassVerify) {
  if (!zemo::test::HaveProgram(kPython)) GTEST_SKIP() << "python3 is not installed";
  CTempDir dir;
  std::vector<std::vector<std::string>> lines;
  for (const CSignCase& c : SignCases()) {
    // The peer gets its fields by position: method, target, user, password, realm and time, then
    // header names and values in pairs.
    std::vector<std::string> f = {c.method, c.target, c.user, "pw", c.realm,
                                  std::to_string(kSignTime)};
    for (const auto& h : c.headers) f.insert(f.end(), {h.first, h.second});
    lines.push_back(f);
  }
  const std::vector<std::string> out = RunPeer(dir, "sign", lines);
  ASSERT_EQ(out.size(), SignCases().size());
  // Five seconds after signing is well inside the 900 allowed, so the refusals expected below
  // cannot come from the clock.
  CClock clock(kSignTime + 5);
  for (size_t i = 0; i < out.size(); i++) {
    const CSignCase& c = SignCases()[i];
    SCOPED_TRACE(std::string(c.label) + ": " + out[i]);
    const size_t iTab = out[i].find('\t');
    ASSERT_NE(iTab, std::string::npos);
    CTavHttpHeaders headers;
    for (const auto& h : c.headers) headers.SetOutHeader(h.first.c_str(), h.second.c_str());
    headers.SetOutHeader("x-tav-sigtime", out[i].substr(0, iTab).c_str());
    headers.SetOutHeader("Authorization", out[i].substr(iTab + 1).c_str());

    CVerifyResult res = VerifyRequest(c.method, c.target, headers, Secret(c.user, c.realm, "pw"));
    EXPECT_TRUE(res.bOk) << res.sErr.GetRawString();
    // For the user dom/user this also checks that the slash comes back as part of the id instead
    // of ending it.
    EXPECT_EQ(res.sUserId, c.user);

    // The same request with the wrong password, another target or a
    // changed signed header is refused.
    res = VerifyRequest(c.method, c.target, headers, Secret(c.user, c.realm, "pW"));
    EXPECT_FALSE(res.bOk);
    EXPECT_EQ(res.err, TavTErr_Refused);
    EXPECT_EQ(res.sErr, "signature mismatch");
    res = VerifyRequest(c.method, Str(c.target) + "/x", headers, Secret(c.user, c.realm, "pw"));
    EXPECT_EQ(res.sErr, "signature mismatch");
    headers.SetOutHeader("x-tav-sigtime", (out[i].substr(0, iTab - 5) + "1.000Z").c_str());
    res = VerifyRequest(c.method, c.target, headers, Secret(c.user, c.realm, "pw"));
    EXPECT_EQ(res.sErr, "signature mismatch");
  }
}

TEST(Sig1VerifyTest, OurSignedRequestsPassThePythonVerifier) {
  if (!zemo::test::HaveProgram(kPython)) GTEST_SKIP() << "python3 is not installed";
  CTempDir dir;
  std::vector<std::vector<std::string>> lines;
  for (const CSignCase& c : SignCases()) {
    TavHttpTxn txn;
    txn.m_sMethodA = c.method;
    txn.m_sUriA = c.target;
    for (const auto& h : c.headers) txn.m_reqHeaders.SetOutHeader(h.first.c_str(), h.second.c_str());
    TavSig1Auth signer;
    signer.m_sRealmA = c.realm;
    TavTermErr err;
    Str sErr;
    // The signing time is passed in, so no clock is injected here. The call adds x-tav-sigtime and
    // Authorization to the transaction's headers, from where they are read for the peer below.
    ASSERT_TRUE(signer.ComputeHeaders(CTime(kSignTime), c.user, "pw", txn, err, sErr))
        << c.label << ": " << sErr.GetRawString();
    // The verify mode takes the computed secret in third place instead of user, password and
    // realm. Its time is 900 seconds after signing, the last second within the bound.
    std::vector<std::string> f = {c.method, c.target,
                                  Secret(c.user, c.realm, "pw").GetRawString(),
                                  std::to_string(kSignTime + 900)};
    for (const auto& h : c.headers) f.insert(f.end(), {h.first, h.second});
    f.insert(f.end(), {"x-tav-sigtime", txn.m_reqHeaders.GetInHeader("x-tav-sigtime").GetRawString(),
                       "Authorization",
                       txn.m_reqHeaders.GetInHeader("Authorization").GetRawString()});
    lines.push_back(f);
  }
  // The verifier is not one that says yes to everything: the last request
  // again with another secret.
  lines.push_back(lines.back());
  lines.back()[2] = std::string(32, '0');
  const std::vector<std::string> out = RunPeer(dir, "verify", lines);
  ASSERT_EQ(out.size(), SignCases().size() + 1);
  for (size_t i = 0; i < SignCases().size(); i++) EXPECT_EQ(out[i], "ok") << SignCases()[i].label;
  EXPECT_EQ(out.back(), "signature mismatch");
}

// A request signed by us at kSignTime, for the clock tests.
struct CSigned {
  CSigned() {
    txn.m_sMethodA = "GET";
    txn.m_sUriA = "/a?b=c";
    txn.m_reqHeaders.SetOutHeader("x-tav-session", "s");
    TavSig1Auth signer;
    TavTermErr err;
    Str sErr;
    EXPECT_TRUE(signer.ComputeHeaders(CTime(kSignTime), "u", "pw", txn, err, sErr));
  }
  CVerifyResult Verify() const {
    return VerifyRequest(txn.m_sMethodA, txn.m_sUriA, txn.m_reqHeaders, Secret("u", "", "pw"));
  }
  TavHttpTxn txn;
};

TEST(Sig1VerifyTest, SkewOf900SecondsPassesAnd901FailsBothWays) {
  const CSigned req;
  CClock clock(kSignTime);
  struct Case {
    int64_t nOffset;
    bool bOk;
  } cases[] = {{0, true}, {900, true}, {-900, true}, {901, false}, {-901, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.nOffset));
    clock.Set(kSignTime + c.nOffset);
    const CVerifyResult res = req.Verify();
    EXPECT_EQ(res.bOk, c.bOk) << res.sErr.GetRawString();
    // bSkew lets a caller tell a clock problem from a signature mismatch, which carries the same
    // error kind.
    EXPECT_EQ(res.bSkew, !c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(res.err, TavTErr_Refused);
      // The text gives the distance without its sign: both +901 and -901 read as 901.
      EXPECT_EQ(res.sErr, "time skew too large: off by 901 seconds");
    }
  }
}

// The credential with one parameter replaced (or removed, for an empty
// replacement value of a null pointer).
Str Rewrite(const Str& sAuth, const char* pszParam, const char* pszValue) {
  std::string s = sAuth.GetRawString();
  const std::string sKey = std::string(pszParam) + "=";
  // Searching with a leading blank first finds the key where a parameter starts; a short key such
  // as C could otherwise match inside other text. The plain search covers a parameter with no
  // blank before it. The parameter must be present: with no match the position is npos, and the
  // erase or replace throws.
  size_t i = s.find(" " + sKey);
  if (i == std::string::npos) i = s.find(sKey);
  else i++;
  size_t iEnd = s.find(',', i);
  if (iEnd == std::string::npos) iEnd = s.size();
  if (pszValue == nullptr) {
    s.erase(i, iEnd - i);
    // Takes the comma after the parameter too, so that no empty element is left between its
    // neighbours.
    if (i < s.size() && s[i] == ',') s.erase(i, 1);
  } else {
    s.replace(i, iEnd - i, sKey + pszValue);
  }
  return s.c_str();
}

TEST(Sig1VerifyTest, BadCredentialsAndParametersFail) {
  const CSigned req;
  CClock clock(kSignTime);
  const Str sAuth = req.txn.m_reqHeaders.GetInHeader("Authorization");
  // The credential's value, from after "C=" to the first comma of the header, which works because
  // C is the first parameter.
  const std::string sC(sAuth.Mid(sAuth.Find("C=") + 2, sAuth.Find(',') - sAuth.Find("C=") - 2));
  // The row with a seven-digit date drops 9 characters of this, the date 20231114 and its slash,
  // and puts a shortened date in their place.
  const std::string sScope = sC.substr(2);  // after "u/"
  auto b64 = [](const char* psz) { return std::string(TavBase64Encode(Str(psz), true)); };
  std::string s65;
  // SH carries the base64 of header names joined with semicolons. This builds 65 names, and
  // cutting at the last semicolon leaves 64. The pair brackets the limit: 65 are refused for their
  // number, while 64 get as far as the signature comparison.
  for (int i = 0; i < 65; i++) s65 += (i ? ";" : "") + std::string("x-tav-session");
  std::string s64 = s65.substr(0, s65.rfind(';'));
  struct Case {
    const char* label;
    const char* param;
    std::string value;  // "\x01": remove the parameter
    // The numeric TavTermErr: 2 is TavTErr_Refused and 6 is TavTErr_Failure.
    int kind;
    const char* text;
  } cases[] = {
      {"no C", "C", "\x01", 6, "missing Credentials (C) field"},
      {"empty C", "C", "\"\"", 6, "bad Credentials syntax"},
      {"date of seven", "C", "u/2023111/" + sScope.substr(9), 6, "bad SigDate syntax"},
      {"no SI", "SI", "\x01", 2, "missing Signature (SI)"},
      {"no SH", "SH", "\x01", 2, "missing SignedHeaders (SH)"},
      {"65 names", "SH", b64(s65.c_str()), 2, "too many signed headers"},
      {"64 names sign other text", "SH", b64(s64.c_str()), 2, "signature mismatch"},
      {"empty name", "SH", b64("x-tav-session;;x-tav-sigtime"), 2,
       "canonical request digest: missing header '' which is present in SignedHeaders"},
      {"unsigned header named", "SH", b64("x-tav-seqno"), 2,
       "canonical request digest: missing header 'x-tav-seqno' which is present in SignedHeaders"},
      {"bad salt", "C", sC.substr(0, sC.size() - 2) + "zz", 2, "bad salt hex"},
      {"odd salt", "C", sC.substr(0, sC.size() - 1), 2, "bad salt hex"},
      {"other type", "C", sC.substr(0, sC.find("/FAST/")) + "/SLOW/" +
                              sC.substr(sC.find("/FAST/") + 6), 6,
       "failed to derive key: unsupported key derivation type 'SLOW'"},
      {"short signature", "SI", "AAAA", 2, "signature size mismatch"},
      {"last byte flipped", "SI", "", 2, "signature mismatch"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (std::string(c.label) == "last byte flipped") {
      TAV::CTavArray<unsigned char> sig;
      const Str sSI = sAuth.Mid(sAuth.Find("SI=") + 3);
      TavBase64DecodeBinary(sSI, sig);
      ASSERT_EQ(sig.GetCount(), 32u);
      // Changes one bit of byte 31 and keeps the size at 32, so the comparison must look at the
      // last byte to refuse it.
      sig[31] ^= 1;
      c.value = TavBase64EncodeBinary(sig.GetData(), 32, true).GetRawString();
    }
    // A fresh copy for each case, so that one case's damage does not reach the next.
    CTavHttpHeaders headers = req.txn.m_reqHeaders;
    headers.SetOutHeader("Authorization",
                         Rewrite(sAuth, c.param, c.value == "\x01" ? nullptr : c.value.c_str()));
    const CVerifyResult res =
        VerifyRequest(req.txn.m_sMethodA, req.txn.m_sUriA, headers, Secret("u", "", "pw"));
    EXPECT_FALSE(res.bOk) << headers.GetInHeader("Authorization").GetRawString();
    EXPECT_EQ(static_cast<int>(res.err), c.kind);
    EXPECT_EQ(res.sErr, c.text);
  }
}

TEST(Sig1VerifyTest, SigningTimeMustBePresentAndATime) {
  const CSigned req;
  CClock clock(kSignTime);
  CTavHttpHeaders headers = req.txn.m_reqHeaders;
  headers.RemoveHeader("x-tav-sigtime");
  CVerifyResult res = VerifyRequest("GET", "/a?b=c", headers, Secret("u", "", "pw"));
  EXPECT_EQ(res.err, TavTErr_Refused);
  // The time is looked for before the canonical request is built; otherwise the text would be the
  // digest's message about a missing header named in SignedHeaders.
  EXPECT_EQ(res.sErr, "missing x-tav-sigtime");
  headers.SetOutHeader("x-tav-sigtime", "yesterday");
  res = VerifyRequest("GET", "/a?b=c", headers, Secret("u", "", "pw"));
  EXPECT_EQ(res.err, TavTErr_Refused);
  // Calling rfind with position 0 tests for a prefix; the rest of the text, the reason parsing
  // failed, is left open.
  EXPECT_EQ(std::string(res.sErr.GetRawString()).rfind("failed to parse signature timestamp: ", 0),
            0u)
      << res.sErr.GetRawString();
}

// The standard alphabet ("+" and "/") without its "=", which the header
// syntax would take for a parameter.
Str StandardBase64NoPad(const unsigned char* pSig) {
  // 32 bytes encode to 44 characters, the last one a padding sign, so 43 remain.
  Str s = TavBase64EncodeBinary(pSig, 32, false);
  s.Replace("=", "");
  return s;
}

// An empty salt element verifies with an empty salt; a user id with "%2f"
// in lower case comes back with "/".
TEST(Sig1VerifyTest, EmptySaltAndLowerCaseEscapedUser) {
  // Builds the signature from the single steps instead of ComputeHeaders, in the order they depend
  // on each other: header names, request digest, string to sign, key, HMAC.
  CClock clock(kSignTime);
  CTavHttpHeaders headers;
  headers.SetOutHeader("x-tav-sigtime", "2023-11-14T22:13:20.000Z");
  TAV::CTavArray<Str> names;
  int nNames = 0;
  // Must run before Authorization is set: the names found here have to match the SH value below,
  // which lists x-tav-sigtime alone.
  TavSig1Auth::MakeHeadersToSign(headers, names, nNames);
  TAV::CTavArray<unsigned char> digest, salt, key;
  bool bMissing = false;
  TavTermErr err;
  Str sErr, sScope, sToSign;
  // Digests the target as "/", while the request is later verified with an empty target: both must
  // give the same canonical text.
  ASSERT_TRUE(TavSig1Auth::ComputeCanonicalRequestDigest("GET", "/", headers, names, nNames, digest,
                                                         bMissing, err, sErr));
  // The salt array is never filled, so the scope ends with a slash and nothing after it.
  TavSig1Auth::MakeStrings("20231114", "2023-11-14T22:13:20.000Z", "", salt, digest, sScope,
                           sToSign);
  EXPECT_EQ(sScope, "20231114//FAST/");
  const Str sSecret = Secret("d/u", "", "pw");
  // Date, type and salt must be those in the scope, because the verifier derives its key from what
  // the credential says.
  ASSERT_TRUE(TavSig1Auth::DeriveKey("20231114", sSecret, "", "FAST", salt, key, err, sErr));
  unsigned char sig[32];
  ASSERT_EQ(TavSha256Hmac(key.GetData(), 32, sToSign.GetRawString(),
                          static_cast<uint32_t>(sToSign.GetLength()), sig),
            32u);
  headers.SetOutHeader("Authorization", "TAV-SIG1 C=d%2fu/" + sScope +
                                            ", SH=" + TavBase64Encode(Str("x-tav-sigtime"), true) +
                                            ", SI=" + StandardBase64NoPad(sig));
  const CVerifyResult res = VerifyRequest("GET", "", headers, sSecret);
  EXPECT_TRUE(res.bOk) << res.sErr.GetRawString();
  EXPECT_EQ(res.sUserId, "d/u");
}

TEST(Sig1VerifyTest, LowerHexText) {
  // The bytes cover a leading zero that must be kept, and values from 0x80 up, which a signed char
  // would extend to more digits.
  const unsigned char ab[] = {0x00, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ(TavByteArrayToHexStrLowerA(ab, 4), "00ab7fff");
  EXPECT_EQ(TavByteArrayToHexStrLowerA(ab, 0), "");
}

}  // namespace
