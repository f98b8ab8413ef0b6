// webui-file-services-test.cpp: the explorer's method calls over HTTPS
// through the browser tunnel: a listing and a download of the user's own
// folder, and every other folder of the disk refused, also as root.
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "fileserver/qz-server-sessions.h"
#include "fileserver/tests/main-server-test-util.h"
#include "fileservices/qz-file-op-service.h"
#include "portable/crypto/tav-encode.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-grants.h"

namespace zemo::test {
namespace {

namespace fs = std::filesystem;

class WebUiFileServices : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the set-up would go on with a half-made server.
    if (HasFatalFailure()) return;
    REQUIRE_PROGRAM("/usr/bin/curl");
    // The explorer is for administrators registered with the mediator.
    QzServAccount a = m_accounts["alice"];
    a.IsAdmin = true;
    a.RegisterWithMediator = true;
    UpdateUser(a);
    m_accounts["alice"] = a;
    fs::create_directories(m_dir.File("alice/docs"));
    WriteFile(m_dir.File("alice/docs/report.txt"), std::string(300000, 'r'));
    WriteFile(m_dir.File("outside.txt"), "not alice's");
    // The query must be exactly s=good-1. Without a question mark, find gives npos, npos + 1 wraps
    // to 0 and the whole URI is compared, which does not match either, so the call is refused with
    // 403.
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
    // sParams goes in as raw JSON: the caller passes a complete object with its quotes in place,
    // and nothing is escaped here.
    const std::string sBody =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + sMethod + "\",\"params\":" + sParams + "}";
    return Curl({"-H", "Cookie: user_id=alice", "-H", "Content-Type: application/json",
                 "--data-binary", sBody,
                 Url("/web-ui/user-alice/comp-server1/session-good-1/explorer/api")});
  }
  // Finds a string field by its literal spelling. The 4 added to the key's length covers two
  // quotes around the key, the colon and the opening quote of the value: for fop_handle, 10 + 4 =
  // 14 past the match. The value ends at the next quote, with no regard for escapes, which is
  // enough for handles. A missing key gives an empty string.
  static std::string Between(const std::string& s, const std::string& sKey) {
    const size_t n = s.find("\"" + sKey + "\":\"");
    if (n == std::string::npos) return std::string();
    const size_t nAt = n + sKey.size() + 4;
    return s.substr(nAt, s.find('"', nAt) - nAt);
  }
  // An empty result means that the folder was not opened; pReply then gives the caller the whole
  // reply, to check the reason.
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
  // Fatal, since the calls below have no meaning without a handle. An error reply yields an empty
  // string here and stops the test at once.
  ASSERT_EQ(sH.size(), 32u);
  const CCurlResult list = Api("ListDir", "{\"filesys_handle\":\"" + sH + "\",\"path\":\"/docs\"}");
  ASSERT_EQ(200, list.nStatus) << list.sHead;
  EXPECT_TRUE(list.HasHeaderLine("Content-Type: application/json")) << list.sHead;
  EXPECT_NE(std::string::npos, list.sBody.find("\"sNameA\":\"report.txt\"")) << list.sBody;
  const CCurlResult open =
      Api("OpenDownload", "{\"filesys_handle\":\"" + sH + "\",\"path\":\"/docs/report.txt\"}");
  ASSERT_NE(std::string::npos, open.sBody.find("\"size\":\"300000\"")) << open.sBody;
  // Three bytes make exactly one base64 group without padding: the file holds nothing but the
  // letter r, and rrr encodes to cnJy.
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
  // The cases differ in kind: no path, the root, the parent that contains alice's folder, a
  // sibling, and a path that begins with alice's folder but climbs out of it, which a plain prefix
  // comparison would let through.
  for (const std::string& sPath :
       {std::string(""), std::string("/"), m_dir.Path(), m_dir.File("bob"),
        m_dir.File("alice/../bob"), std::string("/etc")}) {
    SCOPED_TRACE(sPath);
    CCurlResult r;
    EXPECT_TRUE(Connect(sPath, &r).empty()) << r.sBody;
    EXPECT_NE(std::string::npos, r.sBody.find("is not shared with this user")) << r.sBody;
    // The error fields are written with a space after the colon, unlike the result fields searched
    // for elsewhere, so the search text needs it too.
    EXPECT_NE(std::string::npos, r.sBody.find("\"error_num\": 7")) << r.sBody;
  }
  const CCurlResult sftp =
      Api("ConnectFS", "{\"folder_coords\":{\"conn\":{\"sUrlA\":\"sftp://127.0.0.1/\"}}}");
  // The reply writes each slash of the scheme as an escaped slash, hence the backslashes in the
  // search text.
  EXPECT_NE(std::string::npos, sftp.sBody.find("File System sftp:\\/\\/ is disabled"))
      << sftp.sBody;
  // The long operations are held to the same folders.
  const CCurlResult copy =
      Api("CopyFiles",
          "{\"src_folder_coords\":{\"conn\":{\"sUrlA\":\"file://" + m_dir.File("alice") +
              "\"}},\"src_path_list\":[\"/docs\"],\"dst_folder_coords\":{\"conn\":{\"sUrlA\":"
              "\"file://" +
              m_dir.File("bob") + "\"}}}");
  // The source is alice's own folder, which Connect may open, so the refusal has to come from the
  // check of the destination.
  EXPECT_NE(std::string::npos, copy.sBody.find("is not shared with this user")) << copy.sBody;
  const CCurlResult status = Api("GetFileOpStatus", "{\"fop_handle\":\"0123\"}");
  EXPECT_NE(std::string::npos, status.sBody.find("file operation not found")) << status.sBody;
  const std::string sH = Connect(m_dir.File("alice"));
  ASSERT_EQ(sH.size(), 32u);
  // Here the handle is good and the path does the climbing. SetUp wrote outside.txt next to
  // alice's folder, so the error cannot be put down to an absent target.
  const CCurlResult up =
      Api("OpenDownload", "{\"filesys_handle\":\"" + sH + "\",\"path\":\"/../outside.txt\"}");
  EXPECT_NE(std::string::npos, up.sBody.find("\"error\"")) << up.sBody;
}

