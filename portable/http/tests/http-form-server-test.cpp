// End-to-end tests of the form and request helpers behind our HTTP server:
// curl's multipart posts ("-F") read by both multipart readers, a query
// with a bare flag read by `ParseFormData`, and entity tags answered with
// 304 when curl sends them back in "If-None-Match". The server runs
// in-process on a kernel-chosen loopback port under its own server tree.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-query.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tav-http-form.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tests/server-test-log.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;
using zemo::test::CTempDir;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Hashing a part to hex lets binary content be compared as a short line of plain text in the
// reply.
std::string Md5(const CStr& s) { return S(QzMd5HashAsHexStr(s)); }

// The folder the "/file/" route serves.
std::string g_sFolder;

// Answers four kinds of path: "/form" and "/multipart" list the parts one of the two readers
// found, "/query" echoes parsed fields, and "/file/name" replies with an entity tag. Other paths
// get 404. The replies are plain text, so a test can compare status and body as one string.
class CFormConn : public TavHttpConnectServer {
 public:
  explicit CFormConn(const CStr& sName) : TavHttpConnectServer(sName) {}

  // Returns false only when the body can't be read or the response can't be sent. Bad input from
  // the client is still answered, so it ends as a 400 or 404 and not as a failed request.
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    std::string sPath = S(txn.m_sUriA), sQuery;
    // The path ends at the first "?". For "/query?debug&id=5" that is index 6, which leaves
    // "/query" as the path and "debug&id=5" as the query. Without a "?" the query stays empty.
    if (size_t i = sPath.find('?'); i != std::string::npos) {
      sQuery = sPath.substr(i + 1);
      sPath.resize(i);
    }
    txn.m_outHeaders.SetOutHeader("Content-Type", "text/plain");
    if (sPath == "/form" || sPath == "/multipart") {
      // Both readers parse m_sRecvBodyStrA, so the whole body has to be in memory before either is
      // called.
      if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
      std::string sOut;
      // Parse errors get their own variables. The caller's err and sErr are left for socket
      // failures, while a parse failure turns into a 400 that carries the text.
      TavTermErr errParse;
      CStr sParseErr;
      bool bOk;
      if (sPath == "/form") {
        TAV::CTavArray<FormDataPart> parts;
        bOk = ParseMultipartFormData(txn.m_sRecvBodyStrA, txn.GetInHeader("content-type"), parts,
                                     errParse, sParseErr);
        // Each part becomes one line of name, file name, content type and digest, in the order the
        // reader returned them. A plain field such as "title" has neither file name nor type,
        // which gives "title|||" before its digest.
        for (size_t i = 0; i < parts.GetCount(); i++) {
          sOut += S(parts[i].m_sName) + "|" + S(parts[i].m_sFileName) + "|" +
                  S(parts[i].m_sContentType) + "|" + Md5(parts[i].m_sValue) + "\n";
        }
      } else {
        TAV::CTavArray<TavHttpMultipartBodyPart> parts;
        CStr sMedia;
        bOk = TavHttpParseMultipartBody(txn.m_inHeaders, txn.m_sRecvBodyStrA, sMedia, parts,
                                        errParse, sParseErr);
        sOut = S(sMedia) + "\n";
        for (size_t i = 0; i < parts.GetCount(); i++) {
          // This reader keeps the headers of each part, so the raw Content-Disposition is shown
          // instead of a separate name and file name.
          sOut += S(parts[i].m_headers.GetInHeader("content-disposition")) + "|" +
                  Md5(parts[i].m_sContent) + "\n";
        }
      }
      if (!bOk) return Reply(txn, sock, 400, "error: " + S(sParseErr), err, sErr);
      return Reply(txn, sock, 200, sOut, err, sErr);
    }
    if (sPath == "/query") {
      TavFormDataMap fields;
      TavTermErr errParse;
      CStr sParseErr, sValue;
      ParseFormData(sQuery.c_str(), fields, errParse, sParseErr);
      std::string sOut;
      // The names are looked up in a fixed order, so the reply doesn't depend on how the map
      // orders its fields. A field that is absent adds nothing, while one present with an empty
      // value shows as "debug=;", and the test relies on that difference.
      for (const char* pszName : {"debug", "id"}) {
        if (fields.Lookup(CStr(pszName), sValue)) sOut += std::string(pszName) + "=" + S(sValue) + ";";
      }
      return Reply(txn, sock, 200, sOut, err, sErr);
    }
    // rfind with position 0 tests for a prefix, and 6 is the length of "/file/".
    if (sPath.rfind("/file/", 0) == 0) return ServeFile(txn, sock, sPath.substr(6), err, sErr);
    return Reply(txn, sock, 404, "no such page\n", err, sErr);
  }

 private:
  static bool Reply(TavHttpServerTxn& txn, vSocket& sock, int nStatus, const std::string& sBody,
                    TavTermErr& err, CStr& sErr) {
    txn.m_sSendBodyStrA = CStr(sBody.data(), static_cast<int>(sBody.size()));
    return txn.SendResponseA(nStatus, nStatus == 200 ? "OK" : "Not OK", sock, err, sErr);
  }
  // Replies with a line naming the file, not with its bytes, because the tests care only about the
  // tag and the status. A change of the file is therefore visible to the client through the ETag
  // alone.
  static bool ServeFile(TavHttpServerTxn& txn, vSocket& sock, const std::string& sName,
                        TavTermErr& err, CStr& sErr) {
    CFileInfo info;
    const std::string sFile = g_sFolder + "/" + sName;
    // A name with a slash is refused before the file system is asked, and both cases give the same
    // 404.
    if (sName.find('/') != std::string::npos || !TavGetFileInfo(sFile.c_str(), info, err, sErr)) {
      return Reply(txn, sock, 404, "no such file\n", err, sErr);
    }
    // The tag is kept without quotes for the list check below, and the quotes are added only for
    // the header.
    const CStr sTag = TavHttpMakeETag(info);
    txn.m_outHeaders.SetOutHeader("ETag", "\"" + sTag + "\"");
    // The ETag header is already set at this point, so the 304 carries it as well as the 200.
    if (TavHttpIsInETagList(sTag, txn.GetInHeader("if-none-match"))) {
      txn.m_sSendBodyStrA.Empty();
      return txn.SendResponseA(304, "Not Modified", sock, err, sErr);
    }
    return Reply(txn, sock, 200, "content of " + sName, err, sErr);
  }
};

