// Tests of the authentication header parser, the Digest client, the
// signed-request client headers, the SCRAM part and the connection's state
// (the NTLM scheme: http-ntlm-test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/http/tav-http-auth.h"
#include "testsupport/assert-capture.h"

using Str = TAV::CStringT<char>;

namespace {

// "name[token]{k=v|k=v}" per record, records and parameters sorted, joined
// by " ".
std::string Render(const QzAuthMethodMap& methods) {
  // Map order is not fixed, so parameters are sorted within their record and then the records
  // themselves; the expected texts in the tables must list both in sorted order.
  std::vector<std::string> records;
  for (__POSITION* pos = methods.GetStartPosition(); pos != nullptr;) {
    const QzAuthMethod& rec = methods.GetNext(pos)->m_value;
    std::vector<std::string> params;
    for (__POSITION* p = rec.m_params.GetStartPosition(); p != nullptr;) {
      const auto* pPair = rec.m_params.GetNext(p);
      params.push_back(std::string(pPair->m_key) + "=" + std::string(pPair->m_value));
    }
    std::sort(params.begin(), params.end());
    std::string sRec = std::string(rec.m_sNameA) + "[" + std::string(rec.m_sTokenA) + "]{";
    // The separator goes before every element but the first, so one parameter prints as
    // "{realm=b}" and none as "{}".
    for (size_t i = 0; i < params.size(); i++) sRec += (i ? "|" : "") + params[i];
    records.push_back(sRec + "}");
  }
  std::sort(records.begin(), records.end());
  std::string sOut;
  for (size_t i = 0; i < records.size(); i++) sOut += (i ? " " : "") + records[i];
  return sOut;
}

// ---------------------------------------------------------------------------
// Parser

struct ParseCase {
  const char* pszLabel;
  const char* pszHeader;
  // True when the header carries credentials instead of a challenge: the text after the scheme
  // name is then taken whole as its token, as in "Basic dXNlcjpwYQ==", whose equals signs would
  // otherwise be separators.
  bool bCredentials;
  // The one scheme picked from all those offered; TavAuth_None when none of them is supported.
  enTavAuthMethod eChosen;
  const char* pszRecords;
};

// The order of the schemes in the header does not decide the choice: Digest wins over Basic,
// TavMD5 over Basic, Passport over NTLM, and TavAuth over both tav-sig1 and Digest. A comma can
// lead to another parameter or to a new scheme. After an NTLM token the rest of the value is
// dropped, so the Basic offer behind it leaves no record.
const ParseCase kValidCases[] = {
    {"digest then basic after a comma",
     "Digest realm=\"my realm\", nonce=\"abc\", qop=\"auth,auth-int\", Basic realm=\"b\"", false,
     TavAuth_Digest, "basic[]{realm=b} digest[]{nonce=abc|qop=auth,auth-int|realm=my realm}"},
    {"two lines joined by the header reader", "NTLM; Negotiate", false, TavAuth_Ntlm,
     "negotiate[]{} ntlm[]{}"},
    {"ntlm blob ends the value", "NTLM TlRMTVNTUAACAAAA, Basic realm=\"x\"", false, TavAuth_Ntlm,
     "ntlm[TlRMTVNTUAACAAAA]{}"},
    {"bare ntlm then a comma", "Negotiate, NTLM", false, TavAuth_Ntlm, "negotiate[]{} ntlm[]{}"},
    {"basic credential keeps its padding", "Basic dXNlcjpwYQ==", true, TavAuth_Basic,
     "basic[dXNlcjpwYQ==]{}"},
    {"tavmd5 credential", "TavMD5 alice:0cc175b9c0f1b6a831c399e269772661", true, TavAuth_TavMd5,
     "tavmd5[alice:0cc175b9c0f1b6a831c399e269772661]{}"},
    {"quoted comma and semicolon kept", "Digest realm=\"a,b;c\", nonce=\"n;\"", false,
     TavAuth_Digest, "digest[]{nonce=n;|realm=a,b;c}"},
    {"backslash is no escape", "Digest realm=\"C:\\dir\\\", nonce=n", false, TavAuth_Digest,
     "digest[]{nonce=n|realm=C:\\dir\\}"},
    {"unclosed quote ends at the end", "Digest realm=\"abc", false, TavAuth_Digest,
     "digest[]{realm=abc}"},
    {"empty quoted value", "Digest realm=\"\", nonce=x", false, TavAuth_Digest,
     "digest[]{nonce=x|realm=}"},
    {"scheme case folds, parameter case kept", "DIGEST Realm=\"x\",\tnonce=n", false,
     TavAuth_Digest, "digest[]{Realm=x|nonce=n}"},
    {"tavauth beats tav-sig1 and digest", "Digest realm=r; tav-sig1 realm=s; TavAuth sid=1", false,
     TavAuth_TavAuth, "digest[]{realm=r} tav-sig1[]{realm=s} tavauth[]{sid=1}"},
    {"tavmd5 beats basic", "Basic realm=r, TavMD5 realm=m", false, TavAuth_TavMd5,
     "basic[]{realm=r} tavmd5[]{realm=m}"},
    {"passport beats ntlm", "NTLM; Passport1.4 ct=1,rver=2", false, TavAuth_Passport,
     "ntlm[]{} passport1.4[]{ct=1|rver=2}"},
    {"unknown schemes only", "Bearer realm=\"api\", error=\"invalid_token\"", false, TavAuth_None,
     "bearer[]{error=invalid_token|realm=api}"},
    {"repeated parameter overwrites", "Digest nonce=a, nonce=b", false, TavAuth_Digest,
     "digest[]{nonce=b}"},
    {"empty list elements skipped", ", Basic realm=r,, charset=UTF-8", false, TavAuth_Basic,
     "basic[]{charset=UTF-8|realm=r}"},
    {"bare scheme names", "Basic", false, TavAuth_Basic, "basic[]{}"},
    {"a comma as the credential", "Basic ,", true, TavAuth_Basic, "basic[,]{}"},
    {"an equals sign as a value", "Digest a= =, b=\"=\"", false, TavAuth_Digest,
     "digest[]{a==|b==}"},
    {"a semicolon as a quoted value", "Digest a=\";\"; Basic", false, TavAuth_Digest,
     "basic[]{} digest[]{a=;}"},
};

TEST(HttpAuthParseTest, ValidHeaders) {
  for (const ParseCase& c : kValidCases) {
    SCOPED_TRACE(c.pszLabel);
    QzAuthMethodMap methods;
    // Starts on a real scheme, so the case that expects TavAuth_None fails if the parser does not
    // write its result.
    enTavAuthMethod eChosen = TavAuth_Basic;
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(TavHttpGetAuthMethod(c.pszHeader, methods, c.bCredentials, eChosen, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(eChosen, c.eChosen);
    EXPECT_EQ(Render(methods), c.pszRecords);
  }
}

struct BadCase {
  const char* pszLabel;
  // Owns its text because the flood cases are built at run time; a plain pointer would be left
  // dangling.
  std::string sHeader;
  // The error kind is held as a plain number: 2 for a header that names no scheme at all, 9 for
  // one that is malformed.
  int nKind;
  const char* pszText;
};

// Repeat("p", "=1, ", 3) gives "p0=1, p1=1, p2". The last element gets no separator, so the caller
// adds the closing "=1". The numbers keep the names distinct; equal names would overwrite one
// another and never reach the limit.
std::string Repeat(const std::string& sPart, const char* pszSep, int nCount) {
  std::string s;
  for (int i = 0; i < nCount; i++) s += (i ? pszSep : "") + sPart + std::to_string(i);
  return s;
}

// A backslash does not escape a quote, so realm="a\"b" ends after the backslash and the b that
// follows is reported as a missing comma. One hundred parameters, or one hundred schemes, are
// already refused.
TEST(HttpAuthParseTest, InvalidHeaders) {
  const BadCase kCases[] = {
      {"empty value", "", 2, "no auth header"},
      {"blanks only", "  \t ", 2, "no authentication methods"},
      {"unquoted equals in a value", "Digest nonce=abc=def", 9, "no , after name=value"},
      {"name without equals", "Digest realm", 9, "bad = after name"},
      {"name then comma", "Digest a=b, c,", 9, "bad = after name"},
      {"text ends after equals", "Digest realm=", 9, "bad token after name ="},
      {"quote broken by a backslash", "Digest realm=\"a\\\"b\", nonce=n", 9,
       "no , after name=value"},
      {"parameter flood", "Digest " + Repeat("p", "=1, ", 100) + "=1", 9,
       "too many auth parameters"},
      {"scheme flood", Repeat("s", "; ", 100), 9, "too many auth schemes"},
  };
  for (const BadCase& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    QzAuthMethodMap methods;
    enTavAuthMethod eChosen = TavAuth_Basic;
    TavTermErr err;
    Str sErr;
    EXPECT_FALSE(TavHttpGetAuthMethod(c.sHeader.c_str(), methods, false, eChosen, err, sErr));
    EXPECT_EQ(static_cast<int>(err.m_eErr), c.nKind);
    EXPECT_EQ(sErr, c.pszText);
    // A failure sets the choice back to TavAuth_None, so a caller cannot go on with the scheme it
    // held before.
    EXPECT_EQ(eChosen, TavAuth_None);
  }
}

// In "nonce=a b" the value a is stored before the missing comma is noticed, so the map holds
// partial data after a failure. Callers must go by the return value, not by the map's content.
TEST(HttpAuthParseTest, FailureKeepsWhatWasParsedAndNextParseEmptiesTheMap) {
  QzAuthMethodMap methods;
  enTavAuthMethod eChosen;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(
      TavHttpGetAuthMethod("Basic realm=r; Digest nonce=a b", methods, false, eChosen, err, sErr));
  EXPECT_EQ(Render(methods), "basic[]{realm=r} digest[]{nonce=a}");
  ASSERT_TRUE(TavHttpGetAuthMethod("Negotiate", methods, false, eChosen, err, sErr));
  EXPECT_EQ(Render(methods), "negotiate[]{}");
}

TEST(HttpAuthParseTest, TokenizerSteps) {
  const Str sText = " a=\"q,;\" ,b\t;\"open";
  int nPos = 0;
  bool bEnd = false;
  std::vector<std::string> tokens;
  for (;;) {
    Str sTok = QzGetAuthTokenA(sText, true, nPos, bEnd);
    // The end is reported together with an empty result, so the flag is tested before the token is
    // stored.
    if (bEnd) break;
    tokens.push_back(std::string(sTok));
  }
  // Quotes are removed, and separators inside them stay part of the token: "q,;" is a single one.
  // The unclosed quote at the end runs to the end of the text.
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "=", "q,;", ",", "b", ";", "open"}));
  EXPECT_EQ(nPos, sText.GetLength());

