// file-service-test.cpp: the file service's methods through the JSON-RPC
// envelope, over the local disk.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>

#include "fileservices/tests/file-service-test-util.h"
#include "portable/crypto/tav-digest.h"

namespace zemo::test {
namespace {

// Sends request texts to one service at a time and checks both the reply envelope and the records
// decoded from it. Most tests first connect a local folder and then put the returned handle into
// every later request, so a failed connect ends the test at once. The table rows run in order
// against shared state, and what they leave on the disk is checked after the loop. Further tests
// skip the envelope and exercise the upload block reader, the access limiter and the password
// encryption directly.
struct CCase {
  const char* pszMethod;
  std::string sParams;  // "$H" stands for a connected handle
  bool bOk;
  int32_t nCode;       // of a failure
  const char* pszMsg;  // part of a failure's message
};

// Searches again from the start after each replacement until no mark is left, so a text without
// one comes back unchanged. The handle must not contain the mark itself, or the loop would find it
// again and never end.
std::string Subst(std::string s, const std::string& sHandle) {
  for (size_t n; (n = s.find("$H")) != std::string::npos;) s.replace(n, 2, sHandle);
  return s;
}

// All rows share one service and one connected handle. The DisconnectFS rows therefore use a
// missing, unknown or non-text handle: a successful disconnect inside the table would make every
// later row that needs the handle fail.
TEST_F(FileServiceTest, EveryMethodAgainstTableOfRequests) {
  Put("root/a.txt", "hello");
  ASSERT_EQ(mkdir(m_dir.File("root/sub").c_str(), 0755), 0);
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  svc.Limiter().LimitFileSystems({"file://", "smbd://"});
  const std::string sH = Connect(svc, "file://" + m_dir.File("root"));
  ASSERT_FALSE(sH.empty());
  // The codes separate the stages of a request: -32601 for an unknown method, -32700 for a text
  // that cannot be read into its parameters, -32602 for a missing or bad argument and -32603 for a
  // failure of the operation. A value of the wrong type counts as absent, so a handle of 17 is
  // reported as missing. Limits are tested right at their edge: 16777217 is one byte more than 16
  // MiB. In the UploadBuf row, AAAA decodes to 3 bytes, which contradicts its stated size of 4.
  const CCase cases[] = {
      // Method names are exact.
      {"listfilesystems", "", false, -32601, "Method Not Found: listfilesystems"},
      {"Nothing", "{}", false, -32601, "Nothing"},
      // Without "params" the defaults hold.
      {"ListFileSystems", "", true, 0, ""},
      {"ListFileSystems", "{\"url\":5}", true, 0, ""},
      {"ListServers", "{\"conn\":{},\"list_all\":tru}", false, -32700,
       "Failed To Parse Request: JSON read error: Expecting 'true' or 'false'"},
      {"ListServers", "{\"conn\":{\"sUrlA\":\"sftp://h\"}}", false, -32603,
       "File System sftp:// is disabled"},
      {"StartTwoFactorAuth", "{}", false, -32602, "empty conn.sUrlA"},
      {"StartTwoFactorAuth", "{\"conn\":{\"sUrlA\":\"file:///x\"}}", false, -32602,
       "empty conn.sUserIdA"},
      {"CompleteTwoFactorAuth", "{\"conn\":{\"sUrlA\":\"file:///x\",\"sUserIdA\":\"u\"}}", false,
       -32602, "empty code"},
      {"ConnectFS", "{}", false, -32603, "File System  is disabled"},
      {"ConnectFS", "{\"folder_coords\":{\"conn\":{\"sUrlA\":\"sftp://h/\"}}}", false, -32603,
       "File System sftp:// is disabled"},
      {"ConnectFS", "{\"folder_coords\":[]}", false, -32603, "File System  is disabled"},
      {"DisconnectFS", "{}", false, -32602, "missing filesys_handle"},
      {"DisconnectFS", "{\"filesys_handle\":\"feedbeef\"}", false, -32603,
       "no File System instance for given filesys_handle"},
      {"DisconnectFS", "{\"filesys_handle\":17}", false, -32602, "missing filesys_handle"},
      {"GetFreeDiskSpace", "{\"filesys_handle\":\"$H\"}", true, 0, ""},
      {"GetFreeDiskSpace", "{\"filesys_handle\":\"nope\",\"path\":\"/\"}", false, -32603,
       "no File System instance"},
      {"GetInfo", "{\"filesys_handle\":\"$H\",\"path\":\"/a.txt\",\"get_owner\":true}", true, 0,
       ""},
      {"GetInfo", "{\"filesys_handle\":\"$H\",\"path\":\"/missing\"}", false, -32603, ""},
      {"GetInfo", "{\"filesys_handle\":\"$H\",\"get_owner\":\"yes\"}", true, 0, ""},
      {"ListDir", "{\"filesys_handle\":\"$H\",\"path\":\"/\",\"max_items\":-5}", true, 0, ""},
      {"ListDir", "{\"filesys_handle\":\"$H\",\"max_items\":99999999999}", false, -32700,
       "Integer value out of range"},
      {"ListDir", "{\"filesys_handle\":\"$H\",\"max_items\":\"7\"}", true, 0, ""},
      {"MakeFolder", "{\"filesys_handle\":\"$H\"}", false, -32602, "path cannot be empty"},
      {"MakeFolder", "{\"filesys_handle\":\"$H\",\"path\":\"new\"}", false, -32602,
       "path: should start with slash"},
      {"MakeFolder", "{\"filesys_handle\":\"$H\",\"path\":\"/new\"}", true, 0, ""},
      {"MakeFolder", "{\"path\":\"/new\"}", false, -32602, "missing filesys_handle"},
      {"OpenDownload", "{\"filesys_handle\":\"$H\",\"path\":\"/missing\"}", false, -32603, ""},
      {"DownloadBuf", "{\"filesys_handle\":\"$H\"}", false, -32602,
       "invalid/missing size parameter"},
      {"DownloadBuf", "{\"filesys_handle\":\"$H\",\"size\":16777217}", false, -32602,
       "requested buffer size too large"},
      {"DownloadBuf", "{\"filesys_handle\":\"$H\",\"size\":99999999999999999999}", false, -32700,
       "Integer value out of range"},
      {"DownloadBuf", "{\"filesys_handle\":\"$H\",\"size\":-1}", false, -32602,
       "invalid/missing size parameter"},
      {"DownloadBuf", "{\"filesys_handle\":\"$H\",\"size\":0}", true, 0, ""},
      {"DownloadBuf", "{\"filesys_handle\":\"x\",\"size\":0}", false, -32603,
       "no File System instance"},
      {"GetThumbnail", "{\"filesys_handle\":\"$H\",\"path\":\"/a.txt\"}", false, -32603,
       "not supported"},
      {"GetThumbnail", "{\"filesys_handle\":\"$H\",\"path\":\"/a.txt\",\"width\":3000000000}",
       false, -32700, "Integer value out of range"},
      {"CloseDownload", "{}", false, -32602, "missing filesys_handle"},
      {"OpenUpload", "{\"filesys_handle\":\"$H\",\"path\":\"/up.bin\"}", false, -32602,
       "bad/missing file_info.size"},
      {"OpenUpload", "{\"filesys_handle\":\"$H\",\"path\":\"up.bin\",\"file_info\":{\"size\":1}}",
       false, -32602, "path: should start with slash"},
      {"UploadBuf", "{\"filesys_handle\":\"$H\",\"buf\":\"AAAA\"}", false, -32700,
       "missing buf_size"},
      {"UploadBuf", "{\"filesys_handle\":\"$H\",\"buf_size\":2147483647,\"buf\":\"\"}", false,
       -32700, "buf_size too large"},
      {"UploadBuf", "{\"filesys_handle\":\"$H\",\"buf_size\":4,\"buf\":\"AAAA\"}", false, -32700,
       "buf size mismatch (3 != 4)"},
      {"UploadBuf", "{\"buf_size\":0,\"buf\":\"\"}", false, -32602, "missing filesys_handle"},
      {"CloseUpload", "{\"filesys_handle\":\"zzz\"}", false, -32603, "no File System instance"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(std::string(c.pszMethod) + " " + c.sParams);
    const CReply r = Call(svc, c.pszMethod, Subst(c.sParams, sH));
    EXPECT_EQ(r.bOk, c.bOk) << r.sText;
    if (!c.bOk) {
      EXPECT_EQ(r.nCode, c.nCode) << r.sText;
      // An empty expected text is found at position 0 of any message, so rows that give none check
      // only the code.
      EXPECT_NE(r.sMsg.find(c.pszMsg), std::string::npos) << r.sMsg;
    }
  }
  // What the answers hold.
  ListFileSystemsResult fs;
  ASSERT_TRUE(Call(svc, "ListFileSystems", "", &fs).bOk);
  ASSERT_EQ(fs.m_list.GetCount(), 1u);  // only the local disk is allowed and registered
  // The count check before this has to end the test on failure, because the head of the list is
  // dereferenced here.
  const FileSystemDescription& d = *fs.m_list.GetHead();
  EXPECT_EQ(S(d.m_sPlainUrl), "file://");
  EXPECT_EQ(S(d.m_sIconUrl).rfind("/web-ui/svg/", 0), 0u);
  EXPECT_EQ(d.m_props.m_props.size(), 32u);
  ListFileSystemsResult none;
  // Asking for a kind of file system that is not on offer is no error: the call succeeds with an
  // empty list.
  ASSERT_TRUE(Call(svc, "ListFileSystems", "{\"url\":\"qztps://x/\"}", &none).bOk);
  EXPECT_TRUE(none.m_list.IsEmpty());
  GenericFileInfoResult info;
  ASSERT_TRUE(
      Call(svc, "GetInfo", Subst("{\"filesys_handle\":\"$H\",\"path\":\"/a.txt\"}", sH), &info)
          .bOk);
  EXPECT_EQ(info.m_info.size, 5);
  EXPECT_TRUE(info.m_info.bIsFile);
  struct stat st;
  EXPECT_EQ(stat(m_dir.File("root/new").c_str(), &st), 0);
  // The constructor argument names the JSON member that holds the time, so the same record also
  // serves the closed_at answers of the transfers. The disconnect comes last because it ends the
  // handle, and repeating it must then fail.
  TimeStampResult ts("disconnected_at");
  const CReply rd = Call(svc, "DisconnectFS", "{\"filesys_handle\":\"" + sH + "\"}", &ts);
  ASSERT_TRUE(rd.bOk) << rd.sText;
  EXPECT_GT(ts.m_tTime, 0);
  EXPECT_NE(rd.sText.find("\"disconnected_at\":"), std::string::npos);
  const CReply r2 = Call(svc, "DisconnectFS", "{\"filesys_handle\":\"" + sH + "\"}");
  EXPECT_FALSE(r2.bOk);
  EXPECT_EQ(r2.err.m_eErr, TavErrType(14));
}

// A session's file systems are only the folders its user was granted: a
// daemon running as root otherwise hands out the whole disk.
TEST_F(FileServiceTest, LocalFoldersLimitedToGrants) {
  if (geteuid() != 0) GTEST_SKIP() << "the whole disk is only reachable as root";
  Put("share/in.txt", "shared");
  Put("share/sub/deep.txt", "deep");
  Put("outside/secret.txt", "not yours");
  ASSERT_EQ(symlink(m_dir.File("outside").c_str(), m_dir.File("share/out").c_str()), 0);
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  svc.Limiter().LimitFileSystems({"file://", "smbd://"});
  svc.Limiter().LimitLocalFolders({C(m_dir.File("share"))});
  // The paths share/../outside, share/out and share/%TEMP% all begin with the text of the granted
  // folder, so a plain prefix comparison would let them through, yet they must be refused. The
  // granted folder is accepted with or without a closing slash, and so is a folder below it.
  struct {
    std::string sUrl;
    bool bOk;
  } rows[] = {
      {"file://", false},
      {"file:///", false},
      {"FILE:///etc", false},
      {"file://" + m_dir.File("outside"), false},
      {"file://" + m_dir.File("share/../outside"), false},
      {"file://" + m_dir.File("share/out"), false},
      {"file://" + m_dir.File("share/%TEMP%"), false},
      {"file://" + m_dir.File("share"), true},
      {"file://" + m_dir.File("share/"), true},
      {"file://" + m_dir.File("share/sub"), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sUrl);
    CReply r;
    const std::string sH = Connect(svc, row.sUrl, &r);
    EXPECT_EQ(!sH.empty(), row.bOk) << r.sText;
    if (!row.bOk) {
      // A folder outside the grants gives an access error, whereas a disabled kind of file system
      // gives TavTErr_Failure in the limiter's own test. The two refusals must stay
      // distinguishable.
      EXPECT_EQ(r.err.m_eErr, TavTErr_AccessDenied);
      EXPECT_NE(r.sMsg.find("is not shared with this user"), std::string::npos) << r.sMsg;
    }
  }
  // Inside a granted folder nothing leads out of it.
  const std::string sH = Connect(svc, "file://" + m_dir.File("share"));
  ASSERT_FALSE(sH.empty());
  // The two paths leave the folder in different ways: one climbs with dots, the other goes through
  // the link made above, whose target lies outside.
  for (const char* psz : {"/../outside/secret.txt", "/out/secret.txt"}) {
    SCOPED_TRACE(psz);
    EXPECT_FALSE(
        Call(svc, "OpenDownload", "{\"filesys_handle\":\"" + sH + "\",\"path\":\"" + psz + "\"}")
            .bOk);
  }
  // Other ways to name a file system are held to the same folders.
  EXPECT_FALSE(Call(svc, "ListServers", "{\"conn\":{\"sUrlA\":\"file:///\"}}").bOk);
  // A user id is supplied because a request without one is refused for that reason alone, as the
  // table test shows, and would say nothing about folders.
  EXPECT_FALSE(
      Call(svc, "StartTwoFactorAuth", "{\"conn\":{\"sUrlA\":\"file:///etc\",\"sUserIdA\":\"u\"}}")
          .bOk);
  // Without a folder limit (the kind limit alone) the whole disk connects:
  // that is what a session had before.
  QzFileService open("/web-ui/svg/", "master", nullptr);
  open.Limiter().LimitFileSystems({"file://"});
  EXPECT_FALSE(Connect(open, "file:///").empty());
}

// An upload block's text is taken at once when its size came first; what
// a JSON writer may do to it (escaped solidus, \u escapes) is undone, and
// a text shorter or longer than its size is refused.
TEST(BufferTransferDataTest, BlockTextsAsWritersSendThem) {
  // The text //8A holds the 6-bit values 63, 63, 60 and 0, which make the bytes FF FF 00. Because
  // the last byte is zero, the expected strings are built with an explicit length of 3. In the row
  // with more text after a short block, a size of 6 calls for 8 characters while only 4 stand
  // before the closing quote, so a reader that trusts the size alone would run on into the next
  // member.
  const struct {
    const char* pszLabel;
    std::string sJson;
    bool bOk;
    std::string sBytes;  // when read, else the message
  } rows[] = {
      {"plain", R"({"buf_size":3,"buf":"//8A","filesys_handle":"h"})", true,
       std::string("\xff\xff\0", 3)},
      {"escaped solidus", R"({"buf_size":3,"buf":"\/\/8A"})", true, std::string("\xff\xff\0", 3)},
      {"unicode escape", R"({"buf_size":3,"buf":"\u002F/8A"})", true, std::string("\xff\xff\0", 3)},
      {"size last", R"({"buf":"//8A","buf_size":3})", true, std::string("\xff\xff\0", 3)},
      {"short at the end", R"({"buf_size":4,"buf":"AAAA"})", false, "buf size mismatch (3 != 4)"},
      {"short, more after", R"({"buf_size":6,"buf":"AAAA","filesys_handle":"hhhhhhhhh"})", false,
       "buf size mismatch (3 != 6)"},
      {"long", R"({"buf_size":3,"buf":"AAAAAAAA"})", false, "buf size mismatch (6 != 3)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    CStr sText = C(row.sJson), sErr;
    TavStrStream in(sText);
    TavTermErr err;
    ASSERT_TRUE(in.Open(true, err, sErr));
    BufferTransferData d;
    const bool bOk = d.GetJson(in, 0, false, err, sErr);
    EXPECT_EQ(row.bOk, bOk) << S(sErr);
    if (bOk)
      EXPECT_EQ(row.sBytes,
                std::string(reinterpret_cast<const char*>(d.m_buf.GetData()), d.m_buf.GetCount()));
    else
      EXPECT_EQ(row.sBytes, S(sErr));
  }
}

TEST(FileSystemLimiterTest, Table) {
  FileSystemLimiter none;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(none.IsAllowed("", err, sErr));
  EXPECT_TRUE(none.IsFolderAllowed("file:///", err, sErr));
  FileSystemLimiter lim;
  lim.LimitFileSystems({"file://", "smbd://"});
  // The kind is compared without regard to case. A url without a scheme yields an empty kind,
  // which is why the expected message has two spaces in a row.
  struct {
    const char* pszUrl;
    bool bOk;
    const char* pszMsg;
  } rows[] = {
      {"FILE:///Users", true, ""},
      {"smbd://nas/share", true, ""},
      {"sftp://host/x", false, "File System sftp:// is disabled"},
      {"no-scheme", false, "File System  is disabled"},
      {"", false, "File System  is disabled"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszUrl);
    sErr.Empty();
    EXPECT_EQ(lim.IsAllowed(row.pszUrl, err, sErr), row.bOk);
    if (!row.bOk) {
      EXPECT_EQ(S(sErr), row.pszMsg);
      EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    }
  }
  FileSystemLimiter empty;
  empty.LimitFileSystems({});
  EXPECT_FALSE(empty.IsAllowed("file:///", err, sErr));
  FileSystemLimiter noFolders;
  noFolders.LimitLocalFolders({});
  EXPECT_FALSE(noFolders.IsFolderAllowed("file:///tmp", err, sErr));
  EXPECT_TRUE(noFolders.IsFolderAllowed("smbd://nas/x", err, sErr));
}

TEST(MasterEncryptionTest, RoundTripAndOtherPassword) {
  TavCryptoInstallHooks();
  QzMasterEncryptionHandler h("one"), other("two");
  QzConnectInfo conn;
  conn.m_sUrlA = "sftp://h/";
  conn.SetPwd("s3cret");
  int32_t nCode = 0;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(h.EncryptOutConn(conn, nCode, err, sErr)) << S(sErr);
  EXPECT_TRUE(conn.m_sPasswordGarbledA.IsEmpty());
  EXPECT_FALSE(conn.m_sPasswordEncMasterA.IsEmpty());
  // Decryption changes the record in place, so the copy is taken while the password is still
  // encrypted. The handler with the other password needs that form to fail on.
  QzConnectInfo copy = conn;
  ASSERT_TRUE(h.DecryptInConn(conn, nCode, err, sErr)) << S(sErr);
  CStr sClear;
  ASSERT_TRUE(conn.GetPassword(sClear, err, sErr));
  EXPECT_EQ(S(sClear), "s3cret");
  EXPECT_FALSE(other.DecryptInConn(copy, nCode, err, sErr));
  EXPECT_EQ(nCode, -32602);
  EXPECT_EQ(S(sErr).rfind("failed to decrypt connectoid: ", 0), 0u) << S(sErr);
  // A password that did not come master-encrypted is dropped.
  QzConnectInfo plain;
  plain.m_sUrlA = "sftp://h/";
  plain.SetPwd("s3cret");
  ASSERT_TRUE(h.DecryptInConn(plain, nCode, err, sErr));
  EXPECT_TRUE(plain.m_sPasswordGarbledA.IsEmpty());
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

// A read-only user's session reads and never writes.
TEST_F(FileServiceTest, ReadOnlyServiceRefusesWrites) {
  Put("ro/a.txt", "a");
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  svc.Limiter().SetReadOnly(true);
  const std::string sH = Connect(svc, "file://" + m_dir.File("ro"));
  ASSERT_FALSE(sH.empty());
  // An unfinished JSON object: each request appends its own members and the closing brace.
  const std::string sP = "{\"filesys_handle\":\"" + sH + "\"";
  EXPECT_TRUE(Call(svc, "GetInfo", sP + ",\"path\":\"/a.txt\"}").bOk);
  for (const auto& [pszMethod, sParams] : std::vector<std::pair<const char*, std::string>>{
           {"MakeFolder", sP + ",\"path\":\"/new\"}"},
           {"OpenUpload", sP + ",\"path\":\"/b.txt\",\"file_info\":{\"size\":\"1\"}}"}}) {
    SCOPED_TRACE(pszMethod);
    const CReply r = Call(svc, pszMethod, sParams);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.err.m_eErr, TavTErr_AccessDenied);
    EXPECT_NE(r.sMsg.find("read-only access"), std::string::npos) << r.sMsg;
  }
  struct stat st;
  // An error reply alone would not show that the refusal came before any work, so the disk is
  // checked for a folder or file left behind.
  EXPECT_NE(stat(m_dir.File("ro/new").c_str(), &st), 0);
  EXPECT_NE(stat(m_dir.File("ro/b.txt").c_str(), &st), 0);
}

}  // namespace
}  // namespace zemo::test
