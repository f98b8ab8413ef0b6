// Tests of the account record: its Tic and Tix forms (examples of
// qztp/FORMAT.md), passwords, private key, summaries and file form.

#include "filesys/qz-account-info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/sys/tav-os-ids.h"
#include "testsupport/temp-dir.h"

namespace {

using TAV::CStringT;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }
CStringT<char> Tav(const std::string& s) { return CStringT<char>(s.data(), (int)s.size()); }

template <bool bTix>
std::string Write(const QzAccountInfo& a, bool bAll = false) {
  CStringT<char> sOut, sErr;
  TavStrStream stream(sOut);
  TavTermErr err;
  stream.Open(false, err, sErr);
  bool bOk = bTix ? a.PutTix(stream, bAll, 1, err, sErr) : a.PutTic(stream, err, sErr);
  EXPECT_TRUE(bOk) << Std(sErr);
  return Std(sOut);
}

struct CRead {
  bool bOk;
  std::string sMsg;
};

template <bool bTix>
CRead Read(QzAccountInfo& a, const std::string& sText) {
  CStringT<char> sIn = Tav(sText), sErr;
  TavStrStream stream(sIn);
  TavTermErr err;
  stream.Open(true, err, sErr);
  bool bOk = bTix ? a.GetTix(stream, err, sErr) : a.GetTic(stream, err, sErr);
  return {bOk, Std(sErr)};
}

std::string Doc() {
  std::ifstream in(std::filesystem::path(ZEMO_SOURCE_DIR) / "qztp" / "FORMAT.md");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every field but the garbled password and the two flags never stored.
std::string Stored(const QzAccountInfo& a) {
  return Std(a.Url) + "|" + Std(a.UserId) + "|" + Std(a.PasswordPerComp) + "|" +
         Std(a.PasswordPerUser) + "|" + Std(a.CompId) + "|" + Std(a.UserEmail) + "|" +
         Std(a.DisplayName) + "|" + Std(a.AppKey) + "|" + Std(a.AdffId) + "|" +
         std::to_string(a.AcctCreated.GetTime()) + "|" + std::to_string(a.Time2.GetTime()) + "|" +
         (a.DirectAddressing ? "D" : "-") + (a.OfflineMode ? "O" : "-") + "|" +
         Std(a.PrivateKeyEnc);
}

QzAccountInfo Sample() {
  QzAccountInfo a;
  a.Url = "qztps://john5.zemo";
  a.UserId = "john5";
  a.PasswordPerComp = "encrypted_per_cmp-abc";
  a.CompId = "mac1";
  a.UserEmail = "john@example.org";
  a.DisplayName = "John";
  a.AppKey = "k|:ey";
  a.AdffId = "aff";
  a.AcctCreated = 1700000000;
  a.Time2 = 4294967295;
  a.DirectAddressing = true;
  a.PrivateKeyEnc = "cWtleQ==";
  return a;
}

const std::string kEmptyTic =
    "[\xE1:0:|\xEB:0:|\xF4=0|0=0|1:0:|B:0:|C:0:|E:0:|j:0:|J:0:|R:0:|\xF9=0|\xFA=0|\x95:0:|]";

TEST(AccountInfo, TicFormOfANewRecordAndRoundTrip) {
  EXPECT_EQ(Write<false>(QzAccountInfo()), kEmptyTic);
  QzAccountInfo a = Sample();
  a.SetPwd("pw");
  QzAccountInfo b;
  ASSERT_TRUE(Read<false>(b, Write<false>(a)).bOk);
  EXPECT_EQ(Stored(b), Stored(a));
  EXPECT_TRUE(b.PasswordEnc.IsEmpty()) << "the garbled password is never stored";
  EXPECT_EQ(Write<false>(a).find(Std(a.PasswordEnc)), std::string::npos);
}

TEST(AccountInfo, TicReaderSkipsUnknownTagsAndKeepsAbsentFields) {
  QzAccountInfo a;
  a.DisplayName = "kept";
  a.PasswordEnc = "garbled";
  CRead r = Read<false>(a, "[1:5:john5|x[q=1|]R:9:qztps://x|\xFA=1|0=-1|]");
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_STREQ(a.UserId, "john5");
  EXPECT_STREQ(a.Url, "qztps://x");
  EXPECT_TRUE(a.DirectAddressing);
  EXPECT_EQ(a.AcctCreated.GetTime(), 4294967295);
  EXPECT_STREQ(a.DisplayName, "kept");
  EXPECT_STREQ(a.PasswordEnc, "garbled");

  QzAccountInfo c;
  r = Read<false>(c, "[1:5:john5|B:3:ab");
  EXPECT_FALSE(r.bOk);
  EXPECT_STREQ(c.UserId, "john5") << "fields read before the failure stay";
  EXPECT_FALSE(Read<false>(c, "[1:5:john5|").bOk) << "the end before ']'";
}

const char kTixExample[] =
    "<Connect>\n  Url = \"qztps://john5.zemo\"\n  UserId = \"john5\"\n</Connect>\n";

TEST(AccountInfo, TixForm) {
  QzAccountInfo a;
  a.Url = "qztps://john5.zemo";
  a.UserId = "john5";
  EXPECT_EQ(Write<true>(a), kTixExample);
  EXPECT_NE(Doc().find(kTixExample), std::string::npos) << "the example of FORMAT.md";
  std::string sAll = Write<true>(a, true);
  for (const char* pszKey : {"Url", "UserId", "PasswordEnc", "AppKey", "AdffId", "UserEmail",
                             "DisplayName", "PrivateKeyEnc"}) {
    EXPECT_NE(sAll.find(std::string("  ") + pszKey + " = "), std::string::npos) << pszKey;
  }

  QzAccountInfo full = Sample();
  full.SetPwd("pw");
  QzAccountInfo b;
  ASSERT_TRUE(Read<true>(b, Write<true>(full)).bOk);
  EXPECT_EQ(Std(b.PasswordEnc), Std(full.PasswordEnc));
  EXPECT_EQ(Std(b.AppKey), "k|:ey");
  EXPECT_EQ(Std(b.PrivateKeyEnc), Std(full.PrivateKeyEnc));
  EXPECT_TRUE(b.CompId.IsEmpty()) << "the Tix form carries no computer id";

  QzAccountInfo c;
  CRead r = Read<true>(c, "<Connect>\n# note\n  Other = \"x\"\n  UserId = \"u\"\n</Connect>\n");
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_STREQ(c.UserId, "u");
  r = Read<true>(c, "<Connect>\n  \"UserId\" = \"u\"\n</Connect>\n");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sMsg, "string where token expected: UserId");
  EXPECT_FALSE(Read<true>(c, "<Connect>\n  UserId = \"u\"\n").bOk) << "no closing token";
}