  nPos = 0;
  EXPECT_EQ(QzGetAuthTokenA("x=y==", false, nPos, bEnd), "x=y==");  // equals not a token
  // A position beyond the 3 characters is treated as the end of the text instead of being read.
  nPos = 99;
  EXPECT_EQ(QzGetAuthTokenA("abc", true, nPos, bEnd), "");
  EXPECT_TRUE(bEnd);
}

// Assignment leaves the parameters of both sides alone: b loses nothing and gains no realm. Code
// that needs a full record has to copy the parameters separately.
TEST(HttpAuthParseTest, QzAuthMethodAssignmentCopiesNameAndTokenOnly) {
  QzAuthMethod a, b;
  a.m_sNameA = "digest";
  a.m_sTokenA = "t";
  a.m_params["realm"] = "r";
  b.m_params["own"] = "o";
  b = a;
  EXPECT_EQ(b.m_sNameA, "digest");
  EXPECT_EQ(b.m_sTokenA, "t");
  EXPECT_EQ(b.GetParam("realm"), "");
  EXPECT_EQ(b.GetParam("own"), "o");
}

// ---------------------------------------------------------------------------
// Digest

const char kRfcChallenge[] =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

class HttpAuthDigestTest : public ::testing::Test {
 protected:
  // Runs the header parser first, since the Digest client reads its values from the parsed map. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void ParseChallenge(const char* pszChallenge, const char* pszUser = "Mufasa",
                      const char* pszPassword = "Circle Of Life") {
    enTavAuthMethod eChosen;
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(TavHttpGetAuthMethod(pszChallenge, m_methods, false, eChosen, err, sErr));
    ASSERT_EQ(eChosen, TavAuth_Digest);
    EXPECT_TRUE(m_Digest.Parse(m_methods, pszUser, pszPassword, m_bStale));
  }
  // Every call starts with empty headers, while the nonce count lives on in m_Digest, so
  // consecutive calls behave like consecutive requests to one server.
  Str Write(const char* pszMethod, const char* pszUri, const char* pszUser = "Mufasa") {
    CTavHttpHeaders headers;
    m_Digest.WriteReq(pszMethod, pszUri, pszUser, headers);
    return headers.GetInHeader("Authorization");
  }

  QzAuthMethodMap m_methods;
  TavDigestAuth m_Digest;
  // Starts true so that a challenge without "stale" shows that Parse clears it.
  bool m_bStale = true;
};

