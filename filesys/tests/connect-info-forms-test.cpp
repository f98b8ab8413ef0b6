// connect-info-forms-test.cpp: the connection description's Tic, Tix and
// JSON forms (exact texts, round trips, the inputs of older records), its
// string form, and the comparison and difference report field by field.
// The hand-written inputs are those of filesys/FORMAT.md.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filesys/qz-connect-info.h"
#include "portable/crypto/tav-digest.h"
#include "portable/formats/tav-json-write.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/assert-capture.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

template <typename Write>
std::string Written(const Write& write) {
  CStr sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(stream.Open(false, err, sErr));
  EXPECT_TRUE(write(stream, err, sErr)) << S(sErr);
  return S(sOut);
}

// Runs a reader over `sText`; the error text in `pErr`.
template <typename Read>
bool ReadFrom(const std::string& sText, const Read& read, std::string* pErr = nullptr) {
  CStr sIn(sText.data(), static_cast<int>(sText.size()));
  TavStrStream stream(sIn);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(stream.Open(true, err, sErr));
  const bool bOk = read(stream, err, sErr);
  if (pErr != nullptr) *pErr = S(sErr);
  return bOk;
}

std::string Tic(const QzConnectInfo& ci) {
  return Written([&](TavStream& s, TavTermErr& e, CStr& m) { return ci.PutTic(s, e, m); });
}
std::string Tix(const QzConnectInfo& ci, bool bAll, int nLevel = 0) {
  return Written(
      [&](TavStream& s, TavTermErr& e, CStr& m) { return ci.PutTix(s, bAll, nLevel, e, m); });
}
std::string Json(const QzConnectInfo& ci, unsigned int nFlags = 0) {
  return Written(
      [&](TavStream& s, TavTermErr& e, CStr& m) { return ci.PutJson(s, 0, false, nFlags, e, m); });
}
bool FromTic(QzConnectInfo& ci, const std::string& s, std::string* pErr = nullptr) {
  return ReadFrom(
      s, [&](TavStream& st, TavTermErr& e, CStr& m) { return ci.GetTic(st, e, m); }, pErr);
}
bool FromTix(QzConnectInfo& ci, const std::string& s, std::string* pErr = nullptr) {
  return ReadFrom(
      s, [&](TavStream& st, TavTermErr& e, CStr& m) { return ci.GetTix(st, e, m); }, pErr);
}
bool FromJson(QzConnectInfo& ci, const std::string& s, bool bSkip = false) {
  return ReadFrom(
      s, [&](TavStream& st, TavTermErr& e, CStr& m) { return ci.GetJson(st, 0, bSkip, e, m); });
}

// Every stored member away from its default, each with its own value.
QzConnectInfo Full() {
  QzConnectInfo ci;
  ci.m_sUrlA = "s3://bucket/dir";
  ci.m_sUserIdA = "user";
  ci.m_sPasswordGarbledA = "garbled";
  ci.m_sPasswordEncLocA = "pw-loc";
  ci.m_sPasswordEncMasterA = "pw-master";
  ci.m_sRefreshTokenA = "refresh";
  ci.m_sRefreshTokenEncLocA = "rt-loc";
  ci.m_sRefreshTokenEncMasterA = "rt-master";
  ci.m_sAccessTokenA = "access";
  ci.m_sAccessTokenEncLocA = "at-loc";
  ci.m_sAccessTokenEncMasterA = "at-master";
  ci.m_sApiScopeA = "scope";
  ci.m_sPrivateKeyA = "-----BEGIN KEY-----\nabc\n";
  ci.m_sPrivateKeyEncLocA = "pk-loc";
  ci.m_sPrivateKeyEncMasterA = "pk-master";
  ci.m_sPrivateKeyPath = "/keys/id";
  ci.m_sUserEmailA = "u@example.com";
  ci.m_sDisplayNameA = "Display \"name\"";
  for (bool QzConnectInfo::*p : {&QzConnectInfo::m_bIgnoreBadCerts,
                                 &QzConnectInfo::m_bWinInet,
                                 &QzConnectInfo::m_bUseV2signature,
                                 &QzConnectInfo::m_bServerSideEncryption,
                                 &QzConnectInfo::m_bUsGovCloud,
                                 &QzConnectInfo::m_bRequireCheckSum,
                                 &QzConnectInfo::m_bCacheFileModTime,
                                 &QzConnectInfo::m_bCnICloud,
                                 &QzConnectInfo::m_bImplicitMode,
                                 &QzConnectInfo::m_bActiveMode,
                                 &QzConnectInfo::m_bUseEPSV,
                                 &QzConnectInfo::m_bUseMDTM,
                                 &QzConnectInfo::m_bUseListLA,
                                 &QzConnectInfo::m_bMoveLevelOnly,
                                 &QzConnectInfo::m_bGroupReadPerms,
                                 &QzConnectInfo::m_bGraphDirectoryReadPerms,
                                 &QzConnectInfo::m_bGraphMultiTenantReadPerms,
                                 &QzConnectInfo::m_bDisableStrictKex,
                                 &QzConnectInfo::m_bDisableConveyor,
                                 &QzConnectInfo::m_bQztpPlainDirect,
                                 &QzConnectInfo::m_bExportNativeDocs}) {
    ci.*p = true;
  }
  ci.m_bUseProxy = ci.m_bEncodeUTF8 = ci.m_bHostBasedAddr = false;
  ci.m_bUseMLSD = ci.m_bDataConnSessionReuse = false;
  ci.m_sStorageClassA = "GLACIER";
  ci.m_sAccessPolicyA = "private";
  ci.m_sServerEncrKeyA = "sse-key";
  ci.m_sGeoLocationA = "EU";
  ci.m_sClientCertA = "cert";
  ci.m_nUpDownThreads = 9;
  ci.m_sOAuthClientIdA = "client-id";
  ci.m_sOAuthClientSecretA = "client-secret";
  ci.m_sOAuthRedirectUriA = "http://localhost/cb";
  return ci;
}