TEST(AccountInfo, PasswordsAndSummaries) {
  QzAccountInfo a;
  EXPECT_TRUE(a.SetPwd("secret-pw"));
  EXPECT_FALSE(a.SetPwd("secret-pw")) << "the same password again changes nothing";
  EXPECT_STREQ(a.GetPwd(), "secret-pw");
  a.Url = "u";
  EXPECT_EQ(Std(a.StrA(false)),
            "url=u userid= pass=... appkey= email= name= affid= have_private_key=0");
  for (bool bShow : {false, true}) {
    std::string s = Std(a.StrA(bShow));
    EXPECT_EQ(s.find("secret-pw"), std::string::npos);
    EXPECT_EQ(s.find(Std(a.PasswordEnc)), std::string::npos) << "not even garbled";
  }
  a.CompId = "c";
  EXPECT_EQ(Std(a.StrShortA()), "comp=c user= email= name= affid= have_private_key=0");
  EXPECT_TRUE(a.SetPwd(""));
  EXPECT_TRUE(a.PasswordEnc.IsEmpty());
  EXPECT_EQ(Std(a.StrA(true)),
            "url=u userid= pass= appkey= email= name= affid= have_private_key=0");

  a.PwdFromPerUser = true;
  a.OfflineMode = true;
  QzAccountInfo copy(a);
  EXPECT_TRUE(copy.PwdFromPerUser && copy.OfflineMode) << "a copy keeps every flag";
}