TEST_F(HttpAuthDigestTest, Rfc2617WorkedExample) {
  ParseChallenge(kRfcChallenge);
  EXPECT_FALSE(m_bStale);
  // The server offers "auth,auth-int"; finding auth in that list is enough.
  EXPECT_EQ(m_Digest.m_bQopAuth, 1);
  EXPECT_FALSE(m_Digest.m_bMd5Sess);
  EXPECT_EQ(m_Digest.m_nNonceCount, 0u);
  EXPECT_EQ(m_Digest.m_sSessKeyA, QzMd5HashAsHexStr("Mufasa:testrealm@host.com:Circle Of Life"));
  // Parse makes a random client nonce, so the known one has to be set after it. The session key is
  // not affected, as plain MD5 does not mix the client nonce into it.
  m_Digest.m_sCnonceA = "0a4f113b";  // the example's client nonce
  EXPECT_EQ(Write("GET", "/dir/index.html"),
            "Digest username=\"Mufasa\",realm=\"testrealm@host.com\",uri=\"/dir/index.html\","
            "algorithm=MD5,nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",cnonce=\"0a4f113b\","
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,nc=00000001,"
            "response=\"6629fae49393a05397450978507c4ef1\"");
  // The count rises to 2 while the nonce and client nonce stay. Since the count is part of the
  // hashed text, the response must differ from the first.
  const Str sSecond = Write("GET", "/dir/index.html");
  EXPECT_NE(sSecond.Find("nc=00000002,"), -1);
  EXPECT_NE(sSecond.Find("cnonce=\"0a4f113b\""), -1);
  EXPECT_EQ(sSecond.Find("6629fae49393a05397450978507c4ef1"), -1);
}

