// account-manager-store-test.cpp: the account manager's things file in
// use: a round trip of servers, secrets, tunnel sets and the generation;
// files larger than the old read limit; files that exist but do not load,
// which must never be overwritten; a save that fails on a full file
// system; and the operations on servers, tunnel sets and built-in
// accounts with their refusals.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string ReadAll(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ThingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
    m_sPath = m_dir.File("zemo-things.tic");
    m_sOldUser = g_QzAcct_conn.UserId;
  }
  void TearDown() override {
    TavSetCryptProtectKeyFile(true, CStr());
    g_QzAcct_conn.UserId = m_sOldUser;
    g_bZemoAccountSync_ON = false;
    g_bRequest_ZemoAccountSync = false;
  }
  bool Load(ZemoAccountManager& m, CStr& sErr) {
    TavTermErr err;
    return m.LoadServerAccounts(CStr(m_sPath.c_str()), err, sErr);
  }
  void AddServer(ZemoAccountManager& m, const std::string& sKey, const char* pszPwd = "") {
    QzConnectInfo conn;
    conn.m_sUrlA = ("sftp://" + sKey).c_str();
    conn.m_sUserIdA = "bob";
    if (*pszPwd != '\0') {
      ASSERT_TRUE(conn.SetPwd(pszPwd));
    }
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m.AddNewStaticServer(sKey.c_str(), conn, "/home/bob", err, sErr)) << S(sErr);
  }
  std::string Protected(const char* pszClear) {
    CStr sOut, sErr;
    TavTermErr err;
    EXPECT_TRUE(TavCryptProtectStrA(pszClear, true, sOut, err, sErr)) << S(sErr);
    return S(sOut);
  }

  CTempDir m_dir;
  std::string m_sPath;
  CStr m_sOldUser;
};

