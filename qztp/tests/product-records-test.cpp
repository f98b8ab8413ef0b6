// Tests of the product description, its mediator settings and target, and
// the Tic forms of the mediator's computer records (examples of FORMAT.md).

#include <gtest/gtest.h>

#include "portable/http/tav-http-txn.h"
#include "qztp/qm-comp-records.h"
#include "qztp/qztp-product.h"
#include "qztp/tests/qztp-test-util.h"

namespace {

using namespace qztp_test;

// Every member, for comparing whole records.
std::string Fields(const QztpProduct& p) {
  return Std(p.m_sMediatorHostA) + "|" + std::to_string(p.m_nMediatorPort) + "|" +
         Std(p.m_sProductWordA) + "|" + Std(p.m_sManageUrlA) + "|" + Std(p.m_sDisplayNameA) + "|" +
         Std(p.m_sMediatorTagA) + "|" + std::to_string(p.m_nDefaultServerPort) + "|" +
         Std(p.m_sMediatorDisplayNameA) + "|" + (p.m_bOwnLook ? "own" : "plain");
}

class ProductTest : public ::testing::Test {
 protected:
  void TearDown() override { QzResetProductMediators(); }
};

TEST_F(ProductTest, SetupsFillEveryMember) {
  QztpProduct empty;
  EXPECT_EQ(Fields(empty), "|443|||||43333||plain");
  QztpProduct zemo, def, quorvane;
  QzSetupZemoProduct(zemo);
  QzSetupDefaultProduct(def);
  QzSetupQuorvaneProduct(quorvane);
  EXPECT_EQ(Fields(zemo), std::string(kQzZemoMediatorHost) + "|443|zemo|" + kQzManageUrl +
                              "|Zemo|ZEMO-Med-TAG|43333|Zemo Mediator|own");
  EXPECT_EQ(Fields(def), Fields(zemo));
  EXPECT_EQ(Fields(quorvane), std::string(kQzQuorvaneMediatorHost) + "|443|quorvane|" +
                                  kQzManageUrl +
                                  "|Quorvane|Quorvane-Med-TAG|33333|Quorvane Mediator|plain");
  // A setup overwrites what the record held before.
  QzSetupQuorvaneProduct(zemo);
  EXPECT_EQ(Fields(zemo), Fields(quorvane));
}

TEST_F(ProductTest, MediatorSettingPointsTheSetupsElsewhere) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", 40443, err, sErr));
  QztpProduct zemo, quorvane;
  QzSetupZemoProduct(zemo);
  QzSetupQuorvaneProduct(quorvane);
  EXPECT_EQ(Std(zemo.m_sMediatorHostA), "127.0.0.1");
  EXPECT_EQ(zemo.m_nMediatorPort, 40443);
  EXPECT_EQ(Std(quorvane.m_sMediatorHostA), kQzQuorvaneMediatorHost) << "the other product stays";