// Without qop the response covers only the key, the nonce and the hash of method and path. The
// client nonce and count are therefore left out and the count stays 0; the empty opaque is not
// written either, and "TRUE" is accepted as the stale flag.
TEST_F(HttpAuthDigestTest, WithoutQopNoCnonceNorCount) {
  ParseChallenge(
      "Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"\", stale=TRUE");
  EXPECT_TRUE(m_bStale);
  EXPECT_EQ(Write("GET", "/dir/index.html"),
            "Digest username=\"Mufasa\",realm=\"testrealm@host.com\",uri=\"/dir/index.html\","
            "algorithm=MD5,nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
            "response=\"670fd8c2df070c60b045671b8b24ff02\"");
  EXPECT_EQ(m_Digest.m_nNonceCount, 0u);
}

// The list is split, trimmed and compared without regard to case, so " AUTH" counts as auth.
TEST_F(HttpAuthDigestTest, Md5SessKeyAndRandomClientNonce) {
  const char* pszChallenge =
      "Digest realm=\"r\", nonce=\"n1\", qop=\"auth-int, AUTH\", "
      "algorithm=md5-sess";
  ParseChallenge(pszChallenge, "u", "p");
  EXPECT_TRUE(m_Digest.m_bMd5Sess);
  EXPECT_EQ(m_Digest.m_bQopAuth, 1);
  EXPECT_TRUE(std::regex_match(std::string(m_Digest.m_sCnonceA), std::regex("[0-9a-f]{8}")));
  // Here the key is the MD5 of the inner hash, the nonce and the client nonce, so the client nonce
  // must exist before the key is computed. Changing it later would leave the key out of step with
  // the header.
  EXPECT_EQ(m_Digest.m_sSessKeyA,
            QzMd5HashAsHexStr(QzMd5HashAsHexStr("u:r:p") + ":n1:" + m_Digest.m_sCnonceA));
  EXPECT_NE(Write("GET", "/", "u").Find(",algorithm=MD5-sess,"), -1);

  const Str sFirstCnonce = m_Digest.m_sCnonceA;
  ParseChallenge(pszChallenge, "u", "p");
  EXPECT_EQ(m_Digest.m_nNonceCount, 0u);  // a new challenge restarts the count
  // Each challenge gets a fresh client nonce of 8 hex digits; two equal ones by chance are
  // possible but very unlikely.
  EXPECT_NE(m_Digest.m_sCnonceA, sFirstCnonce);
}

// Parameter names keep their case and the lookup is exact, so "Realm" is not found as "realm". The
// key is then computed with an empty realm, which shows as two colons in a row.
TEST_F(HttpAuthDigestTest, QopWithoutAuthAndCapitalRealmNotFound) {
  ParseChallenge("Digest Realm=\"r\", nonce=\"n\", qop=\"auth-int\"");
  EXPECT_EQ(m_Digest.m_bQopAuth, 0);
  EXPECT_EQ(m_Digest.m_sRealmA, "");
  EXPECT_EQ(m_Digest.m_sSessKeyA, QzMd5HashAsHexStr("Mufasa::Circle Of Life"));
}

// WriteReq needs the session key that Parse computes. The capture records the failed check, which
// lets the test go on and inspect its expression and level.
TEST_F(HttpAuthDigestTest, WriteWithoutParseIsAFatalCheck) {
  zemo::test::CAssertCapture capture;
  Write("GET", "/");
  ASSERT_EQ(capture.Exprs(), (std::vector<std::string>{"!m_sSessKeyA.IsEmpty()"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1}));
}

// ---------------------------------------------------------------------------
// Signed requests

Str Sha256Hex(const Str& s) {
  // Hashes an expected canonical text, so the cases can state it in readable form instead of as a
  // digest.
  return QzSha256HashAsHexStr(s.GetRawString(), static_cast<unsigned int>(s.GetLength()));
}

// Chains the two steps a signer takes: collect the names to sign, then hash the request using
// them. Only the first nCount names are valid, because the array can be longer.
Str DigestOf(const char* pszMethod, const char* pszUri, const CTavHttpHeaders& headers) {
  TAV::CTavArray<Str> names;
  int nCount = 0;
  TavSig1Auth::MakeHeadersToSign(headers, names, nCount);
  TAV::CTavArray<unsigned char> digest;
  // Starts true to prove that a successful run clears it.
  bool bMissing = true;
  TavTermErr err;
  Str sErr;
  EXPECT_TRUE(TavSig1Auth::ComputeCanonicalRequestDigest(pszMethod, pszUri, headers, names, nCount,
                                                         digest, bMissing, err, sErr))
      << sErr.GetRawString();
  EXPECT_FALSE(bMissing);
  return TavByteArrayToHexStrA(digest.GetData(), digest.GetSize(), true);
}