// A copy over HTTPS whose overwrite question the browser answers.
TEST_F(WebUiFileServices, ACopyWithItsQuestionAnswered) {
  // A file of the same name at the target is what makes the copy stop and ask.
  fs::create_directories(m_dir.File("alice/copy"));
  WriteFile(m_dir.File("alice/copy/report.txt"), "old");
  // The first call makes the user's services.
  EXPECT_NE(std::string::npos,
            Api("GetFileOpStatus", "{\"fop_handle\":\"x\"}").sBody.find("not found"));
  CRefCountingPtr<QmDirectOrReceiverUser> spUser = QzFindServerUser("alice");
  ASSERT_TRUE(spUser);
  ASSERT_NE(spUser->FileOpService, nullptr);
  std::mutex m;
  std::condition_variable cv;
  int nQuestions = 0, nEnded = 0;
  // The hooks go with this test, also when it fails half-way.
  struct CUnhook {
    QzFileOpService* p;
    // unhook is declared after the mutex, the condition variable and the counters, so it is
    // destroyed before them. The hooks hold references to those locals and must be gone first.
    ~CUnhook() {
      p->SetQuestionHook(nullptr);
      p->SetEndHook(nullptr);
    }
  } unhook{spUser->FileOpService};
  spUser->FileOpService->SetQuestionHook([&] {
    std::lock_guard<std::mutex> l(m);
    nQuestions++;
    cv.notify_all();
  });
  spUser->FileOpService->SetEndHook([&] {
    std::lock_guard<std::mutex> l(m);
    nEnded++;
    cv.notify_all();
  });
  const std::string sHome = "{\"conn\":{\"sUrlA\":\"file://" + m_dir.File("alice") + "\"}}";
  // Source and destination are the same home; dst_folder_path moves the target to /copy, so
  // report.txt lands on the old file there.
  const CCurlResult start = Api(
      "CopyFiles", "{\"src_folder_coords\":" + sHome +
                       ",\"src_path_list\":[\"/docs/report.txt\"],\"dst_folder_coords\":" + sHome +
                       ",\"dst_folder_path\":\"/copy\"}");
  const std::string sH = Between(start.sBody, "fop_handle");
  ASSERT_EQ(sH.size(), 32u) << start.sBody;
  {
    std::unique_lock<std::mutex> l(m);
    // The predicate looks at a counter, so a question raised before this wait began is still seen.
    // After 60 seconds the test fails instead of hanging.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return nQuestions >= 1; }));
  }
  const CCurlResult asked = Api("GetFileOpStatus", "{\"fop_handle\":\"" + sH + "\"}");
  EXPECT_NE(std::string::npos, asked.sBody.find("\"kind\":\"overwrite\"")) << asked.sBody;
  const CCurlResult answer =
      Api("PostFileOpAnswer", "{\"fop_handle\":\"" + sH + "\",\"action\":\"overwrite\"}");
  EXPECT_EQ(200, answer.nStatus) << answer.sHead;
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return nEnded >= 1; }));
  }
  const CCurlResult done = Api("GetFileOpStatus", "{\"fop_handle\":\"" + sH + "\"}");
  EXPECT_NE(std::string::npos, done.sBody.find("\"state\":2")) << done.sBody;
  // The full 300000 letters in place of the text "old" show that the answer led to a real
  // overwrite.
  EXPECT_EQ(std::string(300000, 'r'), ReadFile(m_dir.File("alice/copy/report.txt")));
}

