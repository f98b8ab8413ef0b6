// data-verbs-wire-test.cpp: the data verbs of the file server against
// what a client may send, over TLS on loopback with our QZTP client. An
// open of a FIFO, a socket or a device answers at once with an error (no
// server thread waits for a peer); a sparse file's copy takes the space
// of its data; a copy whose data the quota cannot hold is refused before
// it writes; and a table of bad requests (unknown, closed and read-only
// descriptors, wild positions and lengths, paths that map nowhere) is
// answered with errors while no assertion fires in the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "backends/local/server-quota.h"
#include "backends/local/unix-file-sys.h"
#include "fileserver/tests/main-server-test-util.h"
#include "testsupport/assert-capture.h"

namespace zemo::test {
namespace {

using Headers = std::map<std::string, std::string>;

// The data verbs over the wire; alice's folder has a quota, bob's none.
class DataVerbsWire : public FileServerQuotaE2E {
 protected:
  DataVerbsWire() : FileServerQuotaE2E("data-verbs-") {}
  static Headers Dix(int nDix, Headers more = {}) {
    more["dix"] = std::to_string(nDix);
    return more;
  }
};

// A file of `nLength` bytes holding `sHead` at 0 and "z" at its last byte,
// with nothing between: a hole, on file systems that have them.
void MakeSparse(const std::string& sPath, const std::string& sHead, off_t nLength) {
  const int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, sHead.data(), sHead.size(), 0), static_cast<ssize_t>(sHead.size()));
  ASSERT_EQ(pwrite(fd, "z", 1, nLength - 1), 1);
  close(fd);
}