class CFormServer : public TavHttpAcceptServer {
 public:
  // The name "Forms" is also the key with which SetUp asks the tree for the assigned port, so the
  // two must stay equal.
  CFormServer() : TavHttpAcceptServer("Forms") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  // Each accepted connection gets its own CFormConn, which takes over the name of the accepting
  // server.
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CFormConn(GetName()), accepted, err, sErr);
  }
};

class HttpFormServerTest : public ::testing::Test {
 protected:
  // The order matters: the folder is set before a request can arrive, the server is added before
  // BindAll, the port is known only once it is bound, and StartAll comes last. A skip leaves here
  // early, yet TearDown still runs and then stops a tree to which nothing was added.
  void SetUp() override {
    if (!zemo::test::HaveProgram("/usr/bin/curl")) GTEST_SKIP() << "curl is not installed";
    CServerLogSink::Get().Clear();
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
    g_sFolder = m_dir.Path();
    m_root.AddServer(new CFormServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << sErr.GetRawString();
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("Forms", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();
  }
  void TearDown() override { m_root.StopWaitAll("test end", 0); }

  // Runs curl with `args` and "-w <code>" and returns "<code>\n<body>".
  std::string Curl(std::vector<std::string> args) {
    // These options go in front of the caller's arguments. The body goes to body.out, so the
    // standard output that RunToEnd stores in code.out holds just the status code.
    args.insert(args.begin(), {"curl", "-sS", "--max-time", "60", "-o", m_dir.File("body.out"),
                               "-w", "%{http_code}"});
    // A response without a body leaves no output file behind.
    unlink(m_dir.File("body.out").c_str());
    // body.out was removed just before, so a 304 can't show the body of an earlier call. The tests
    // expect "304\n" there, with nothing after the line break.
    EXPECT_TRUE(zemo::test::RunToEnd(args, m_dir.File("code.out")));
    return m_dir.Read("code.out") + "\n" + m_dir.Read("body.out");
  }
  std::string Url(const std::string& sPath) const {
    return "http://127.0.0.1:" + std::to_string(m_nPort) + sPath;
  }

  TavServerTreeRoot m_root;
  CTempDir m_dir;
  int m_nPort = 0;
};

// A binary file that holds CRLF, "--" and NUL bytes, as file uploads do.
std::string BinaryContent() {
  std::string s;
  // The product i * 7 runs through every byte value, and i / 251 shifts the pattern so that it
  // doesn't repeat every 256 bytes. The first byte is already NUL. With the ten bytes of the tail
  // the content is 70010 bytes long.
  for (int i = 0; i < 70000; i++) s += static_cast<char>((i * 7 + i / 251) & 0xFF);
  s += "\r\n--\r\n\r\n--";
  return s;
}

// Sends the same four fields three times: to the form reader, to the general reader as
// "multipart/mixed", and with that type to the form reader, which must refuse it.
TEST_F(HttpFormServerTest, CurlMultipartPostsReadByBothReaders) {
  m_dir.Write("bin.dat", BinaryContent());
  m_dir.Write("note.txt", "line one\r\nline two\n");
  // The fields cover a plain value, a file with an explicit type, a binary file whose type curl
  // chooses, and an empty value. "Text/Plain" is sent in mixed case and expected back as
  // "text/plain".
  const std::vector<std::string> fields = {
      "-F", "title=Hello world",
      "-F", "f=@" + m_dir.File("note.txt") + ";type=Text/Plain",
      "-F", "bin=@" + m_dir.File("bin.dat"),
      "-F", "empty="};
  // The length is passed explicitly because the content starts with a NUL byte. BinaryContent
  // gives the same bytes on each call, so this matches the file written above.
  const CStr sBin = CStr(BinaryContent().data(), static_cast<int>(BinaryContent().size()));
  std::vector<std::string> args = fields;
  args.push_back(Url("/form"));
  EXPECT_EQ(Curl(args), "200\n"
                        "title|||" + Md5("Hello world") + "\n"
                        "f|note.txt|text/plain|" + Md5("line one\r\nline two\n") + "\n"
                        "bin|bin.dat|application/octet-stream|" + Md5(sBin) + "\n"
                        "empty|||" + Md5("") + "\n");

  args = fields;
  // curl adds its boundary to a multipart type given by hand, so the body can still be split. The
  // media type in the reply is expected without that parameter.
  args.insert(args.end(), {"-H", "Content-Type: multipart/mixed", Url("/multipart")});
  // For another multipart type curl calls the parts attachments.
  EXPECT_EQ(Curl(args), "200\nmultipart/mixed\n"
                        "attachment; name=\"title\"|" + Md5("Hello world") + "\n"
                        "attachment; name=\"f\"; filename=\"note.txt\"|" +
                            Md5("line one\r\nline two\n") + "\n"
                        "attachment; name=\"bin\"; filename=\"bin.dat\"|" + Md5(sBin) + "\n"
                        "attachment; name=\"empty\"|" + Md5("") + "\n");
  // The form reader takes only "multipart/form-data".
  args.back() = Url("/form");
  const std::string sRefused = Curl(args);
  // The first 31 characters are the status line and the fixed part of the message: 4 for "400\n",
  // 7 for "error: " and 20 for "Wrong Content-Type: ". What follows isn't compared.
  EXPECT_EQ(sRefused.substr(0, 31), "400\nerror: Wrong Content-Type: ") << sRefused;
}

TEST_F(HttpFormServerTest, QueryWithABareFlagKeepsTheNextField) {
  // curl is started without a shell here, so the "&" needs no quoting.
  EXPECT_EQ(Curl({Url("/query?debug&id=5")}), "200\ndebug=;id=5;");
}

TEST_F(HttpFormServerTest, CurlIfNoneMatchGetsNotModified) {
  m_dir.Write("page.html", "<p>hi</p>");
  CFileInfo info;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavGetFileInfo(m_dir.File("page.html").c_str(), info, err, sErr));
  // The test computes the tag from the file itself, so the comparisons below check the server's
  // header against an independent call.
  const std::string sTag = S(TavHttpMakeETag(info));
  const std::string sUrl = Url("/file/page.html");
  EXPECT_EQ(Curl({sUrl}), "200\ncontent of page.html");
  // curl's own conditional request: it reads the tag from the first
  // response's headers and sends it back.
  const std::string sEtagFile = m_dir.File("etag.txt");
  EXPECT_EQ(Curl({"--etag-save", sEtagFile, sUrl}), "200\ncontent of page.html");
  EXPECT_EQ(m_dir.Read("etag.txt"), "\"" + sTag + "\"\n");
  EXPECT_EQ(Curl({"--etag-compare", sEtagFile, sUrl}), "304\n");
  // Each row sends a handwritten If-None-Match. The last one shows that an empty first element
  // ends the list: the matching tag after it isn't considered, and the full answer is sent.
  struct Case {
    const char* label;
    std::string header;
    const char* result;
  } cases[] = {
      {"weak tag among others", "If-None-Match: \"X\", W/\"" + sTag + "\"", "304\n"},
      {"star", "If-None-Match: *", "304\n"},
      {"other tag", "If-None-Match: \"0000\"", "200\ncontent of page.html"},
      {"empty first element", "If-None-Match: ,\"" + sTag + "\"", "200\ncontent of page.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(Curl({"-H", c.header, sUrl}), c.result) << c.label;
  // A change of the file changes its tag.
  m_dir.Write("page.html", "<p>hi there</p>");
  // The saved tag is now out of date. The page grew from 9 to 15 bytes and the size is part of the
  // tag, so this holds even if both writes fall within the same second.
  EXPECT_EQ(Curl({"--etag-compare", sEtagFile, sUrl}), "200\ncontent of page.html");
}

}  // namespace