  struct {
    const char* pszLabel;
    const char* pszHost;
    int32_t nPort;
    const char* pszMsg;
  } refused[] = {
      {"empty host", "", 443, "the mediator host must not be empty"},
      {"port 0", "h", 0, "bad mediator port 0"},
      {"port too large", "h", 65536, "bad mediator port 65536"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.pszLabel);
    sErr.Empty();
    EXPECT_FALSE(QzSetProductMediator(QztpProductKind::Zemo, c.pszHost, c.nPort, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(Std(sErr), c.pszMsg);
  }
  QzSetupZemoProduct(zemo);
  EXPECT_EQ(zemo.m_nMediatorPort, 40443) << "a refused change leaves the setting";

  QzResetProductMediators();
  QzSetupZemoProduct(zemo);
  EXPECT_EQ(Std(zemo.m_sMediatorHostA), kQzZemoMediatorHost);
  EXPECT_EQ(zemo.m_nMediatorPort, 443);
}

TEST_F(ProductTest, ClientMediatorConnTargetsTheMediator) {
  QztpProduct zemo;
  QzSetupZemoProduct(zemo);
  TavHttpConnectoid conn;
  conn.m_bSkipCertCheck = true;
  conn.m_nRetries = 4;
  zemo.GetClientMediatorConn(conn, "verify-session-sig?s=abc", "john", "secret", false);
  EXPECT_EQ(Std(conn.m_sUrlA),
            std::string("https://") + kQzZemoMediatorHost + ":443/verify-session-sig?s=abc");
  EXPECT_EQ(Std(conn.m_sHostA), kQzZemoMediatorHost);
  EXPECT_EQ(conn.m_nPort, 443);
  EXPECT_TRUE(conn.m_bSSL);
  EXPECT_FALSE(conn.m_bSkipCertCheck) << "certificate errors are never ignored";
  EXPECT_FALSE(conn.m_bUseProxy);
  EXPECT_EQ(Std(conn.m_sUserIdA), "john");
  EXPECT_EQ(Std(conn.m_sPasswordA), "secret");
  EXPECT_EQ(conn.m_nRetries, 4) << "other members keep their values";
}

TEST_F(ProductTest, BootstrapCredentialsAreASetting) {
  TAV::CStringT<char> sUser, sPassword, sDefault, sErr;
  TavTermErr err;
  QzGetBootstrapCredentials(sUser, sDefault);
  EXPECT_EQ(Std(sUser), "quorvane");
  EXPECT_EQ(sDefault.GetLength(), 7);
  EXPECT_FALSE(QzSetBootstrapCredentials("u", "", err, sErr));
  EXPECT_EQ(Std(sErr), "the bootstrap credentials must not be empty");
  ASSERT_TRUE(QzSetBootstrapCredentials("stand-in", "pw", err, sErr));
  QzGetBootstrapCredentials(sUser, sPassword);
  EXPECT_EQ(Std(sUser) + ":" + Std(sPassword), "stand-in:pw");
  ASSERT_TRUE(QzSetBootstrapCredentials("quorvane", sDefault, err, sErr));
}

// The listing example of FORMAT.md.
const char kEntryExample[] =
    "[u:0:|v:4:john|n:4:mac1|e:8:10.0.0.5|i:0:|P=0|q=43333|a=1|U=0|V:0:|f:0:|F:0:|E=0|g:0:|G=0|"
    "o:2:ok|w=1700000000|k=1|D=0|z=0|j=3389|J=5900|K=8080|Z:0:|]";

TEST(CompServerEntry, WritesTheDocumentedForm) {
  QmCompServerEntry e;
  e.m_sUserIdA = "john";
  e.m_sCompIdA = "mac1";
  e.m_sAddr1A = "10.0.0.5";
  e.m_nPort1 = 43333;
  e.m_bHasCheckedIn = true;
  e.m_sStatusA = "ok";
  e.m_tLastSeen = 1700000000;
  e.m_nRdcPort = 3389;
  e.m_nVncPort = 5900;
  e.m_nWebPort = 8080;
  EXPECT_EQ(WriteTic(e), kEntryExample);
  EXPECT_NE(FormatDocument().find(kEntryExample), std::string::npos);
}

TEST(CompServerEntry, EveryMemberRoundTrips) {
  QmCompServerEntry e;
  e.m_sUserIdA = "u1";
  e.m_sCompIdA = "c1";
  e.m_sFrUserIdA = "fr";
  e.m_sFrEmailA = "fr@x.org";
  e.m_sStatusA = "st|:";
  e.m_sAddr1A = "a1";
  e.m_nPort1 = 1;
  e.m_sCarriedVA = "V";
  e.m_nCarriedU = -2;
  e.m_sAddr2A = "a2";
  e.m_nPort2 = 3;
  e.m_nRdcPort = 4;
  e.m_nVncPort = 5;
  e.m_nWebPort = 6;
  e.m_sAddrNoteA = "note";
  e.m_sCarriedFA = "F";
  e.m_nCarriedE = 7;
  e.m_sCarriedgA = "g";
  e.m_nCarriedG = -8;
  e.m_bHasCheckedIn = true;
  e.m_bReadOnly = true;
  e.m_bDirectOnlyServer = true;
  e.m_tLastSeen = 4294967295;
  std::string sText = WriteTic(e);
  QmCompServerEntry back;
  ASSERT_TRUE(ReadTic(back, sText).bOk);
  EXPECT_EQ(WriteTic(back), sText);
  EXPECT_EQ(back.m_tLastSeen.GetTime(), 4294967295);
  EXPECT_EQ(Std(back.m_sStatusA), "st|:");
  EXPECT_EQ(back.m_nCarriedG, -8);
}

TEST(CompServerEntry, HandWrittenInputs) {
  struct {
    const char* pszText;
    bool bLive;
    const char* pszCompId;
    int32_t nPort1;
    int64_t nLastSeen;
  } cases[] = {
      {"[a=0|k=1|]", true, "old", 9, 5},
      {"[n:4:mac1|x:3:abc|q=7|]", false, "mac1", 7, 5},
      {"[w=-1|]", false, "old", 9, 4294967295},
      {"[w=4294967295|]", false, "old", 9, 4294967295},
  };
  std::string sDoc = FormatDocument();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    EXPECT_NE(sDoc.find(std::string(c.pszText) + "\n"), std::string::npos) << "in FORMAT.md";
    QmCompServerEntry e;
    e.m_sCompIdA = "old";
    e.m_nPort1 = 9;
    e.m_tLastSeen = 5;
    CReadOutcome r = ReadTic(e, c.pszText);
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(e.m_bHasCheckedIn, c.bLive);
    EXPECT_EQ(Std(e.m_sCompIdA), c.pszCompId);
    EXPECT_EQ(e.m_nPort1, c.nPort1);
    EXPECT_EQ(e.m_tLastSeen.GetTime(), c.nLastSeen);
  }
}

TEST(CompServerEntry, BadInputFailsKeepingWhatWasRead) {
  struct {
    const char* pszLabel;
    const char* pszText;
    TavErrType eErr;
    const char* pszMsg;
  } cases[] = {
      {"not a record", "n:1:x|]", TavTErr_Failure,
       "GetTicPrefix: Posn 1: bad type 'n' (6E), '[' expected"},
      {"bool of no value", "[n:1:x|a=5|]", TavTErr_Failure,
       "Posn 10: @a: bad char 5, '0/1' expected"},
      {"port not a number", "[n:1:x|q=x|]", TavTErr_Failure,
       "GetTicInt32No: posn 10: bad char 78 after Int number, '|' expected"},
      {"cut before ]", "[n:1:x|", TavTErr_EndOfData, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    QmCompServerEntry e;
    CReadOutcome r = ReadTic(e, c.pszText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.err, c.eErr);
    EXPECT_EQ(r.sMsg, c.pszMsg);
    if (c.pszText[0] == '[') {
      EXPECT_EQ(Std(e.m_sCompIdA), "x") << "fields read before stay";
    }
  }
}

const char kToTestExample[] =
    "[u:4:john|c:4:mac1|f:11:203.0.113.9|F=443|g:8:10.0.0.9|G=8443|U=0|o=1|]";

TEST(CompToTest, DocumentedFormRoundTrips) {
  EXPECT_NE(FormatDocument().find(kToTestExample), std::string::npos);
  QmCompToTest t;
  CReadOutcome r = ReadTic(t, kToTestExample);
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_EQ(Std(t.m_sUserIdA), "john");
  EXPECT_EQ(Std(t.m_sCompIdA), "mac1");
  EXPECT_EQ(Std(t.m_sPublicAddrA), "203.0.113.9");
  EXPECT_EQ(t.m_nPublicPort, 443);
  EXPECT_EQ(Std(t.m_sLocalAddrA), "10.0.0.9");
  EXPECT_EQ(t.m_nLocalPort, 8443);
  EXPECT_TRUE(t.m_bOfficialForwarder);
  EXPECT_EQ(WriteTic(t), kToTestExample);

  QmCompToTest fresh;
  EXPECT_EQ(WriteTic(fresh), "[u:0:|c:0:|f:0:|F=0|g:0:|G=0|U=0|o=0|]");
  ASSERT_TRUE(ReadTic(fresh, "[o=1|Q(\n:1:a|)F=-7|]").bOk) << "unknown list skipped";
  EXPECT_EQ(fresh.m_nPublicPort, -7);
  EXPECT_TRUE(fresh.m_bOfficialForwarder);
}

}  // namespace
