// account-service-test.cpp: the account manager service over the
// client's account manager, through the JSON-RPC envelope.
#include "fileservices/qz-account-service.h"
#include "fileservices/tests/file-service-test-util.h"
#include "qztp/zemo-account-manager.h"

namespace zemo::test {
namespace {

// Drives one AccountManagerService over a default ZemoAccountManager through Call, first with a
// listing that must succeed, then with a table of requests that must be refused with a given code
// and message fragment. The rows share that one service object, so the limits set at the start
// hold for all of them. The end leaves the service aside and checks how two parameter records are
// read and written.
TEST_F(FileServiceTest, AccountManagerListsReadOnly) {
  ZemoAccountManager am;
  AccountManagerService svc(am, "master");
  svc.Limiter().LimitFileSystems({"file://", "smbd://"});
  ListAccountsResult list;
  CReply r = Call(svc, "ListAccounts", "", &list);
  ASSERT_TRUE(r.bOk) << r.sText;
  // ASSERT rather than EXPECT, because GetHead and begin below need an element to look at.
  ASSERT_EQ(list.m_accounts.GetCount(), 1u) << r.sText;
  EXPECT_EQ(S(list.m_accounts.GetHead().m_sKey), "file://@");
  ASSERT_EQ(list.m_hints.size(), 1u);
  EXPECT_TRUE(list.m_hints.begin()->second.second.m_bReadOnly);  // the local disk
  EXPECT_TRUE(list.m_sNextKey.IsEmpty());
  EXPECT_NE(r.sText.find("\"AccountKey\":\"file:\\/\\/@\""), std::string::npos) << r.sText;

  const struct {
    const char* pszMethod;
    const char* pszParams;
    int32_t nCode;
    const char* pszMsg;
  } rows[] = {
      {"listaccounts", "{}", -32601, "listaccounts"},
      {"ListAccounts", "{\"max_items\":0}", -32602, "invalid max_items"},
      {"ListAccounts", "{\"start_from\":\"qztps://x\"}", -32001,
       "Account with key 'qztps://x' does not exist or was filtered out"},
      {"DeleteAccount", "{}", -32602, "empty Account Key"},
      {"DeleteAccount", "{\"Key\":\"file://@\"}", -32603,
       "Server Accounts are not writeable (read-only)"},
      {"RenameAccount", "{\"Key\":\"file://@\",\"DisplayName\":\"x\"}", -32603, "read-only"},
      {"AddNewAccount", "{\"account_data\":{}}", -32602, "bad AcctConn: empty new account URL"},
      {"AddNewAccount", "{\"account_data\":{\"AcctConn\":{\"sUrlA\":\"smbd://nas\"}}}", -32603,
       "read-only"},
      {"UpdateAccount", "{\"account_data\":{\"AcctConn\":{\"sUrlA\":\"smbd://nas\"}}}", -32602,
       "empty Account Key"},
      {"SetUnnamedBookmark", "{\"bookmark_data\":{}}", -32602, "empty sAccountKeyA"},
      {"DeleteUnnamedBookmark", "{\"bookmark_data\":{\"sAcctKeyA\":\"k\"}}", -32603, "read-only"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.pszMethod) + " " + row.pszParams);
    r = Call(svc, row.pszMethod, row.pszParams);
    EXPECT_FALSE(r.bOk) << r.sText;
    EXPECT_EQ(r.nCode, row.nCode) << r.sText;
    // A fragment is enough, since Call hands back the message with a prefix in front.
    EXPECT_NE(r.sMsg.find(row.pszMsg), std::string::npos) << r.sMsg;
  }
  // A hint sent by the caller is not read.
  AccountStubData stub;
  // Read has to succeed as well: the unread hint is passed over, not reported as an error.
  ASSERT_TRUE(Read(stub, "{\"account_data\":{\"Key\":\"k\",\"hint\":{\"read_only\":true}}}"));
  EXPECT_FALSE(stub.m_hint.m_bReadOnly);
  ListAccountsParams lp;
  // Without bDefaults a field still at its default is left out, so a fresh record gives an empty
  // object.
  EXPECT_EQ(Json(lp, false), "{}");
}

}  // namespace
}  // namespace zemo::test