TEST(HttpAuthSig1Test, CanonicalRequests) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("X-Tav-Session", "S1");
  headers.SetOutHeader("Host", "h");
  // Accept is not among the signed headers, so it must not appear in the expected tail below.
  headers.SetOutHeader("Accept", "not signed");
  // Literal canonical forms: method, path, query, header lines, names.
  const char* const kTail = "\nhost:h\nx-tav-session:S1\nhost;x-tav-session";
  // Query pairs are decoded, lower-cased, sorted and encoded again. A plus becomes a blank and is
  // written as %20, and slashes stay. "%4g" is no whole escape, so its percent sign turns into
  // %25, while %41 decodes to A and ends as a. An empty pair gives a lone "=", which sorts before
  // "a=1".
  struct {
    const char* pszLabel;
    const char* pszMethod;
    const char* pszUri;
    const char* pszHead;
  } kCases[] = {
      {"query sorted and lower-cased", "get", "/Api/Item?B=2&a=1", "GET\n/api/item\na=1&b=2"},
      {"no query", "GET", "/x", "GET\n/x\n"},
      {"lone question mark", "GET", "/x?", "GET\n/x\n="},
      {"trailing ampersand", "GET", "/x?a=1&", "GET\n/x\n=&a=1"},
      {"last duplicate wins", "GET", "/x?a=1&A=2", "GET\n/x\na=2"},
      {"space and slash in a value", "GET", "/x?q=a+b/c%2fd", "GET\n/x\nq=a%20b/c/d"},
      {"path never decoded", "GET", "/A%2FB", "GET\n/a%2fb\n"},
      {"only whole escapes decoded", "GET", "/x?a=50%&b=%4g%41&c=\\u0041",
       "GET\n/x\na=50%25&b=%254ga&c=%5Cu0041"},
      {"empty target", "POST", "", "POST\n/\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(DigestOf(c.pszMethod, c.pszUri, headers), Sha256Hex(Str(c.pszHead) + kTail));
  }
  // A literal digest pins the result independently of the hash helper that the other expectations
  // share with the code under test.
  EXPECT_EQ(DigestOf("GET", "/Api/Item?B=2&a=1", headers),
            "c3bad54d6d7b7417afcc8e445bed74cf0b2c42005412f8f775f71fd3fc52041b");
}

TEST(HttpAuthSig1Test, SignedNamesAndTheirFailures) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("x-tav-sigtime", "t");
  headers.SetOutHeader("X-TAV-SESSION", "s");
  headers.SetOutHeader("Connection", "keep-alive");
  TAV::CTavArray<Str> names;
  int nCount = -1;
  TavSig1Auth::MakeHeadersToSign(headers, names, nCount);
  ASSERT_EQ(nCount, 3);
  // The array has room for 64 names although 3 are in use, so its size must not be taken for the
  // number of signed headers.
  EXPECT_EQ(names.GetCount(), 64u);
  EXPECT_EQ(names[0], "connection");
  EXPECT_EQ(names[1], "x-tav-session");
  EXPECT_EQ(names[2], "x-tav-sigtime");

  TAV::CTavArray<unsigned char> digest;
  bool bMissing = false;
  TavTermErr err;
  Str sErr;
  // Puts a name on the list that the request does not carry. The digest cannot be formed then, and
  // bMissing tells this failure apart from others.
  names[1] = "ticket";
  EXPECT_FALSE(TavSig1Auth::ComputeCanonicalRequestDigest("GET", "/", headers, names, 3, digest,
                                                          bMissing, err, sErr));
  EXPECT_TRUE(bMissing);
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(sErr, "missing header 'ticket' which is present in SignedHeaders");
  // With no names the call fails too, but bMissing goes back to false: nothing was missing, the
  // list itself was empty. The digest stays empty, so no half-made value can be used.
  EXPECT_FALSE(TavSig1Auth::ComputeCanonicalRequestDigest("GET", "/", headers, names, 0, digest,
                                                          bMissing, err, sErr));
  EXPECT_FALSE(bMissing);
  EXPECT_EQ(sErr, "empty SignedHeaders");
  EXPECT_TRUE(digest.IsEmpty());
}

TEST(HttpAuthSig1Test, KeyDerivationKnownAnswerAndTypes) {
  Str sSecret;
  TavSig1Auth::ComputeSecret("alice", "", "pw", sSecret);
  EXPECT_EQ(sSecret, "20efeba9c8a4921347e05fd7c3a86101");
  TAV::CTavArray<unsigned char> salt;
  salt.SetCount(16);
  // A fixed salt of the bytes 0 to 15 makes the derived key repeatable, so it can be compared with
  // a literal.
  for (unsigned char i = 0; i < 16; i++) salt[i] = i;
  TAV::CTavArray<unsigned char> key;
  TavTermErr err;
  Str sErr;
  // The type name is accepted in either case. The second call replaces the key, so the literal
  // below is compared with the "FAST" result.
  ASSERT_TRUE(TavSig1Auth::DeriveKey("19941106", sSecret, "", "fast", salt, key, err, sErr));
  ASSERT_TRUE(TavSig1Auth::DeriveKey("19941106", sSecret, "", "FAST", salt, key, err, sErr));
  EXPECT_EQ(TavByteArrayToHexStrA(key.GetData(), key.GetSize(), true),
            "0d11ce7423f4acf77467508a53d354723f31da8c3816480b949f53634d0b498e");
  EXPECT_FALSE(TavSig1Auth::DeriveKey("19941106", sSecret, "", "SLOW", salt, key, err, sErr));
  EXPECT_EQ(sErr, "unsupported key derivation type 'SLOW'");
  // The failed call also clears the key left by the successful one, so a caller that overlooks the
  // error holds no usable old key.
  EXPECT_TRUE(key.IsEmpty());
}