TEST(AccountInfo, PrivateKeyUnderTheAccountPassword) {
  TavCryptoKeyPair kp;
  TavTermErr err;
  CStringT<char> sErr, sPem, sBack, sPub, sPubBack;
  ASSERT_TRUE(kp.GenerateRSA(0, 2048, err, sErr));
  ASSERT_TRUE(kp.StorePrivateToString(sPem, err, sErr));
  QzAccountInfo a;
  EXPECT_FALSE(a.GetPrivateKey(sBack, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Std(sErr), "no private key");
  EXPECT_FALSE(a.SetPrivateKey(sPem, err, sErr)) << "no password, no protection";
  EXPECT_TRUE(a.PrivateKeyEnc.IsEmpty());

  a.SetPwd("account-pw");
  ASSERT_TRUE(a.SetPrivateKey(sPem, err, sErr)) << Std(sErr);
  EXPECT_EQ(Std(a.PrivateKeyEnc).find("-----"), std::string::npos);
  ASSERT_TRUE(a.GetPrivateKey(sBack, err, sErr)) << Std(sErr);
  ASSERT_TRUE(TavRSAGetPublicKeyFromPrivateKey(sPem, sPub, err, sErr));
  ASSERT_TRUE(TavRSAGetPublicKeyFromPrivateKey(sBack, sPubBack, err, sErr));
  EXPECT_EQ(Std(sPub), Std(sPubBack)) << "the same key comes back";
  CStringT<char> sPublic;
  ASSERT_TRUE(a.GetPublicKey(sPublic, err, sErr));
  EXPECT_EQ(Std(sPublic), Std(sPub));

  QzAccountInfo other = a;
  other.SetPwd("another-pw");
  EXPECT_FALSE(other.GetPrivateKey(sBack, err, sErr));
  std::string sMsg = Std(sErr);
  EXPECT_TRUE(sMsg.rfind("failed to open encrypted private key stream: ", 0) == 0 ||
              sMsg.rfind("failed to read encrypted private key stream: ", 0) == 0)
      << sMsg;
  EXPECT_TRUE(sBack.IsEmpty());
  EXPECT_FALSE(TavAccountDecryptPrivateKey("***", "pw", sBack, err, sErr));
  EXPECT_EQ(Std(sErr), "failed to decode private key base64");
  EXPECT_TRUE(a.SetPrivateKey("", err, sErr));
  EXPECT_TRUE(a.PrivateKeyEnc.IsEmpty());
}

class AccountFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return m_dir.File("ZemoAcct.tic"); }
  zemo::test::CTempDir m_dir;
};

TEST_F(AccountFileTest, SavedOwnerOnlyAndReadBack) {
  {
    std::ofstream old(Path());
    old << "old";
  }
  chmod(Path().c_str(), 0644);
  QzAccountInfo a = Sample();
  TavTermErr err;
  CStringT<char> sErr;
  ASSERT_TRUE(a.SaveTicFile(Path().c_str(), err, sErr)) << Std(sErr);
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(m_dir.Read("ZemoAcct.tic"), Write<false>(a));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left";
  QzAccountInfo b;
  b.SetPwd("in memory");
  ASSERT_TRUE(b.LoadTicFile(Path().c_str(), err, sErr)) << Std(sErr);
  EXPECT_EQ(Stored(b), Stored(a));
  EXPECT_TRUE(b.PasswordEnc.IsEmpty()) << "a loaded record is the file's record alone";
}

TEST_F(AccountFileTest, UnreadableFilesAreErrorsNotEmptyAccounts) {
  TavTermErr err;
  CStringT<char> sErr;
  QzAccountInfo a = Sample();
  EXPECT_FALSE(a.LoadTicFile(Path().c_str(), err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound) << Std(sErr);
  std::string sFull = Write<false>(Sample());
  struct {
    const char* pszLabel;
    std::string sContent;
  } damaged[] = {
      {"cut", sFull.substr(0, sFull.size() / 2)},
      {"empty", ""},
      {"not a record", "hello"},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.pszLabel);
    {
      std::ofstream f(Path(), std::ios::trunc | std::ios::binary);
      f << c.sContent;
    }
    QzAccountInfo b = Sample();
    b.UserId = "unchanged";
    EXPECT_FALSE(b.LoadTicFile(Path().c_str(), err, sErr));
    EXPECT_NE(err, TavTErr_EndOfData);
    EXPECT_EQ(Std(sErr).rfind("'" + Path() + "': ", 0), 0u) << Std(sErr);
    EXPECT_STREQ(b.UserId, "unchanged");
  }
  // A folder in the file's place cannot be read either.
  std::filesystem::remove(Path());
  std::filesystem::create_directory(Path());
  EXPECT_FALSE(a.LoadTicFile(Path().c_str(), err, sErr));
  EXPECT_FALSE(a.SaveTicFile(Path().c_str(), err, sErr)) << "nor written over";
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

TEST(AccountInfo, ComputerIdLines) {
  g_sOsCompNameA = "name";
  g_sOsCompIdA = "id";
  g_sOsCompSerialA = "serial";
  EXPECT_EQ(Std(QzGetComputerIdsA()),
            "OsCompName=name\nOsCompId=id\nOsDiskSerial=\nOsNetMacAddr=\nOsCompSerial=serial\n");
  g_sOsCompNameA.Empty();
  g_sOsCompIdA.Empty();
  g_sOsCompSerialA.Empty();
}

}  // namespace
