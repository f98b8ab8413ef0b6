// resolve-by-url-test.cpp: URLs resolved into folder coordinates and SMB
// credentials found through the client's real account manager, with the
// file-system kinds registered the way a program registers its backends
// (filesys/qz-fs-resolve.h over qztp/zemo-account-manager.h).
#include "filesys/qz-fs-resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/tests/recording-fs.h"
#include "qztp/zemo-account-manager.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A registered kind: its display name, schemes and the two switches the
// resolution reads; it never connects.
class CKindFs : public CBareFs {
 public:
  CKindFs(const char* pszName, const char* pszScheme, const char* pszScheme2, bool bAccountHosts,
          bool bHomeDistinct)
      : m_bAccountHosts(bAccountHosts), m_bHomeDistinct(bHomeDistinct) {
    strProps[QzFsProp_DisplayName] = pszName;
    strProps[QzFsProp_Scheme] = pszScheme;
    strProps[QzFsProp_Scheme2] = pszScheme2;
  }
  QzFileSys* Clone() override { return new CKindFs(*this); }
  bool GetBool(eFsProps nProp) override {
    return (nProp == QzFsProp_AccountHost && m_bAccountHosts) ||
           (nProp == QzFsProp_HomeDistinct && m_bHomeDistinct);
  }

 private:
  bool m_bAccountHosts;
  bool m_bHomeDistinct;
};

QzFileSys* MakeLocal() { return new CKindFs("My Computer", "file://", "", false, false); }
QzFileSys* MakeSmb() { return new CKindFs("SMB", "smbd://", "", false, true); }
QzFileSys* MakeSftp() { return new CKindFs("SFTP", "sftp://", "", false, false); }
QzFileSys* MakeZemo() { return new CKindFs("Zemo", "qztps://", "qztp://", true, false); }

class ResolveByUrl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const QzFileSysMaker kMakers[] = {&MakeLocal, &MakeSmb, &MakeSftp, &MakeZemo};
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(FileSysLib::Init("resolve-test", "/nonexistent-profile", nullptr, kMakers, 4, err,
                                 sErr))
        << S(sErr);
  }
  void SetUp() override {
    ASSERT_NE(FileSysLib::GetFsInfoByName("SFTP"), nullptr) << "registry filled elsewhere";
    m_sOldUser = g_QzAcct_conn.UserId;
    g_QzAcct_conn.UserId = "alice";
    Add("sftp-a", "sftp://files.example", "alice", "", "/a");
    Add("sftp-b", "sftp://FILES.example:2222", "bob", "", "/b");
    Add("sftp-escaped", "sftp://host.example", "a@b", "", "");
    Add("smb-u", "smbd://nas", "u", "p1", "/share1");
    Add("smb-v", "smbd://nas", "v", "p2", "/share2");
    Add("smb-w", "smbd://nas", "w", "", "/share3");
    Add("smb-other", "smbd://other-nas", "z", "pz", "");
  }
  void TearDown() override { g_QzAcct_conn.UserId = m_sOldUser; }

  void Add(const char* pszKey, const char* pszUrl, const char* pszUser, const char* pszPwd,
           const char* pszHome) {
    QzConnectInfo conn;
    conn.m_sUrlA = pszUrl;
    conn.m_sUserIdA = pszUser;
    if (*pszPwd != '\0') {
      ASSERT_TRUE(conn.SetPwd(pszPwd));
    }
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_am.AddNewStaticServer(pszKey, conn, pszHome, err, sErr)) << S(sErr);
  }

  ZemoAccountManager m_am;
  CStr m_sOldUser;
};

