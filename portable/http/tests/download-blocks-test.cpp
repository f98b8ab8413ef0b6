// download-blocks-test.cpp: ranged downloads from nginx (ranges, entity
// tags, a stop between blocks and the resumed run) and from Python's
// http.server, which ignores "Range" and must fail without corrupting.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-http-download-blocks.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
// Passing the length keeps zero bytes inside the text, which a conversion from the bare pointer
// would cut off.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Asks to stop once a file in `sFolder` holds `nStopAt` bytes or more (0:
// never), so a run stops between two blocks.
class CStopAfter : public ICopyCallbacks {
 public:
  // The default limit of 0 turns the stop off, and the folder is then never opened.
  explicit CStopAfter(int nStopAt, std::string sFolder = "")
      : m_nStopAt(nStopAt), m_sFolder(std::move(sFolder)) {}
  // The callback fills in the error itself, and the download is expected to hand that same error
  // back to its caller.
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    if (m_nStopAt == 0 || !HasFileOf(m_nStopAt)) return false;
    err = TavTErr_UserStop;
    sErr = "stopped";
    return true;
  }
  void cbLog(eLogLevel, const CStr& s, void*) override { m_sLog += S(s) + "\n"; }
  // Looks at every regular file in the folder because the name of the temporary file is not known
  // beforehand. A folder that cannot be opened counts as holding no such file.
  bool HasFileOf(int nBytes) const {
    DIR* pDir = opendir(m_sFolder.c_str());
    if (pDir == nullptr) return false;
    bool bFound = false;
    while (dirent* p = readdir(pDir)) {
      struct stat st {};
      if (stat((m_sFolder + "/" + p->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size >= nBytes)
        bFound = true;
    }
    closedir(pDir);
    return bFound;
  }
  int m_nStopAt;
  std::string m_sFolder;
  // Keeps the log lines of the run; the resume test reads the path of the temporary file out of
  // them.
  std::string m_sLog;
};

// Ten bytes give "ahovcjqxel". Since 7 and 26 share no factor, the letters repeat only after 26
// bytes, so a block that is missing, doubled or misplaced changes the content.
std::string Data(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>('a' + (i * 7) % 26);
  return s;
}

class DownloadBlocks : public ::testing::Test {
 protected:
  // The "local" folder does not exist by itself; a test must create it before downloading to this
  // path.
  std::string Local() const { return m_dir.File("local/file.bin"); }
  zemo::test::CTempDir m_dir;
};

TEST_F(DownloadBlocks, NginxRangesStopAndResume) {
  if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  mkdir(m_dir.File("www").c_str(), 0755);
  // The download gets its own folder because the stop callback counts any file in it, and the
  // 10-byte source under www would trigger the stop at once.
  mkdir(m_dir.File("local").c_str(), 0755);
  const std::string sData = Data(10);
  m_dir.Write("www/file.bin", sData);
  zemo::test::CNginxPeer nginx(m_dir.Path());
  zemo::test::CNginxConfig config;
  config.sServer = "root " + m_dir.Path() + "/www;";
  // The word after the path names the log format, which the sHttp setting below defines.
  config.sAccessLog = m_dir.File("access.log") + " ranges";
  config.sHttp = "log_format ranges '$request_method $http_range $status';";
  ASSERT_TRUE(nginx.Start(config)) << m_dir.Read("error.log");
  const CStr sUrl = C(nginx.Url("/file.bin"));

  // Stops before the second block, after 0-3 was written.
  CStopAfter stop(4, m_dir.File("local"));
  TavHttpConnection conn;
  int64_t nSize = 0;
  TavTermErr err;
  CStr sErr;
  // With blocks of 4 the 10 bytes split into 0-3, 4-7 and 8-9. The callback sees a file of 4 bytes
  // after the first block and ends the run.
  EXPECT_FALSE(TavDownloadFileInBlocks(sUrl, C(Local()), 4, conn, nSize, &stop, err, sErr));
  EXPECT_EQ(err.m_eErr, TavTErr_UserStop);
  // The size comes from the HEAD request, so it is known even though the download was stopped.
  EXPECT_EQ(nSize, 10);
  struct stat st {};
  // The final name must not exist yet: an unfinished download lives only under its temporary name.
  EXPECT_NE(stat(Local().c_str(), &st), 0);
  const size_t i = stop.m_sLog.find("sLocalFileTempPath=");
  ASSERT_NE(i, std::string::npos);
  // The label "sLocalFileTempPath=" is 19 characters long. The path runs from there to the next
  // blank, so the temporary folder's path must contain none.
  const std::string sTemp = stop.m_sLog.substr(i + 19, stop.m_sLog.find(' ', i) - i - 19);
  // Entity tags arrive in double quotes, and those must not end up in the file name.
  EXPECT_EQ(sTemp.find('"'), std::string::npos) << sTemp;
  EXPECT_NE(sTemp.find("file-"), std::string::npos) << sTemp;
  ASSERT_EQ(stat(sTemp.c_str(), &st), 0) << sTemp;
  EXPECT_EQ(st.st_size, 4);

  CStopAfter never(0);
  // The second run finds the 4 bytes already stored and continues behind them. On success the file
  // appears under its final name and the temporary one is gone.
  ASSERT_TRUE(TavDownloadFileInBlocks(sUrl, C(Local()), 4, conn, nSize, &never, err, sErr))
      << S(sErr);
  EXPECT_EQ(m_dir.Read("local/file.bin"), sData);
  EXPECT_NE(stat(sTemp.c_str(), &st), 0);
  // The server is stopped before its log is read, so that the entries of the last requests are in
  // it.
  nginx.Stop();
  // The second run sends its own HEAD but asks for bytes 4-7 next, not 0-3, which proves the
  // resume.
  EXPECT_EQ(m_dir.Read("access.log"),
            "HEAD - 200\nGET bytes=0-3 206\nHEAD - 200\nGET bytes=4-7 206\nGET bytes=8-9 206\n");
}

TEST_F(DownloadBlocks, ServerThatIgnoresRangeFailsWithoutCorrupting) {
  if (!zemo::test::HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  mkdir(m_dir.File("www").c_str(), 0755);
  mkdir(m_dir.File("local").c_str(), 0755);
  m_dir.Write("www/file.bin", Data(10));
  const int nPort = zemo::test::FreeLoopbackPort();
  zemo::test::CPeerProcess py;
  int nPortOut = nPort;
  ASSERT_TRUE(py.Start({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1",
                        "--directory", m_dir.File("www"), std::to_string(nPort)},
                       nPortOut));
  TavHttpConnection conn;
  int64_t nSize = 0;
  TavTermErr err;
  CStr sErr;
  CStopAfter never(0);
  // This server answers a range with status 200 and the whole file. Writing those 10 bytes as the
  // first block would corrupt the result, so the status has to be checked before anything is
  // stored.
  EXPECT_FALSE(TavDownloadFileInBlocks(
      C("http://127.0.0.1:" + std::to_string(nPort) + "/file.bin"), C(Local()), 4, conn, nSize,
      &never, err, sErr));
  EXPECT_EQ(static_cast<int>(err.m_eErr), 9);
  EXPECT_EQ(S(sErr), "unexpected answer to range bytes=0-3: status 200, 10 bytes");
  struct stat st {};
  EXPECT_NE(stat(Local().c_str(), &st), 0);
  // No entity tag: the "-temp" file, which holds nothing of the answer.
  ASSERT_EQ(stat(m_dir.File("local/file-temp.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// A server that answers every range, the empty one too, with an empty 206:
// a block size of 0 must fail at once instead of asking it for ever.
TEST_F(DownloadBlocks, BlockSizeZeroFailsBeforeAnyRequest) {
  if (!zemo::test::HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  mkdir(m_dir.File("local").c_str(), 0755);
  // The script appends a line to the file named by its second argument for each GET, while a HEAD
  // leaves no trace there.
  m_dir.Write("serve.py",
              "import http.server, sys\n"
              "class H(http.server.BaseHTTPRequestHandler):\n"
              "    def do_HEAD(self):\n"
              "        self.send_response(200)\n"
              "        self.send_header('Content-Length', '10')\n"
              "        self.end_headers()\n"
              "    def do_GET(self):\n"
              "        open(sys.argv[2], 'a').write('GET\\n')\n"
              "        self.send_response(206)\n"
              "        self.send_header('Content-Length', '0')\n"
              "        self.end_headers()\n"
              "http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()\n");
  const int nPort = zemo::test::FreeLoopbackPort();
  zemo::test::CPeerProcess py;
  int nPortOut = nPort;
  ASSERT_TRUE(py.Start({"/usr/bin/python3", m_dir.File("serve.py"), std::to_string(nPort),
                        m_dir.File("gets.txt")},
                       nPortOut));
  TavHttpConnection conn;
  int64_t nSize = 0;
  TavTermErr err;
  CStr sErr;
  // No callbacks are passed here, so the call must also work with a null pointer.
  EXPECT_FALSE(TavDownloadFileInBlocks(
      C("http://127.0.0.1:" + std::to_string(nPort) + "/file.bin"), C(Local()), 0, conn, nSize,
      nullptr, err, sErr));
  EXPECT_EQ(err.m_eErr, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "block size 0: nothing would be downloaded");
  struct stat st {};
  // The file is created by the first GET, so its absence shows that no range was requested.
  EXPECT_NE(stat(m_dir.File("gets.txt").c_str(), &st), 0) << "a range was asked";
}

}  // namespace