int64_t Allocated(const std::string& sPath) {
  struct stat st;
  return stat(sPath.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

bool SameContent(const std::string& sA, const std::string& sB) {
  std::ifstream a(sA, std::ios::binary), b(sB, std::ios::binary);
  std::string bufA(1 << 20, '\0'), bufB(1 << 20, '\0');
  for (;;) {
    a.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
    b.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
    if (a.gcount() != b.gcount()) return false;
    if (bufA.compare(0, a.gcount(), bufB, 0, b.gcount()) != 0) return false;
    if (a.gcount() == 0) return true;
  }
}

// A FIFO's open waited for a writer (or reader) with a server thread; now
// every item that is neither a file nor a folder is refused at once, for
// reading and for writing, as the target of a copy and of a length, while
// files and folders still open.
TEST_F(DataVerbsWire, OpeningWhatIsNeitherFileNorFolderAnswersAtOnce) {
  ASSERT_EQ(mkfifo(m_dir.File("bob/fifo").c_str(), 0666), 0);
  const int fdSock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fdSock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sSock = m_dir.File("bob/sock");
  const bool bSock = sSock.size() < sizeof(addr.sun_path);
  if (bSock) {
    memcpy(addr.sun_path, sSock.c_str(), sSock.size() + 1);
    ASSERT_EQ(bind(fdSock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  // A device node needs the right to make one: root's, outside containers
  // that take it away.
  const bool bDevice = mknod(m_dir.File("bob/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  WriteFile(m_dir.File("bob/file"), "data");
  CQztpClient c;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(c, "bob"));
  struct Case {
    const char* pszName;
    bool bPresent;
  } cases[] = {{"fifo", true}, {"sock", bSock}, {"null", bDevice}};
  for (const Case& k : cases) {
    if (!k.bPresent) continue;
    for (const char* pszMode : {"8", "9", "10", "66"}) {
      SCOPED_TRACE(std::string(k.pszName) + " mode " + pszMode);
      CQztpResult r =
          c.Call("OpenFile", std::string("/bob/") + k.pszName, Dix(3, {{"rws-mode", pszMode}}));
      EXPECT_FALSE(r.bOk);
      EXPECT_GE(r.nStatus, 400);
      EXPECT_NE(r.sErr.find("cannot open file /bob/"), std::string::npos) << r.sErr;
      c.Call("CloseFile", "/bob/file", Dix(3));
    }
    // The other verbs that open an item to write it.
    const std::string sPath = std::string("/bob/") + k.pszName;
    SCOPED_TRACE(k.pszName);
    EXPECT_FALSE(c.Call("CopyFileFs", "/bob/file", {{"dest", sPath}}).bOk);
    EXPECT_FALSE(c.Call("SetFileLengthByName", sPath, {{"length", "0"}}).bOk);
  }
  CQztpResult r = c.Call("OpenFile", "/bob/file", Dix(4, {{"rws-mode", "8"}}));
  ASSERT_TRUE(r.bOk) << r.sErr;
  r = c.Call("ReadBuf", "/bob/file", Dix(4, {{"length", "100"}}));
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(r.sBody, "data");
  EXPECT_TRUE(c.Call("OpenFile", "/bob", Dix(5, {{"rws-mode", "8"}})).bOk);
  EXPECT_TRUE(c.Call("CloseFile", "/bob", Dix(5)).bOk);
  EXPECT_TRUE(c.Call("CloseFile", "/bob/file", Dix(4)).bOk);
  close(fdSock);
}

// A 1-byte write at 64 MiB, copied: the copy holds the same bytes and
// takes the space of the data only.
TEST_F(DataVerbsWire, ASparseFilesCopyKeepsItsHoles) {
  const off_t nLength = off_t{64} << 20;
  ASSERT_NO_FATAL_FAILURE(MakeSparse(m_dir.File("bob/sparse"), "head", nLength));
  if (Allocated(m_dir.File("bob/sparse")) >= (1 << 20))
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  CQztpClient c;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(c, "bob"));
  CQztpResult r = c.Call("CopyFileFs", "/bob/sparse", {{"dest", "/bob/copy"}});
  ASSERT_TRUE(r.bOk) << r.sErr;
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("bob/copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, nLength);
  EXPECT_LT(Allocated(m_dir.File("bob/copy")), 1 << 20);
  EXPECT_TRUE(SameContent(m_dir.File("bob/sparse"), m_dir.File("bob/copy")));
}

// The copy of a link writes the file the link leads to: that size is what
// the quota must hold, not the link's own few bytes.
TEST_F(DataVerbsWire, ACopyTheQuotaCannotHoldIsRefusedBeforeItWrites) {
  ASSERT_NO_FATAL_FAILURE(MakeSparse(m_dir.File("alice/big"), "head", off_t{8} << 20));
  ASSERT_EQ(symlink("big", m_dir.File("alice/link").c_str()), 0);
  CQztpClient c;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(c, "alice"));
  ASSERT_TRUE(c.Call("GetInfo", "/alice").bOk);
  LeaveFree(64 * 1024);
  const int64_t nBefore = Used();
  for (const char* pszFrom : {"/alice/big", "/alice/link"}) {
    SCOPED_TRACE(pszFrom);
    CQztpResult r = c.Call("CopyFileFs", pszFrom, {{"dest", "/alice/copy"}});
    EXPECT_FALSE(r.bOk);
    EXPECT_NE(r.sErr.find("Not enough free space (CopyFileFs)"), std::string::npos) << r.sErr;
    EXPECT_FALSE(Exists(m_dir.File("alice/copy")));
    EXPECT_EQ(Used(), nBefore);
  }
  // Within the quota the link's copy is charged what it wrote.
  LeaveFree(16 << 20);
  const int64_t nRoom = Used();
  ASSERT_TRUE(c.Call("CopyFileFs", "/alice/link", {{"dest", "/alice/copy"}}).bOk);
  EXPECT_EQ(Used() - nRoom, QzQuotaCharge(int64_t{8} << 20));
}

// What a client sends is answered, never a failed assertion: every row
// fails with an error reply, and the server reports no assertion.
TEST_F(DataVerbsWire, BadRequestsAreAnsweredWithErrorsNotAssertions) {
  WriteFile(m_dir.File("alice/r"), "read only");
  WriteFile(m_dir.File("alice/w"), "written");
  CQztpClient c;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(c, "alice"));
  ASSERT_TRUE(c.Call("OpenFile", "/alice/r", Dix(5, {{"rws-mode", "8"}})).bOk);
  ASSERT_TRUE(c.Call("OpenFile", "/alice/w", Dix(6, {{"rws-mode", "10"}})).bOk);
  ASSERT_TRUE(c.Call("CloseFile", "/alice/w", Dix(6)).bOk);
  ASSERT_TRUE(c.Call("OpenFile", "/alice/w", Dix(7, {{"rws-mode", "10"}})).bOk);
  const std::string sHuge = "18446744073709551615";
  struct Row {
    const char* pszLabel;
    const char* pszVerb;
    const char* pszPath;
    Headers headers;
    std::string sBody;
  } rows[] = {
      {"position of a descriptor never opened", "SetFilePosn", "/alice/w",
       Dix(77, {{"position", "0"}}), ""},
      {"length of a descriptor never opened", "SetFileLength", "/alice/w",
       Dix(77, {{"length", "10"}}), ""},
      {"write to a descriptor never opened", "WriteBuf", "/alice/w", Dix(77), "x"},
      {"positioned write to a descriptor never opened", "WriteBufPosn", "/alice/w",
       Dix(77, {{"position", "0"}}), "x"},
      {"read of a descriptor never opened", "ReadBuf", "/alice/w", Dix(77, {{"length", "10"}}), ""},
      {"positioned read of a descriptor never opened", "ReadBufPosn", "/alice/w",
       Dix(77, {{"position", "0"}, {"length", "10"}}), ""},
      {"position asked of a descriptor never opened", "GetFilePosn", "/alice/w", Dix(77), ""},
      {"info of a descriptor never opened", "GetInfoByHandle", "/alice/w", Dix(77), ""},
      {"block download with nothing open", "DownloadFileBlock", "/alice/w", {}, "0 10 00\n"},
      {"block comparison with nothing open",
       "UploadFileBlock-CompareCRC",
       "/alice/w",
       {},
       "0 10 00\n"},
      {"blocks sent with nothing open", "UploadFileBlock-SendBlocks", "/alice/w", {}, "!0 1 00\nx"},
      {"write to a file opened for reading", "WriteBuf", "/alice/r", Dix(5), "x"},
      {"positioned write to a file opened for reading", "WriteBufPosn", "/alice/r",
       Dix(5, {{"position", "0"}}), "x"},
      {"position after the close", "SetFilePosn", "/alice/w", Dix(6, {{"position", "3"}}), ""},
      {"write after the close", "WriteBuf", "/alice/w", Dix(6), "x"},
      {"length after the close", "SetFileLength", "/alice/w", Dix(6, {{"length", "1"}}), ""},
      {"read after the close", "ReadBuf", "/alice/w", Dix(6, {{"length", "10"}}), ""},
      {"the largest position", "SetFilePosn", "/alice/w", Dix(7, {{"position", sHuge}}), ""},
      {"the largest length", "SetFileLength", "/alice/w", Dix(7, {{"length", sHuge}}), ""},
      {"a write at the largest position", "WriteBufPosn", "/alice/w", Dix(7, {{"position", sHuge}}),
       "x"},
      {"a read at the largest position", "ReadBufPosn", "/alice/r",
       Dix(5, {{"position", sHuge}, {"length", "10"}}), ""},
      {"a folder under an unknown name", "MakeFolder", "/nosuch/x", {}, ""},
      {"a folder at the top", "MakeFolder", "/", {}, ""},
      {"a copy from an unknown name", "CopyFileFs", "/nosuch/x", {{"dest", "/alice/c"}}, ""},
      {"a copy to an unknown name", "CopyFileFs", "/alice/r", {{"dest", "/nosuch/c"}}, ""},
  };
  CAssertCapture capture;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    capture.Clear();
    CQztpResult r = c.Call(row.pszVerb, row.pszPath, row.headers, row.sBody);
    EXPECT_FALSE(r.bOk) << r.nStatus;
    EXPECT_GE(r.nStatus, 400);
    EXPECT_FALSE(r.sErr.empty());
    for (const std::string& sExpr : capture.Exprs()) ADD_FAILURE() << "assertion: " << sExpr;
  }
  EXPECT_EQ(ReadFile(m_dir.File("alice/r")), "read only");
  EXPECT_EQ(ReadFile(m_dir.File("alice/w")), "written");
}

}  // namespace
}  // namespace zemo::test