TEST_F(ThingsFile, RoundTripOfServersSecretsTunnelSetsAndGeneration) {
  ZemoAccountManager m;
  CStr sErr;
  TavTermErr err;
  ASSERT_TRUE(Load(m, sErr)) << "a missing file is an empty store: " << S(sErr);
  AddServer(m, "one.example", "secret-1");
  AddServer(m, "two.example");
  ASSERT_TRUE(m.UpdateStaticServerTunnelSet("one.example", "office", err, sErr)) << S(sErr);
  TavSocketClientTunnelInfoSet set;
  set.m_sDescription = "Office";
  TavSocketClientTunnelInfo tunnel;
  tunnel.m_nLocalPort = 5901;
  tunnel.m_sRemoteHost = "127.0.0.1";
  tunnel.m_nRemotePort = 5900;
  set.AddNewTunnel(tunnel);
  ASSERT_TRUE(m.AddNewTunnelSet("office", set, err, sErr)) << S(sErr);
  EXPECT_EQ(S(set.m_sName), "office") << "the set takes its key";
  ASSERT_TRUE(m.SaveAndSyncInWorker("first", err, sErr)) << S(sErr);
  ASSERT_TRUE(m.SaveAndSyncInWorker("second", err, sErr)) << S(sErr);

  struct stat st {};
  ASSERT_EQ(stat(m_sPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadAll(m_sPath).rfind("encrypted_per_cmp-", 0), 0u);
  bool bBackup = false;
  for (const std::string& sName : m_dir.Names()) {
    // zemo-things-YYYY-MMDD-HHMMSS.tic
    if (sName.size() == 32 && sName.rfind("zemo-things-", 0) == 0 && sName[16] == '-') bBackup = true;
    EXPECT_EQ(sName.find(".tmp"), std::string::npos) << sName;
  }
  EXPECT_TRUE(bBackup) << "the second save keeps the first file as a backup";

  ZemoAccountManager r;
  ASSERT_TRUE(Load(r, sErr)) << S(sErr);
  EXPECT_EQ(S(r.SumA()), "m_static_servers=2 m_tunnels=1");
  EXPECT_EQ(r.GetGeneration(), 2);
  EXPECT_NE(r.GetThingsTime().GetTime(), 0);
  ZemoStaticServer server;
  ASSERT_TRUE(r.GetStaticServerByKey("ONE.example", server, err, sErr)) << S(sErr);
  EXPECT_EQ(S(server.Conn.GetPwd()), "secret-1");
  EXPECT_EQ(S(server.TunnelSetKey), "office");
  EXPECT_EQ(S(server.HomePath), "/home/bob");
  TavSocketClientTunnelInfoSet back;
  ASSERT_TRUE(r.GetTunnelSetByKey("Office", back, err, sErr)) << S(sErr);
  EXPECT_TRUE(back == set);
}

TEST_F(ThingsFile, StoreThatNeverLoadedDoesNotSave) {
  std::ofstream(m_sPath) << "the user's lists";
  ZemoAccountManager m;
  AddServer(m, "x.example");
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(m.SaveServerAccounts("unloaded", err, sErr));
  EXPECT_EQ(S(sErr), "SaveServerAccounts: not saved: the things file was never loaded");
  EXPECT_EQ(ReadAll(m_sPath), "the user's lists");
}

TEST_F(ThingsFile, FileBeyondTheOldReadLimitLoadsWhole) {
  ZemoAccountManager m;
  CStr sErr;
  TavTermErr err;
  ASSERT_TRUE(Load(m, sErr));
  for (int i = 0; i < 400; ++i) AddServer(m, "server-" + std::to_string(i) + std::string(80, 'x'));
  ASSERT_TRUE(m.SaveServerAccounts("many", err, sErr)) << S(sErr);
  ASSERT_GT(ReadAll(m_sPath).size(), 32788u);
  ZemoAccountManager r;
  ASSERT_TRUE(Load(r, sErr)) << S(sErr);
  EXPECT_EQ(r.GetStaticServerCount(), 400);
}

TEST_F(ThingsFile, FileThatDoesNotLoadIsNeverOverwritten) {
  const struct {
    const char* pszLabel;
    std::function<void()> make;
    const char* pszErr;  // the start of the load's error, after the path
  } kCases[] = {
      {"too large",
       [&] { std::ofstream(m_sPath) << std::string(kZemoThingsFileMax + 1, 'A'); },
       "Cannot Read: "},
      {"a folder in its place", [&] { ASSERT_EQ(mkdir(m_sPath.c_str(), 0700), 0); },
       "Cannot Read: "},
      {"damaged protection", [&] { std::ofstream(m_sPath) << "encrypted_per_cmp-AAAA"; },
       "Cannot decrypt Local-Saved Zemo Servers: "},
      {"not a store", [&] { std::ofstream(m_sPath) << Protected("[s(\n[k:1:a|"); },
       "Cannot parse AcctManager file: "},
  };
  for (const auto& c : kCases) {
    std::remove(m_sPath.c_str());
    rmdir(m_sPath.c_str());
    c.make();
    const std::string sBefore = ReadAll(m_sPath);
    g_QzAcct_conn.UserId = "alice";
    g_bZemoAccountSync_ON = true;
    g_bRequest_ZemoAccountSync = false;
    ZemoAccountManager m;
    CStr sErr, sWhy;
    TavTermErr err;
    EXPECT_FALSE(Load(m, sErr)) << c.pszLabel;
    EXPECT_EQ(S(sErr).rfind(c.pszErr, 0), 0u) << c.pszLabel << ": " << S(sErr);
    EXPECT_TRUE(m.IsSaveBlocked(sWhy)) << c.pszLabel;
    AddServer(m, "new.example");
    EXPECT_FALSE(m.SaveServerAccounts("blocked", err, sErr)) << c.pszLabel;
    EXPECT_EQ(S(sErr).rfind(std::string("SaveServerAccounts: not saved: ") + c.pszErr, 0), 0u)
        << c.pszLabel << ": " << S(sErr);
    EXPECT_FALSE(m.SaveAndSyncInWorker("blocked", err, sErr)) << c.pszLabel;
    EXPECT_FALSE(g_bRequest_ZemoAccountSync) << c.pszLabel << ": no synchronisation";
    EXPECT_EQ(ReadAll(m_sPath), sBefore) << c.pszLabel;
    for (const std::string& sName : m_dir.Names()) {
      EXPECT_TRUE(sName == "computer.key" || sName == "zemo-things.tic")
          << c.pszLabel << ": no backup, no temporary file: " << sName;
    }

    // A good load ends the block.
    std::remove(m_sPath.c_str());
    rmdir(m_sPath.c_str());
    std::ofstream(m_sPath) << Protected("[s(\n[k:1:a|])t()]");
    ASSERT_TRUE(Load(m, sErr)) << c.pszLabel << ": " << S(sErr);
    EXPECT_FALSE(m.IsSaveBlocked(sWhy));
    EXPECT_TRUE(m.SaveAndSyncInWorker("good", err, sErr)) << c.pszLabel << ": " << S(sErr);
    EXPECT_TRUE(g_bRequest_ZemoAccountSync) << c.pszLabel;
    for (const std::string& sName : m_dir.Names()) {
      if (sName != "computer.key" && sName != "zemo-things.tic")
        std::remove(m_dir.File(sName).c_str());
    }
  }
}

TEST_F(ThingsFile, SaveOnAFullFileSystemKeepsTheOldFile) {
  CTempDir mountDir;
  if (mount("tmpfs", mountDir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  struct Unmount {
    std::string sPath;
    ~Unmount() { umount2(sPath.c_str(), MNT_DETACH); }
  } unmount{mountDir.Path()};
  m_sPath = mountDir.File("zemo-things.tic");
  ZemoAccountManager m;
  CStr sErr;
  TavTermErr err;
  ASSERT_TRUE(Load(m, sErr)) << S(sErr);
  AddServer(m, "one.example");
  ASSERT_TRUE(m.SaveServerAccounts("small", err, sErr)) << S(sErr);
  const std::string sBefore = ReadAll(m_sPath);
  {
    std::ofstream filler(mountDir.File("filler"), std::ios::binary);
    const std::string sBlock(4096, 'f');
    while (filler.write(sBlock.data(), sBlock.size())) {
    }
  }
  for (int i = 0; i < 300; ++i) AddServer(m, "server-" + std::to_string(i) + std::string(60, 'y'));
  EXPECT_FALSE(m.SaveServerAccounts("too big", err, sErr));
  EXPECT_EQ(S(sErr).rfind("QzWriteFileFromString: ", 0), 0u) << S(sErr);
  EXPECT_EQ(ReadAll(m_sPath), sBefore);
  std::vector<std::string> names;
  for (const std::string& sName : mountDir.Names()) {
    if (sName.find(".tmp") != std::string::npos) names.push_back(sName);
  }
  EXPECT_TRUE(names.empty()) << "no temporary file is left";
}

TEST_F(ThingsFile, OperationsAndTheirRefusals) {
  ZemoAccountManager m;
  TavTermErr err;
  CStr sErr, sKey;
  auto Expect = [&](bool bOk, bool bWant, const char* pszErr, const char* pszLabel) {
    EXPECT_EQ(bOk, bWant) << pszLabel;
    if (pszErr != nullptr) {
      EXPECT_EQ(S(sErr), pszErr) << pszLabel;
    }
  };
  QzConnectInfo smb;
  smb.m_sUrlA = "smbd://srv/share";
  smb.m_sUserIdA = "u";
  QzConnectInfo sftp;
  sftp.m_sUrlA = "sftp://h";
  QzConnectInfo none;

  Expect(m.AddNewStaticServer("k", none, "", err, sErr), false, "AddNewAccount: Empty URL",
         "empty URL");
  Expect(m.AddNewAccount(smb, "/share", false, sKey, err, sErr), true, nullptr, "first SMB");
  EXPECT_EQ(S(sKey), "smbd://u@srv");
  Expect(m.AddNewAccount(smb, "", false, sKey, err, sErr), true, nullptr, "second SMB");
  EXPECT_EQ(S(sKey), "smbd://u@srv-n1");
  Expect(m.AddNewAccount(smb, "", false, sKey, err, sErr), true, nullptr, "third SMB");
  EXPECT_EQ(S(sKey), "smbd://u@srv-n2");
  Expect(m.AddNewAccount(sftp, "", false, sKey, err, sErr), false,
         "New sftp:// Accounts are not allowed", "SFTP refused");
  Expect(m.AddNewStaticServer("SMBD://U@SRV", smb, "", err, sErr), false,
         "Static Server already present at SMBD://U@SRV", "keys ignore case");
  Expect(m.AddNewStaticServer("sftp-key", sftp, "", err, sErr), true, nullptr, "sftp added");
  Expect(m.UpdateAccount("sftp-key", sftp, err, sErr), false,
         "Updating sftp:// Accounts is not allowed", "SFTP not updated");
  Expect(m.UpdateHomePath("missing", "/x", err, sErr), false, "Account not found at key missing",
         "missing account");
  Expect(m.UpdateHomePath("smbd://u@srv", "/other", err, sErr), true, nullptr, "home path");
  ZemoStaticServer server;
  ASSERT_TRUE(m.GetStaticServerByKey("smbd://u@srv", server, err, sErr));
  EXPECT_EQ(S(server.HomePath), "/other");
  EXPECT_EQ(S(server.Conn.m_sUrlA), "smbd://srv") << "a changed server keeps scheme and server";
  Expect(m.RenameStaticServer("sftp-key", "Office", err, sErr), true, nullptr, "rename");
  Expect(m.RenameStaticServer("sftp-key", "Office", err, sErr), false,
         "Cannot rename to existing account: Office", "rename to its own name");
  Expect(m.RenameAccount("sftp-key", "x", err, sErr), false, "Zemo Accounts are read-only",
         "interface rename");
  QzFolderCoords coords;
  Expect(m.SetFolderOptions(coords, err, sErr), false, "Zemo Accounts are read-only",
         "folder options");
  Expect(m.DeleteStaticServerByKey("absent", err, sErr), true,
         "DeleteStaticServerByKey: Server Not Found: absent", "delete of a missing server");
  Expect(m.DeleteTunnelSetByKey("absent", err, sErr), false,
         "DeleteTunnelByKey: Tunnel Not Found at absent", "delete of a missing tunnel set");
  TavSocketClientTunnelInfoSet set;
  Expect(m.GetTunnelSetByKey("", set, err, sErr), false,
         "GetTunnelSetByKey: sTunnelSetKey is empty", "empty tunnel-set key");

  g_QzAcct_conn.UserId = "alice";
  const struct {
    const char* pszKey;
    const char* pszName;
    const char* pszUrl;
  } kBuiltIn[] = {{"FILE://@", "Local", "file://"},
                  {"SMBD://", "Local Network (SMB)", "smbd://"},
                  {"sftp-KEY", "Office", "sftp://h"}};
  for (const auto& c : kBuiltIn) {
    QzServerAccount acct;
    ASSERT_TRUE(m.LookupAny(c.pszKey, acct, err, sErr)) << c.pszKey << S(sErr);
    EXPECT_EQ(S(acct.m_sName), c.pszName) << c.pszKey;
    EXPECT_EQ(S(acct.m_Conn.m_sUrlA), c.pszUrl) << c.pszKey;
  }
  QzServerAccount acct;
  ASSERT_TRUE(m.LookupAny("qztps://ALICE", acct, err, sErr)) << S(sErr);
  EXPECT_EQ(S(acct.m_Conn.m_sUserIdA), "alice");
  Expect(m.LookupAny("", acct, err, sErr), false, "empty Account Key", "empty key");
  Expect(m.LookupAny("nope", acct, err, sErr), false, "Server Account not found at Key nope",
         "unknown key");
  coords.sAcctKeyA = "sftp-key";
  coords.sServerDirA = "/docs";
  coords.conn.m_nonper.m_bExportPlainTokens = true;
  ASSERT_TRUE(m.ResolveConnAM(coords, err, sErr)) << S(sErr);
  EXPECT_EQ(S(coords.conn.m_sUrlA), "sftp://h/docs");
  EXPECT_EQ(S(coords.sAcctNameA), "Office");
  EXPECT_TRUE(coords.conn.m_nonper.m_bExportPlainTokens) << "run-time settings stay";
}

}  // namespace
}  // namespace zemo::test