// The scope joins date, realm, derivation type and salt in hex. The blank in the realm becomes a
// plus here, unlike the %20 of the canonical query, and its slash stays. The text to sign is four
// lines: scheme, time, scope and request digest.
TEST(HttpAuthSig1Test, ScopeAndStringToSign) {
  TAV::CTavArray<unsigned char> salt, digest;
  salt.SetCount(2);
  salt[0] = 0xAB;
  salt[1] = 0x01;
  digest.SetCount(1);
  digest[0] = 0xFF;
  Str sScope, sToSign;
  TavSig1Auth::MakeStrings("20240102", "2024-01-02T03:04:05.000Z", "my realm/x!", salt, digest,
                           sScope, sToSign);
  EXPECT_EQ(sScope, "20240102/my+realm/x%21/FAST/ab01");
  EXPECT_EQ(sToSign, "TAV-SIG1\n2024-01-02T03:04:05.000Z\n20240102/my+realm/x%21/FAST/ab01\nff");
}

// Holds one request without a Host header, so the signed names are just the session and the
// signing time. Sign writes its headers into this request, and a later call replaces those of the
// earlier one.
class HttpAuthSig1HeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_txn.m_sMethodA = "GET";
    m_txn.m_sUriA = "/api/list?dir=%2F";
    m_txn.m_reqHeaders.SetOutHeader("x-tav-session", "sess-1");
    m_txn.m_reqHeaders.SetOutHeader("Accept", "*/*");
  }
  bool Sign(CTime t) { return m_Sig1.ComputeHeaders(t, "dom/user", "pw", m_txn, m_err, m_sErr); }

  TavSig1Auth m_Sig1;
  TavHttpTxn m_txn;
  TavTermErr m_err;
  Str m_sErr;
};

TEST_F(HttpAuthSig1HeadersTest, HeadersAsDefinedAndSignatureChecks) {
  ASSERT_TRUE(Sign(CTime(784111777))) << m_sErr.GetRawString();  // 1994-11-06T08:49:37Z
  // CTime counts whole seconds, so the milliseconds are zero.
  EXPECT_EQ(m_txn.m_reqHeaders.GetInHeader("x-tav-sigtime"), "1994-11-06T08:49:37.000Z");
  const std::string sAuth(m_txn.m_reqHeaders.GetInHeader("Authorization"));
  std::smatch m;
  // The slash in the user name is written as %2F because a plain slash separates the parts of the
  // scope. The double slash is the empty realm. The groups are the scope, the salt as 32 hex
  // digits, the signed names and the signature; 43 characters are 32 bytes in base64 without
  // padding.
  ASSERT_TRUE(std::regex_match(
      sAuth, m,
      std::regex("TAV-SIG1 C=dom%2Fuser/(19941106//FAST/([0-9a-f]{32})), SH=([A-Za-z0-9_-]+), "
                 "SI=([A-Za-z0-9_-]{43})")))
      << sAuth;
  EXPECT_EQ(TavBase64Decode8(m[3].str().c_str()), "x-tav-session;x-tav-sigtime");

  // Recompute the signature from its parts with the salt the header names.
  TAV::CTavArray<unsigned char> salt;
  salt.SetCount(16);
  for (size_t i = 0; i < 16; i++) {
    // Two hex digits make one byte, so the digits at 2i and 2i + 1 give salt byte i.
    salt[i] = static_cast<unsigned char>(std::stoi(m[2].str().substr(i * 2, 2), nullptr, 16));
  }
  CTavHttpHeaders signedHeaders;
  signedHeaders.SetOutHeader("x-tav-session", "sess-1");
  signedHeaders.SetOutHeader("x-tav-sigtime", "1994-11-06T08:49:37.000Z");
  // Written out by hand so the check does not lean on the canonical form the signer builds:
  // "dir=%2F" appears decoded as "dir=/", and Accept is absent.
  const Str sCanonical =
      Str("GET\n/api/list\ndir=/\nx-tav-session:sess-1\n"
          "x-tav-sigtime:1994-11-06T08:49:37.000Z\nx-tav-session;x-tav-sigtime");
  // The scope is taken from the header because it contains the random salt, without which neither
  // the text nor the key could be rebuilt.
  const Str sToSign = Str("TAV-SIG1\n1994-11-06T08:49:37.000Z\n") + m[1].str().c_str() + "\n" +
                      Sha256Hex(sCanonical);
  Str sSecret;
  TavSig1Auth::ComputeSecret("dom/user", "", "pw", sSecret);
  TAV::CTavArray<unsigned char> key;
  ASSERT_TRUE(TavSig1Auth::DeriveKey("19941106", sSecret, "", "FAST", salt, key, m_err, m_sErr));
  unsigned char sig[32];
  ASSERT_EQ(TavSha256Hmac(key.GetData(), 32, sToSign.GetRawString(),
                          static_cast<uint32_t>(sToSign.GetLength()), sig),
            32u);
  // The flag selects the URL form of base64 without padding, matching the characters the pattern
  // above allows.
  EXPECT_EQ(m[4].str(), std::string(TavBase64EncodeBinary(sig, 32, true)));
}