TEST_F(ResolveByUrl, UrlsFindTheirAccounts) {
  const struct {
    const char* pszLabel;
    const char* pszUrl;
    const char* pszKey;      // the account chosen; null: the resolution fails
    const char* pszConnUrl;  // the connection's URL afterwards, or the error text
  } kCases[] = {
      {"local files", "file:///home/x", "file://@", "file:///home/x"},
      {"user in the URL", "sftp://alice@files.example/a/x", "sftp-a", "sftp://files.example/a/x"},
      {"user picks the account, host without port and case", "sftp://bob@files.example/x",
       "sftp-b", "sftp://files.example/x"},
      {"escaped @ in the user", "sftp://a%40b@host.example/x", "sftp-escaped",
       "sftp://host.example/x"},
      {"home folder decides between accounts of one server", "smbd://nas/share2/x", "smb-v",
       "smbd://nas/share2/x"},
      {"product host names the user", "qztps://comp.alice.zemo/d", "qztps://alice",
       "qztps://comp.alice.zemo/d"},
      {"product host of another user", "qztps://comp.carol.zemo/d", nullptr,
       "no matching account for 'qztps://comp.carol.zemo/d'"},
      {"product host without a computer", "qztps://alice.zemo/d", nullptr,
       "no server in QZTP URL 'qztps://alice.zemo/d'"},
      {"no kind", "nosuch://x/y", nullptr, "no file system to resolve 'nosuch://x/y'"},
      {"no host", "sftp:///x", nullptr, "empty hostname in 'sftp:///x'"},
      {"unknown host", "sftp://nobody.example/x", nullptr,
       "no matching account for 'sftp://nobody.example/x'"},
      {"unknown user", "sftp://carol@files.example/x", nullptr,
       "no matching account for 'sftp://carol@files.example/x'"},
  };
  for (const auto& c : kCases) {
    QzFolderCoords coords;
    TavTermErr err;
    CStr sErr;
    const bool bOk = QzResolveByUrl(m_am, c.pszUrl, coords, err, sErr);
    if (c.pszKey == nullptr) {
      EXPECT_FALSE(bOk) << c.pszLabel;
      EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
      EXPECT_EQ(S(sErr), c.pszConnUrl) << c.pszLabel;
      continue;
    }
    ASSERT_TRUE(bOk) << c.pszLabel << ": " << S(sErr);
    EXPECT_EQ(S(coords.sAcctKeyA), c.pszKey) << c.pszLabel;
    EXPECT_EQ(S(coords.conn.m_sUrlA), c.pszConnUrl) << c.pszLabel;
  }
}

TEST_F(ResolveByUrl, ResolvedConnectionCarriesTheAccountsSecrets) {
  QzFolderCoords coords;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzResolveByUrl(m_am, "smbd://nas/share1/y", coords, err, sErr)) << S(sErr);
  EXPECT_EQ(S(coords.sAcctKeyA), "smb-u");
  EXPECT_EQ(S(coords.conn.m_sUserIdA), "u");
  EXPECT_EQ(S(coords.conn.GetPwd()), "p1");
  ASSERT_TRUE(QzResolveByUrl(m_am, "file:///tmp", coords, err, sErr)) << S(sErr);
  EXPECT_EQ(S(coords.sAcctNameA), "Local");
}

TEST_F(ResolveByUrl, AccountsOfAKind) {
  auto Keys = [&](const char* pszKind) {
    TAV::CTavList<CStr> keys;
    keys.AddTail(CStr("stale"));
    m_am.ListAccountsForFs(pszKind, keys);
    std::vector<std::string> v;
    for (__POSITION* pos = keys.GetHeadPosition(); pos != nullptr;) v.push_back(S(keys.GetNext(pos)));
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(Keys("Zemo"), std::vector<std::string>{"qztps://alice"});
  EXPECT_EQ(Keys("My Computer"), std::vector<std::string>{"file://@"});
  EXPECT_EQ(Keys("SFTP"), (std::vector<std::string>{"sftp-a", "sftp-b", "sftp-escaped"}));
  EXPECT_EQ(Keys("SMB"),
            (std::vector<std::string>{"smb-other", "smb-u", "smb-v", "smb-w", "smbd://"}));
  EXPECT_TRUE(Keys("No such kind").empty());
}

TEST_F(ResolveByUrl, SmbCredentials) {
  const struct {
    const char* pszLabel;
    const char* pszUrl;
    std::vector<std::string> users;  // acceptable users; empty: none found
  } kCases[] = {
      {"share matches a home folder", "smbd://nas/share2", {"v"}},
      {"server letter case ignored", "smbd://NAS/share1", {"u"}},
      {"no folder match: an account of the server with a password", "smbd://nas/else",
       {"u", "v"}},
      {"the account without a password is never used", "smbd://nas/share3", {"u", "v"}},
      {"another server", "smbd://other-nas/x", {"z"}},
      {"unknown server", "smbd://absent/x", {}},
  };
  for (const auto& c : kCases) {
    CStr sUser = "unchanged", sPwd = "unchanged";
    const bool bFound = QzLookupSmbCredentials(m_am, c.pszUrl, sUser, sPwd, nullptr);
    EXPECT_EQ(bFound, !c.users.empty()) << c.pszLabel;
    if (c.users.empty()) {
      EXPECT_EQ(S(sUser), "unchanged") << c.pszLabel;
      EXPECT_EQ(S(sPwd), "unchanged") << c.pszLabel;
      continue;
    }
    EXPECT_NE(std::find(c.users.begin(), c.users.end(), S(sUser)), c.users.end())
        << c.pszLabel << ": " << S(sUser);
    const std::map<std::string, std::string> kPwds = {{"u", "p1"}, {"v", "p2"}, {"z", "pz"}};
    EXPECT_EQ(S(sPwd), kPwds.at(S(sUser))) << c.pszLabel;
  }
}

}  // namespace
}  // namespace zemo::test