// An upload block of 600 KiB makes a call of 800 KiB, which the request
// reader leaves in the socket: it was answered "Bad Request" as if it were
// no call at all.
TEST_F(WebUiFileServices, ACallOfMoreThanHalfAMebibyteIsReadWhole) {
  const std::string sH = Connect(m_dir.File("alice"));
  ASSERT_EQ(sH.size(), 32u);
  // 600 * 1024 is 614400 bytes, a multiple of 3, so the base64 text is 614400 / 3 * 4 = 819200
  // characters without padding.
  std::string sData(600 * 1024, '\0');
  // A varying pattern shows lost or shifted data, which a constant fill would hide: the first
  // bytes are 0x00, 0xDD and 0xBB.
  for (size_t i = 0; i < sData.size(); i++) sData[i] = static_cast<char>((i * 7919) >> 3);
  const CCurlResult open =
      Api("OpenUpload", "{\"filesys_handle\":\"" + sH +
                            "\",\"path\":\"/docs/big.bin\",\"file_info\":{"
                            "\"sNameA\":\"big.bin\",\"size\":\"" +
                            std::to_string(sData.size()) + "\",\"bIsFile\":true}}");
  ASSERT_NE(std::string::npos, open.sBody.find("preferred_buf_size")) << open.sBody;
  const std::string sB64 =
      S(TavBase64Encode(CStr(sData.data(), static_cast<int>(sData.size())), false));
  // Linux limits a single program argument to 128 KiB, far below this call, so curl reads the body
  // from a file by the @ form.
  WriteFile(
      m_dir.File("call.json"),
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"UploadBuf\",\"params\":{\"filesys_handle\":\"" +
          sH + "\",\"buf_size\":" + std::to_string(sData.size()) + ",\"buf\":\"" + sB64 + "\"}}");
  const CCurlResult up =
      Curl({"-H", "Cookie: user_id=alice", "-H", "Content-Type: application/json", "--data-binary",
            "@" + m_dir.File("call.json"),
            Url("/web-ui/user-alice/comp-server1/session-good-1/explorer/api")});
  ASSERT_EQ(200, up.nStatus) << up.sHead;
  EXPECT_EQ(std::string::npos, up.sBody.find("\"error\"")) << up.sBody;
  const CCurlResult close =
      Api("CloseUpload", "{\"filesys_handle\":\"" + sH + "\",\"commit\":true}");
  EXPECT_EQ(std::string::npos, close.sBody.find("\"error\"")) << close.sBody;
  // A plain comparison is used because EXPECT_EQ would print both 600 KiB values on a mismatch.
  EXPECT_TRUE(ReadFile(m_dir.File("alice/docs/big.bin")) == sData);
  // A call past the bound of the largest block is refused before it is read.
  const CCurlResult huge =
      Curl({"-H", "Cookie: user_id=alice", "-H", "Content-Length: 40000000", "--data-binary", "x",
            Url("/web-ui/user-alice/comp-server1/session-good-1/explorer/api")});
  // The header announces 40000000 bytes while one is sent, so the 413 has to be decided from the
  // length alone; a server that waited for the body would not answer.
  EXPECT_EQ(413, huge.nStatus) << huge.sHead;
}

}  // namespace
}  // namespace zemo::test