// ---------------------------------------------------------------------------
// Tic

const char kDefaultTic[] =
    "[R:0:|1:0:|J:0:|P:0:|k:0:|a=0|m=0|M=1|c=1|3:0:|b=0|t=0|w=1|z=1|Z=0|l=0|n=0|N=0|o=0|L=0|"
    "8=0|9=0|\x90:0:|\x91:0:|K:0:|O:0:|E:0:|X=1|y=0|Y:0:|B:0:|7:0:|\x80=0|\x81=0|\x82:0:|"
    "\x83:0:|\x84:0:|\x85=0|\x87=5|\x88=0|\x89:0:|\x8B=0|\x8C:0:|\x8D:0:|\x8E:0:|\x8F:0:|"
    "\x92=0|\x93=0|\x94=0|\x95:0:|\x96=0|\x97=0|]";

TEST(ConnectInfoTic, DefaultRecordInItsOrder) {
  EXPECT_EQ(Tic(QzConnectInfo()), kDefaultTic);
  QzConnectInfo plain;
  plain.m_nonper.m_bExportPlainTokens = true;
  const std::string s = Tic(plain);
  EXPECT_EQ(s.substr(0, 16), "[R:0:|1:0:|j:0:|");
  EXPECT_NE(s.find("\x91:0:|G:0:|H:0:|K:0:|"), std::string::npos);
}

TEST(ConnectInfoTic, RoundTripOfEveryTicMember) {
  QzConnectInfo ci = Full();
  ci.m_nonper.m_bExportPlainTokens = true;
  ci.m_bInfrequentAccess = true;
  QzConnectInfo back;
  ASSERT_TRUE(FromTic(back, Tic(ci)));
  QzConnectInfo expected = ci;
  expected.m_bInfrequentAccess = false;  // the legacy flag becomes the class
  expected.m_sStorageClassA = "STANDARD_IA";
  EXPECT_TRUE(QzCompareConns(expected, back, false)) << S(QzConnWhatDiffers(expected, back));
  for (auto p : {&QzConnectInfo::m_sPasswordEncLocA, &QzConnectInfo::m_sPasswordEncMasterA,
                 &QzConnectInfo::m_sRefreshTokenEncLocA, &QzConnectInfo::m_sAccessTokenEncLocA,
                 &QzConnectInfo::m_sAccessTokenEncMasterA, &QzConnectInfo::m_sPrivateKeyEncLocA,
                 &QzConnectInfo::m_sPrivateKeyEncMasterA, &QzConnectInfo::m_sApiScopeA,
                 &QzConnectInfo::m_sUserEmailA, &QzConnectInfo::m_sDisplayNameA}) {
    EXPECT_EQ(S(back.*p), S(ci.*p));
  }
  EXPECT_TRUE(back.m_bCnICloud);
}