TEST_F(HttpAuthSig1HeadersTest, SameSecondGivesNewSaltAndSignature) {
  ASSERT_TRUE(Sign(CTime(1700000000)));
  const Str sFirst = m_txn.m_reqHeaders.GetInHeader("Authorization");
  ASSERT_TRUE(Sign(CTime(1700000000)));
  const Str sSecond = m_txn.m_reqHeaders.GetInHeader("Authorization");
  EXPECT_NE(sFirst, sSecond);
  // The part before ", SH=" holds user, date, realm, type and salt. Only the salt can differ
  // within the same second, so this shows a new salt and not merely a new signature.
  EXPECT_NE(sFirst.Left(sFirst.Find(", SH=")), sSecond.Left(sSecond.Find(", SH=")));
}

TEST_F(HttpAuthSig1HeadersTest, HostSignedFirstAndBadTimesFail) {
  m_txn.m_reqHeaders.SetOutHeader("Host", "example.org");
  ASSERT_TRUE(Sign(CTime(1700000000)));
  const Str sAuth = m_txn.m_reqHeaders.GetInHeader("Authorization");
  // Skips the 3 characters of "SH="; the value then ends at the next comma.
  const int nSh = sAuth.Find("SH=") + 3;
  EXPECT_EQ(TavBase64Decode8(sAuth.Mid(nSh, sAuth.Find(',', nSh) - nSh)),
            "host;x-tav-session;x-tav-sigtime");

  // Neither a time before 1970 nor 0x100000000, the first second that no longer fits in 32
  // unsigned bits, can be signed.
  EXPECT_FALSE(Sign(CTime(-5)));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(m_sErr, "failed to convert signature timestamp");
  EXPECT_FALSE(Sign(CTime(0x100000000LL)));
  EXPECT_EQ(m_sErr, "failed to convert signature timestamp");
}

