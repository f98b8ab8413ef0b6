// The static-server store: its Tic form read back, duplicate keys, tunnel
// sets passed over, and things files that are missing, damaged or not
// protected for this computer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "portable/crypto/tav-crypt-protect.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class AccountManager : public ::testing::Test {
 protected:
  void SetUp() override {
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
  }
  void TearDown() override { TavSetCryptProtectKeyFile(true, CStr()); }
  bool Read(const std::string& sTic, ZemoAccountManager& m, CStr& sErr) {
    CStr s(sTic.c_str(), static_cast<int>(sTic.size()));
    TavStrStream stream(s);
    TavTermErr err;
    return stream.Open(true, err, sErr) && m.GetTic(stream, err, sErr);
  }
  CTempDir m_dir;
};

TEST_F(AccountManager, WrittenFormReadsBackAndTunnelSetsArePassedOver) {
  ZemoAccountManager m;
  ZemoStaticServer a;
  a.Key = "sftp://one";
  a.Name = "One";
  a.HomePath = "/data";
  a.Conn.m_sUrlA = "sftp://one";
  m.SetStaticServer(a);
  CStr sTic, sErr;
  TavTermErr err;
  TavStrStream out(sTic);
  ASSERT_TRUE(out.Open(false, err, sErr));
  ASSERT_TRUE(m.PutTic(out, err, sErr));
  // The file of another writer: a tunnel set, a server key with blanks
  // around it, the same key twice and a tag this reader does not know.
  std::string s = S(sTic);
  std::string sServer = s.substr(s.find("s(") + 3, s.rfind(")t(") - s.find("s(") - 3);
  std::string sBlanks = sServer;
  sBlanks.replace(sBlanks.find("k:10:sftp://one"), 15, "k:12: sftp://one ");
  std::string sOther =
      "[g=5|z=1|s(\n" + sServer + "\n" + sBlanks + ")t(\n[k:1:x|n:1:y|m(\n:1:a|:1:b|)])]";
  ZemoAccountManager r;
  ASSERT_TRUE(Read(sOther, r, sErr)) << S(sErr);
  EXPECT_EQ(r.GetStaticServerCount(), 1);
  EXPECT_EQ(r.GetTunnelSetCount(), 1);
  EXPECT_EQ(S(sErr), "TIC_GET_OBJ_KEY_MAP: key already in map: ZemoStaticServer: sftp://one");
  EXPECT_EQ(S(r.SumA()), "m_static_servers=1 m_tunnels=1");
}

TEST_F(AccountManager, ThingsFiles) {
  const std::string sPath = m_dir.File("zemo-things.tic");
  auto Load = [&](CStr& sErr) {
    ZemoAccountManager m;
    m.SetStaticServer(ZemoStaticServer{"old", "", "", "", QzConnectInfo()});
    TavTermErr err;
    bool b = m.LoadServerAccounts(CStr(sPath.c_str()), err, sErr);
    return std::make_pair(b, m.GetStaticServerCount());
  };
  CStr sErr;
  EXPECT_EQ(Load(sErr), std::make_pair(true, 0)) << "a missing file leaves the store empty";

  CStr sProtected;
  TavTermErr err;
  ASSERT_TRUE(TavCryptProtectStrA("[s(\n[k:1:a|]\n[k:1:b|])t()]", true, sProtected, err, sErr));
  std::ofstream(sPath) << S(sProtected);
  EXPECT_EQ(Load(sErr), std::make_pair(true, 2)) << S(sErr);

  struct Case {
    const char* pszLabel;
    std::string sContent;
    const char* pszErr;
  } cases[] = {
      {"damaged protection", "encrypted_per_cmp-AAAA", "Cannot decrypt Local-Saved Zemo Servers: "},
      {"not a store", "[s(\n[k:1:a|", "Cannot parse AcctManager file: "},
  };
  for (const Case& c : cases) {
    std::ofstream(sPath) << c.sContent;
    auto r = Load(sErr);
    EXPECT_FALSE(r.first) << c.pszLabel;
    EXPECT_EQ(S(sErr).rfind(c.pszErr + sPath, 0), 0u) << c.pszLabel << ": " << S(sErr);
  }
}

}  // namespace
}  // namespace zemo::test