TEST(ConnectInfoTic, WithoutPlainTokensTheInMemorySecretsStay) {
  const QzConnectInfo ci = Full();
  const std::string s = Tic(ci);
  EXPECT_EQ(s.find("j:"), std::string::npos);
  EXPECT_EQ(s.find("G:"), std::string::npos);
  EXPECT_EQ(s.find("H:"), std::string::npos);
  QzConnectInfo back;
  back.m_sPasswordGarbledA = "kept";
  back.m_sAccessTokenA = "kept-at";
  ASSERT_TRUE(FromTic(back, s));
  EXPECT_EQ(S(back.m_sPasswordGarbledA), "kept");
  EXPECT_EQ(S(back.m_sAccessTokenA), "kept-at");
  EXPECT_TRUE(back.m_sRefreshTokenA.IsEmpty());
  EXPECT_EQ(S(back.m_sPasswordEncMasterA), "pw-master");
  EXPECT_EQ(S(back.m_sRefreshTokenEncLocA), "rt-loc");
  EXPECT_EQ(S(back.m_sPrivateKeyA), S(ci.m_sPrivateKeyA)) << "the key is always written";
}

TEST(ConnectInfoTic, OlderRecords) {
  struct Case {
    const char* pszLabel;
    std::string sTic;
    std::function<void(const QzConnectInfo&)> check;
  };
  const Case cases[] = {
      {"gdocs becomes gdrive", "[R:13:GDocs://a/b/c|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sUrlA), "gdrive://a/b/c"); }},
      {"user id under W", "[W:3:old|B:1:d|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sUserIdA), "old"); }},
      {"user id under u", "[u:5:caf\xC3\xA9|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sUserIdA), "caf\xC3\xA9"); }},
      {"W before u", "[u:1:u|W:1:w|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sUserIdA), "w"); }},
      {"the current user id wins", "[W:1:w|1:3:cur|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sUserIdA), "cur"); }},
      {"sftp key in the token members", "[R:8:SFTP://h|O:2:km|K:2:kl|]",
       [](const QzConnectInfo& ci) {
         EXPECT_EQ(S(ci.m_sPrivateKeyEncMasterA), "km");
         EXPECT_EQ(S(ci.m_sPrivateKeyEncLocA), "kl");
         EXPECT_EQ(S(ci.m_sRefreshTokenEncMasterA), "km") << "the token members keep theirs";
       }},
      {"sftp key already set", "[R:7:sftp://|\x8D:1:x|O:2:km|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sPrivateKeyEncMasterA), "x"); }},
      {"no migration for other schemes", "[R:6:ftp://|O:2:km|]",
       [](const QzConnectInfo& ci) { EXPECT_TRUE(ci.m_sPrivateKeyEncMasterA.IsEmpty()); }},
      {"e-mail written as a flag", "[E=1|B:1:d|]",
       [](const QzConnectInfo& ci) {
         EXPECT_EQ(S(ci.m_sUserEmailA), "keep");
         EXPECT_EQ(S(ci.m_sDisplayNameA), "d");
       }},
      {"both storage flags: infrequent access wins", "[n=1|N=1|]",
       [](const QzConnectInfo& ci) {
         EXPECT_EQ(S(ci.m_sStorageClassA), "STANDARD_IA");
         EXPECT_FALSE(ci.m_bReducedRedundancy || ci.m_bInfrequentAccess);
       }},
      {"reduced redundancy", "[n=1|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sStorageClassA), "REDUCED_REDUNDANCY"); }},
      {"unknown tags are skipped", "[\x86=7|\x8A:2:zz|q[x=1|]1:1:a|]",
       [](const QzConnectInfo& ci) { EXPECT_EQ(S(ci.m_sUserIdA), "a"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    QzConnectInfo ci;
    ci.m_sUserEmailA = "keep";
    std::string sErr;
    ASSERT_TRUE(FromTic(ci, c.sTic, &sErr)) << sErr;
    c.check(ci);
  }
}

TEST(ConnectInfoTic, MalformedInputFails) {
  for (const char* psz : {"", "R:1:a|]", "[R:5:a|]", "[b=x|]", "[1:1:a|", "[\x87=1x|]"}) {
    SCOPED_TRACE(psz);
    QzConnectInfo ci;
    EXPECT_FALSE(FromTic(ci, psz));
  }
  QzConnectInfo partial;
  EXPECT_FALSE(FromTic(partial, "[1:1:a|n=1|b=x|]"));
  EXPECT_EQ(S(partial.m_sUserIdA), "a") << "members read before the failure stay";
  EXPECT_TRUE(partial.m_bReducedRedundancy) << "no conversion after a failure";
}

TEST(ConnectInfoStr, StringFormRoundTrip) {
  QzConnectInfo ci = Full();
  ci.m_nonper.m_bExportPlainTokens = true;
  QzConnectInfo back;
  ASSERT_TRUE(back.FromStr(ci.ToStr()));
  EXPECT_TRUE(QzCompareConns(ci, back, true));
  QzConnectInfo untouched;
  untouched.m_sUrlA = "file://";
  EXPECT_FALSE(untouched.FromStr(""));
  EXPECT_FALSE(untouched.FromStr("===="));
  EXPECT_EQ(S(untouched.m_sUrlA), "file://");
}

// ---------------------------------------------------------------------------
// Tix

TEST(ConnectInfoTix, DefaultsAndAllFields) {
  EXPECT_EQ(Tix(QzConnectInfo(), false), "<Connect>\n</Connect>\n");
  const std::string sAll = Tix(QzConnectInfo(), true, 1);
  EXPECT_EQ(sAll.rfind("<Connect>\n  Url = \"\"\n  UserId = \"\"\n  PasswordEncrypted", 0), 0u);
  for (const char* pszLine :
       {"\n  UseMLSD = Yes\n", "\n  Utf8 = Yes\n", "\n  HostBasedAddr = Yes\n",
        "\n  DataConnSessionReuse = Yes\n", "\n  UploadChunksThreads = 5\n",
        "\n  DisableConveyor = No\n</Connect>\n"}) {
    EXPECT_NE(sAll.find(pszLine), std::string::npos) << pszLine;
  }
  EXPECT_EQ(sAll.find("UseProxy"), std::string::npos) << "never written";

  QzConnectInfo ci;
  ci.m_bUseMLSD = false;
  ci.m_nUpDownThreads = 6;
  ci.m_sUrlA = "ftp://h";
  EXPECT_EQ(Tix(ci, false),
            "<Connect>\nUrl = \"ftp://h\"\nUseMLSD = No\nUploadChunksThreads = 6\n</Connect>\n");
}

TEST(ConnectInfoTix, RoundTripOfEveryTixMember) {
  QzConnectInfo ci = Full();
  ci.m_bReducedRedundancy = true;
  QzConnectInfo back;
  ASSERT_TRUE(FromTix(back, Tix(ci, false, 2)));
  QzConnectInfo expected = ci;
  expected.m_bReducedRedundancy = false;
  expected.m_sStorageClassA = "REDUCED_REDUNDANCY";
  expected.m_bUseProxy = true;  // not written: the record keeps its own
  for (auto p : {&QzConnectInfo::m_sOAuthClientIdA, &QzConnectInfo::m_sOAuthClientSecretA,
                 &QzConnectInfo::m_sOAuthRedirectUriA}) {
    (expected.*p).Empty();  // not in the Tix form
  }
  EXPECT_TRUE(QzCompareConns(expected, back, false)) << S(QzConnWhatDiffers(expected, back));
  EXPECT_EQ(S(back.m_sPrivateKeyPath), "/keys/id");
  EXPECT_EQ(S(back.m_sApiScopeA), "scope");
  EXPECT_EQ(S(back.m_sUserEmailA), "u@example.com");
  EXPECT_EQ(S(back.m_sDisplayNameA), "Display \"name\"");
  EXPECT_TRUE(back.m_sPasswordEncMasterA.IsEmpty()) << "no stored forms in Tix";
  EXPECT_FALSE(back.m_bCnICloud);
}

TEST(ConnectInfoTix, OlderRecords) {
  QzConnectInfo keyed;
  ASSERT_TRUE(FromTix(keyed, "<Connect>\nUserID = \"old\"\nUserIdKey = \"key\"\n</Connect>\n"));
  EXPECT_EQ(S(keyed.m_sUserIdA), "key");
  QzConnectInfo oldId;
  ASSERT_TRUE(FromTix(oldId, "<Connect>\nUserID = \"old\"\n</Connect>\n"));
  EXPECT_EQ(S(oldId.m_sUserIdA), "old");
  QzConnectInfo current;
  ASSERT_TRUE(FromTix(current, "<Connect>\nUserID = \"old\"\nUserId = \"new\"\n</Connect>\n"));
  EXPECT_EQ(S(current.m_sUserIdA), "new");

  QzConnectInfo plain;
  ASSERT_TRUE(FromTix(plain, "<Connect>\nPasswordPlain = \"s3cret\"\n</Connect>\n"));
  EXPECT_EQ(S(plain.GetPwd()), "s3cret");
  QzConnectInfo both;
  ASSERT_TRUE(FromTix(both,
                      "<Connect>\nPasswordEncrypted = \"g\"\nPasswordPlain = \"p\"\n"
                      "</Connect>\n"));
  EXPECT_EQ(S(both.m_sPasswordGarbledA), "g");

  QzConnectInfo proxy;
  ASSERT_TRUE(FromTix(proxy, "<Connect>\nUseProxy = No\n</Connect>\n"));
  EXPECT_FALSE(proxy.m_bUseProxy);

  QzConnectInfo sftp;
  ASSERT_TRUE(FromTix(sftp,
                      "<Connect>\nUrl = \"SFTP://h\"\nRefreshToken = \"KEY\"\n"
                      "PrivateKey = \"/p\"\nStorageClass = \"\"\nPrivateKey = \"K2\"\n"
                      "</Connect>\n"));
  EXPECT_EQ(S(sftp.m_sPrivateKeyPath), "/p");
  EXPECT_EQ(S(sftp.m_sPrivateKeyA), "K2") << "a second PrivateKey line is the key itself";
  QzConnectInfo sftpToken;
  ASSERT_TRUE(FromTix(sftpToken,
                      "<Connect>\nUrl = \"sftp://h\"\nRefreshToken = \"KEY\"\n"
                      "</Connect>\n"));
  EXPECT_EQ(S(sftpToken.m_sPrivateKeyA), "KEY");

  QzConnectInfo skipped;
  ASSERT_TRUE(FromTix(skipped,
                      "<Connect>\nFuture = <Thing>\n a = 1\n</Thing>\nUtf8 = No\n"
                      "</Connect>\n"));
  EXPECT_FALSE(skipped.m_bEncodeUTF8);
}

TEST(ConnectInfoTix, MalformedInputFails) {
  QzConnectInfo ci;
  std::string sErr;
  EXPECT_FALSE(FromTix(ci, "<Connect>\n\"Url\" = \"x\"\n</Connect>\n", &sErr));
  EXPECT_EQ(sErr, "string where token expected: Url");
  EXPECT_FALSE(FromTix(ci, "<Other>\n</Other>\n"));
  EXPECT_FALSE(FromTix(ci, "<Connect>\nUtf8 = Maybe\n</Connect>\n"));
  EXPECT_FALSE(FromTix(ci, "<Connect>\nUrl = \"x\"\n"));
  QzConnectInfo nul;
  EXPECT_FALSE(FromTix(nul, std::string("<Connect>\n\0", 11), &sErr));
}

// ---------------------------------------------------------------------------
// JSON

TEST(ConnectInfoJson, EveryKeyEveryTime) {
  const std::string s = Json(QzConnectInfo());
  size_t nKeys = 0;
  for (size_t i = s.find("\":"); i != std::string::npos; i = s.find("\":", i + 1)) nKeys++;
  EXPECT_EQ(nKeys, 46u);
  EXPECT_EQ(s.rfind("{\"sUrlA\":\"\",\"sUserIdA\":\"\",\"sPasswordEncMasterA\":\"\",", 0), 0u);
  EXPECT_NE(s.find("\"nUploadChunksThreads\":5,"), std::string::npos);
  EXPECT_EQ(s.find("AccessToken"), std::string::npos);
  const std::string sPretty = Json(QzConnectInfo(), enJsonPutPretty);
  EXPECT_EQ(sPretty.rfind("{\n", 0), 0u);
  EXPECT_NE(sPretty.find("\"sUrlA\": \"\",\n"), std::string::npos);
  EXPECT_EQ(sPretty.substr(sPretty.size() - 2), "\n}");
}

TEST(ConnectInfoJson, RoundTripOfEveryJsonMember) {
  QzConnectInfo ci = Full();
  QzConnectInfo back;
  ASSERT_TRUE(FromJson(back, Json(ci, enJsonPutPretty)));
  for (auto p : {&QzConnectInfo::m_sUrlA, &QzConnectInfo::m_sUserIdA,
                 &QzConnectInfo::m_sPasswordEncMasterA, &QzConnectInfo::m_sRefreshTokenA,
                 &QzConnectInfo::m_sRefreshTokenEncMasterA, &QzConnectInfo::m_sPrivateKeyEncMasterA,
                 &QzConnectInfo::m_sPrivateKeyPath, &QzConnectInfo::m_sOAuthClientSecretA,
                 &QzConnectInfo::m_sDisplayNameA, &QzConnectInfo::m_sGeoLocationA}) {
    EXPECT_EQ(S(back.*p), S(ci.*p));
  }
  EXPECT_TRUE(back.m_sPasswordGarbledA.IsEmpty()) << "no in-memory password in JSON";
  EXPECT_TRUE(back.m_sAccessTokenA.IsEmpty() && back.m_sAccessTokenEncMasterA.IsEmpty());
  EXPECT_TRUE(back.m_sPrivateKeyA.IsEmpty());
  EXPECT_TRUE(back.m_bCnICloud);
  EXPECT_EQ(back.m_nUpDownThreads, 9);
  QzConnectInfo expected = back;
  expected.m_sPasswordGarbledA = ci.m_sPasswordGarbledA;
  expected.m_sAccessTokenA = ci.m_sAccessTokenA;
  expected.m_sPrivateKeyA = ci.m_sPrivateKeyA;
  EXPECT_TRUE(QzCompareConns(expected, ci, false)) << S(QzConnWhatDiffers(ci, expected));
}

TEST(ConnectInfoJson, LenientReading) {
  QzConnectInfo ci;
  ASSERT_TRUE(FromJson(ci,
                       "{'sUrlA': 'a', bUseProxy: \"no\", \"nUploadChunksThreads\": \"7\","
                       " \"bWinInet\": true, \"x\": {\"y\": [1, 2]}, \"sUrlA\": \"b\",}"));
  EXPECT_EQ(S(ci.m_sUrlA), "b") << "the last value wins";
  EXPECT_TRUE(ci.m_bUseProxy) << "a string for a flag is skipped";
  EXPECT_EQ(ci.m_nUpDownThreads, 5) << "a string for the number is skipped";
  EXPECT_TRUE(ci.m_bWinInet);
  ASSERT_TRUE(FromJson(ci, "{\"nUploadChunksThreads\": .5, \"sUserIdA\": 3}"));
  EXPECT_EQ(ci.m_nUpDownThreads, 5);
  ASSERT_TRUE(FromJson(ci, "{\"nUploadChunksThreads\": -2}"));
  EXPECT_EQ(ci.m_nUpDownThreads, -2);
  EXPECT_TRUE(FromJson(ci, "{}"));
  QzConnectInfo skipped;
  ASSERT_TRUE(FromJson(skipped, "{\"sUrlA\": \"a\"}", true));
  EXPECT_TRUE(skipped.m_sUrlA.IsEmpty());
  EXPECT_FALSE(FromJson(skipped, "[]"));
  EXPECT_FALSE(FromJson(skipped, "{\"sUrlA\": \"a\" \"x\": 1}"));
}

// ---------------------------------------------------------------------------
// Comparison and difference report

TEST(ConnectInfoCompare, FieldByField) {
  using Mutate = std::function<void(QzConnectInfo&)>;
  const std::string sOldPw = S(TavEmptyHash("pw"));
  struct Case {
    const char* pszLabel;
    Mutate mutate;
    bool bEqual;          // with tokens compared
    bool bEqualIgnoring;  // with tokens ignored
    std::string sDiff;
  };
  const Case cases[] = {
      {"nothing", [](QzConnectInfo&) {}, true, true, ""},
      {"url case", [](QzConnectInfo& c) { c.m_sUrlA = "FTP://h"; }, false, false,
       "Url ftp://h -> FTP://h; "},
      {"user", [](QzConnectInfo& c) { c.m_sUserIdA = "v"; }, false, false, "UserId u -> v; "},
      {"password", [](QzConnectInfo& c) { c.m_sPasswordGarbledA = "pw2"; }, false, false,
       "Password " + sOldPw + " -> " + S(TavEmptyHash("pw2")) + "; "},
      {"access token", [](QzConnectInfo& c) { c.m_sAccessTokenA = "t"; }, false, true,
       "AccessToken  -> " + S(TavEmptyHash("t")) + "; "},
      {"refresh token", [](QzConnectInfo& c) { c.m_sRefreshTokenA = "r"; }, false, true,
       "RefreshToken  -> " + S(TavEmptyHash("r")) + "; "},
      {"bad certs and proxy",
       [](QzConnectInfo& c) {
         c.m_bIgnoreBadCerts = true;
         c.m_bUseProxy = false;
       },
       false, false, "BadCerts 0 -> 1UseProxy 1 -> 0"},
      {"bad certs only", [](QzConnectInfo& c) { c.m_bIgnoreBadCerts = true; }, false, true,
       "BadCerts 0 -> 1"},
      {"storage class", [](QzConnectInfo& c) { c.m_sStorageClassA = "GLACIER"; }, false, false,
       "StorageClass  -> GLACIER"},
      {"infrequent access", [](QzConnectInfo& c) { c.m_bInfrequentAccess = true; }, false, false,
       "InfrequentAccess 0 -> 1"},
      {"utf8: compared, not reported", [](QzConnectInfo& c) { c.m_bEncodeUTF8 = false; }, false,
       false, ""},
      {"location case", [](QzConnectInfo& c) { c.m_sGeoLocationA = "eu"; }, false, false, ""},
      {"location", [](QzConnectInfo& c) { c.m_sGeoLocationA = "US"; }, false, false,
       "GraphLocation EU -> US"},
      {"client cert", [](QzConnectInfo& c) { c.m_sClientCertA = "c2"; }, false, false,
       "ClientCert ->" + S(TavEmptyHash("c2"))},
      {"threads", [](QzConnectInfo& c) { c.m_nUpDownThreads = 8; }, false, false,
       "UploadChunksThreads 5 -> 8"},
      {"key path", [](QzConnectInfo& c) { c.m_sPrivateKeyPath = "/k"; }, false, false,
       "PvtKeyPath  -> /k"},
      {"oauth secret", [](QzConnectInfo& c) { c.m_sOAuthClientSecretA = "s"; }, false, false,
       "OAuthClientSecret  -> " + S(TavEmptyHash("s"))},
      {"redirect", [](QzConnectInfo& c) { c.m_sOAuthRedirectUriA = "r"; }, false, false,
       "OAuthRedirectUri  -> r"},
      {"graph group", [](QzConnectInfo& c) { c.m_bGroupReadPerms = true; }, false, false,
       "GraphGroupReadAll 0 -> 1"},
      {"e-mail, name, scope, China, stored forms: never",
       [](QzConnectInfo& c) {
         c.m_sUserEmailA = "e";
         c.m_sDisplayNameA = "n";
         c.m_sApiScopeA = "s";
         c.m_bCnICloud = true;
         c.m_sPasswordEncMasterA = "m";
         c.m_sPrivateKeyEncLocA = "l";
         c.m_nonper.m_nTimeoutSeconds = 1;
       },
       true, true, ""},
  };
  QzConnectInfo base;
  base.m_sUrlA = "ftp://h";
  base.m_sUserIdA = "u";
  base.m_sPasswordGarbledA = "pw";
  base.m_sGeoLocationA = "EU";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    QzConnectInfo changed = base;
    c.mutate(changed);
    EXPECT_EQ(QzCompareConns(base, changed, false), c.bEqual);
    EXPECT_EQ(QzCompareConns(base, changed, true), c.bEqualIgnoring);
    EXPECT_EQ(S(QzConnWhatDiffers(base, changed)), c.sDiff);
  }
  QzConnectInfo noPw = base;
  noPw.m_sPasswordGarbledA.Empty();
  EXPECT_EQ(S(QzConnWhatDiffers(noPw, base)), "Password  -> " + sOldPw + "; ");
}

TEST(ConnectInfoCompare, EmptyHash) {
  EXPECT_EQ(S(TavEmptyHash("")), "");
  const std::string s = S(TavEmptyHash("abc"));
  EXPECT_EQ(s, "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