// A flag counts only when its value is exactly "1"; neither "true" nor "01" sets it. The skew flag
// requires a readable server time, given as an HTTP date or as ISO text, and without one the whole
// call fails. The HTTP date has to be quoted because it contains a comma.
TEST(HttpAuthSig1Test, ChallengeFlags) {
  struct {
    const char* pszLabel;
    const char* pszHeader;
    bool bOk, bBad, bSkew;
    int64_t nServerTime;
    const char* pszErr;
  } kCases[] = {
      {"bad signature only", "tav-sig1 BadSignature=1", true, true, false, 0, ""},
      {"skew with an HTTP date",
       "TAV-SIG1 TimeSkewTooLarge=1, MyTime=\"Sun, 06 Nov 1994 08:49:37 GMT\"", true, false, true,
       784111777, ""},
      {"skew with ISO text", "tav-sig1 TimeSkewTooLarge=1, MyTime=1994-11-06T08:49:37.000Z", true,
       false, true, 784111777, ""},
      {"skew flag not exactly 1", "tav-sig1 TimeSkewTooLarge=true, BadSignature=01", true, false,
       false, 0, ""},
      {"skew without a time", "tav-sig1 TimeSkewTooLarge=1", false, false, false, 0,
       "expected MyTime value from server"},
      {"skew with a bad time", "tav-sig1 TimeSkewTooLarge=1, MyTime=yesterday", false, false, false,
       0, "bad MyTime value from server"},
      {"no such scheme", "Digest realm=r", false, false, false, 0,
       "no TAV-SIG1 in WWW-Authenticate"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    QzAuthMethodMap methods;
    enTavAuthMethod eChosen;
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(TavHttpGetAuthMethod(c.pszHeader, methods, false, eChosen, err, sErr));
    // The flags start inverted and the time starts at 5, so each case shows that all three outputs
    // are written, also on failure, where they end as false, false and 0.
    bool bBad = !c.bBad, bSkew = !c.bSkew;
    CTime tServer(5);
    EXPECT_EQ(TavSig1Auth::ParseAuthenticate(methods, bBad, bSkew, tServer, err, sErr), c.bOk);
    EXPECT_EQ(bBad, c.bBad);
    EXPECT_EQ(bSkew, c.bSkew);
    EXPECT_EQ(tServer.GetTime(), c.nServerTime);
    if (!c.bOk) {
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_EQ(sErr, c.pszErr);
    }
  }
}

// ---------------------------------------------------------------------------
// Passport record, NTLM, SCRAM and the connection's state

TEST(HttpAuthStateTest, PassportHeaderOnlyWhenHeld) {
  TavMSPassportAuth passport;
  CTavHttpHeaders headers;
  // With no stored header text nothing is added, not even an empty Authorization entry.
  passport.GetAuthHeader(headers);
  EXPECT_TRUE(headers.IsEmpty());
  // The stored text is sent as it stands, scheme name included.
  passport.m_sAuthHeaderA = "Passport1.4 from-PP='t=abc&p=def'";
  passport.GetAuthHeader(headers);
  EXPECT_EQ(headers.GetInHeader("authorization"), "Passport1.4 from-PP='t=abc&p=def'");
}

// Sets a value other than the default in each part it checks, so a member that Empty forgets shows
// up.
TEST(HttpAuthStateTest, EmptyResetsEveryPartButScramAndCopiesAreDeep) {
  TavHttpClienAuthtState state;
  EXPECT_EQ(state.m_nAuthState, 0);
  state.m_nAuthState = 2;
  state.m_nProxyAuthState = 3;
  state.m_nDigestStaleCount = 1;
  state.m_nSig1SkewCount = 1;
  state.m_Digest.m_sSessKeyA = "k";
  state.m_Digest.m_nNonceCount = 7;
  state.m_Passport.m_sAuthHeaderA = "Passport1.4 x";
  state.m_Sig1.m_sRealmA = "r";
  state.m_NtlmServer.m_sTargetName = u"DOM";
  state.m_NtlmServer.m_abChallenge[3] = 9;
  state.m_NtlmServer.m_sType2A = "type2";
  state.m_NtlmServer.m_bHaveChallenge = true;
  state.m_Scram.m_sid = "sid-1";
  // Making the first message moves the exchange to enClientFirstMessageSent, a state that can be
  // told apart after the reset.
  state.m_Scram.m_client.MakeClientFirstMessage("u", "p", "nonce");

  TavHttpClienAuthtState copy;
  // The copy is taken before the reset, so any data shared between the two objects would show as
  // lost values in the checks at the end.
  copy = state;
  state.Empty();
  EXPECT_EQ(state.m_nAuthState, 0);
  EXPECT_EQ(state.m_nProxyAuthState, 0);
  EXPECT_EQ(state.m_nDigestStaleCount, 0);
  EXPECT_EQ(state.m_nSig1SkewCount, 0);
  EXPECT_TRUE(state.m_Digest.m_sSessKeyA.IsEmpty());
  EXPECT_EQ(state.m_Digest.m_nNonceCount, 0u);
  EXPECT_TRUE(state.m_Passport.m_sAuthHeaderA.IsEmpty());
  EXPECT_TRUE(state.m_Sig1.m_sRealmA.IsEmpty());
  EXPECT_TRUE(state.m_NtlmServer.GetDomain().IsEmpty());
  EXPECT_TRUE(state.m_NtlmServer.m_sType2A.IsEmpty());
  EXPECT_FALSE(state.m_NtlmServer.m_bHaveChallenge);
  // All 8 challenge bytes are compared, not only the one set above, for the server side and the
  // proxy side alike.
  std::vector<unsigned char> zeros(8, 0);
  EXPECT_EQ(std::vector<unsigned char>(state.m_NtlmServer.m_abChallenge,
                                       state.m_NtlmServer.m_abChallenge + 8),
            zeros);
  EXPECT_EQ(std::vector<unsigned char>(state.m_NtlmProxy.m_abChallenge,
                                       state.m_NtlmProxy.m_abChallenge + 8),
            zeros);
  // The SCRAM exchange survives the reset, as the copy made before it has it.
  EXPECT_EQ(state.m_Scram.GetSessionId(), "sid-1");
  EXPECT_EQ(state.m_Scram.GetState(), TavScramAuthClient::enClientFirstMessageSent);
  EXPECT_EQ(state.m_Scram.GetSessionId(), copy.m_Scram.GetSessionId());
  EXPECT_EQ(state.m_Scram.GetState(), copy.m_Scram.GetState());

  // The copy still has every value set before the reset, strings and the challenge array included.
  EXPECT_EQ(copy.m_nProxyAuthState, 3);
  EXPECT_EQ(copy.m_Digest.m_nNonceCount, 7u);
  EXPECT_EQ(copy.m_Passport.m_sAuthHeaderA, "Passport1.4 x");
  EXPECT_EQ(copy.m_NtlmServer.GetDomain(), u"DOM");
  EXPECT_EQ(copy.m_NtlmServer.m_abChallenge[3], 9);
  EXPECT_EQ(copy.m_NtlmServer.m_sType2A, "type2");
  EXPECT_EQ(copy.m_Scram.GetSessionId(), "sid-1");
  EXPECT_EQ(copy.m_Scram.GetState(), TavScramAuthClient::enClientFirstMessageSent);
}

}  // namespace
