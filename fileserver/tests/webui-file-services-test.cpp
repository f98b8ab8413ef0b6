// webui-file-services-test.cpp: the explorer's method calls over HTTPS
// through the browser tunnel: a listing and a download of the user's own
// folder, and every other folder of the disk refused, also as root.
#include <filesystem>

#include "fileserver/tests/main-server-test-util.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-grants.h"

namespace zemo::test {
namespace {

namespace fs = std::filesystem;

class WebUiFileServices : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    REQUIRE_PROGRAM("/usr/bin/curl");
    fs::create_directories(m_dir.File("alice/docs"));
    WriteFile(m_dir.File("alice/docs/report.txt"), std::string(300000, 'r'));
    WriteFile(m_dir.File("outside.txt"), "not alice's");
    m_med.SetRoute("/verify-session-sig", [](CStandinRequest& r) {
      const std::string sUri = S(r.txn.m_sUriA);
      if (sUri.substr(sUri.find('?') + 1) == "s=good-1") return r.Reply(200, "OK", "");
      return r.Refuse(403, "signature not valid", 2);
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr))
        << S(sErr);
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    FileServerE2E::TearDown();
  }
  // One method call; the response body.
  CCurlResult Api(const std::string& sMethod, const std::string& sParams) {
    const std::string sBody =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + sMethod + "\",\"params\":" + sParams + "}";
    return Curl({"-H", "Cookie: user_id=alice", "-H", "Content-Type: application/json",
                 "--data-binary", sBody,
                 Url("/web-ui/user-alice/comp-server1/session-good-1/explorer/api")});
  }
  static std::string Between(const std::string& s, const std::string& sKey) {
    const size_t n = s.find("\"" + sKey + "\":\"");
    if (n == std::string::npos) return std::string();
    const size_t nAt = n + sKey.size() + 4;
    return s.substr(nAt, s.find('"', nAt) - nAt);
  }
  std::string Connect(const std::string& sPath, CCurlResult* pReply = nullptr) {
    const CCurlResult r =
        Api("ConnectFS", "{\"folder_coords\":{\"conn\":{\"sUrlA\":\"file://" + sPath + "\"}}}");
    if (pReply != nullptr) *pReply = r;
    return Between(r.sBody, "filesys_handle");
  }

  CMediatorStandin m_med;
};

TEST_F(WebUiFileServices, ListAndDownloadTheUsersOwnFolder) {
  const std::string sH = Connect(m_dir.File("alice"));
  ASSERT_EQ(sH.size(), 32u);
  const CCurlResult list = Api("ListDir", "{\"filesys_handle\":\"" + sH + "\",\"path\":\"/docs\"}");
  ASSERT_EQ(200, list.nStatus) << list.sHead;
  EXPECT_TRUE(list.HasHeaderLine("Content-Type: application/json")) << list.sHead;
  EXPECT_NE(std::string::npos, list.sBody.find("\"sNameA\":\"report.txt\"")) << list.sBody;
  const CCurlResult open =
      Api("OpenDownload", "{\"filesys_handle\":\"" + sH + "\",\"path\":\"/docs/report.txt\"}");
  ASSERT_NE(std::string::npos, open.sBody.find("\"size\":\"300000\"")) << open.sBody;
  const CCurlResult block = Api("DownloadBuf", "{\"filesys_handle\":\"" + sH + "\",\"size\":3}");
  EXPECT_NE(std::string::npos, block.sBody.find("\"buf_size\":3,\"buf\":\"cnJy\"")) << block.sBody;
  const CCurlResult close = Api("CloseDownload", "{\"filesys_handle\":\"" + sH + "\"}");
  EXPECT_NE(std::string::npos, close.sBody.find("\"closed_at\":")) << close.sBody;
  const CCurlResult disc = Api("DisconnectFS", "{\"filesys_handle\":\"" + sH + "\"}");
  EXPECT_NE(std::string::npos, disc.sBody.find("\"disconnected_at\":")) << disc.sBody;
}

// The daemon runs as root: without the limit a session reached the whole
// disk, bob's home folder included.
TEST_F(WebUiFileServices, EveryOtherFolderIsRefused) {
  for (const std::string& sPath :
       {std::string(""), std::string("/"), m_dir.Path(), m_dir.File("bob"),
        m_dir.File("alice/../bob"), std::string("/etc")}) {
    SCOPED_TRACE(sPath);
    CCurlResult r;
    EXPECT_TRUE(Connect(sPath, &r).empty()) << r.sBody;
    EXPECT_NE(std::string::npos, r.sBody.find("is not shared with this user")) << r.sBody;
    EXPECT_NE(std::string::npos, r.sBody.find("\"error_num\": 7")) << r.sBody;
  }
  const CCurlResult sftp =
      Api("ConnectFS", "{\"folder_coords\":{\"conn\":{\"sUrlA\":\"sftp://127.0.0.1/\"}}}");
  EXPECT_NE(std::string::npos, sftp.sBody.find("File System sftp:\\/\\/ is disabled"))
      << sftp.sBody;
  // The long operations are held to the same folders.
  const CCurlResult copy =
      Api("CopyFiles",
          "{\"src_folder_coords\":{\"conn\":{\"sUrlA\":\"file://" + m_dir.File("alice") +
              "\"}},\"src_path_list\":[\"/docs\"],\"dst_folder_coords\":{\"conn\":{\"sUrlA\":"
              "\"file://" +
              m_dir.File("bob") + "\"}}}");
  EXPECT_NE(std::string::npos, copy.sBody.find("is not shared with this user")) << copy.sBody;
  const CCurlResult status = Api("GetFileOpStatus", "{\"fop_handle\":\"0123\"}");
  EXPECT_NE(std::string::npos, status.sBody.find("file operation not found")) << status.sBody;
  const std::string sH = Connect(m_dir.File("alice"));
  ASSERT_EQ(sH.size(), 32u);
  const CCurlResult up =
      Api("OpenDownload", "{\"filesys_handle\":\"" + sH + "\",\"path\":\"/../outside.txt\"}");
  EXPECT_NE(std::string::npos, up.sBody.find("\"error\"")) << up.sBody;
}

}  // namespace
}  // namespace zemo::test
