// encrypted-remote-test.cpp: the overlay over a remote computer: the
// transfer-protocol file system against the real file server on loopback
// (TLS), in the buffered and in the split-phase mode, with what the
// server's disk then holds.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "backends/encrypted/encrypted-file-sys.h"
#include "fileserver/tests/main-server-test-util.h"
#include "testsupport/env-scope.h"

namespace zemo::test {
namespace {

// The names in a local folder, sorted, without "." and "..".
std::vector<std::string> NamesIn(const std::string& sDir) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, which the callers catch by asserting the
  // number of names.
  if (DIR* pDir = opendir(sDir.c_str())) {
    while (dirent* pEnt = readdir(pDir)) {
      const std::string s = pEnt->d_name;
      if (s != "." && s != "..") names.push_back(s);
    }
    closedir(pDir);
  }
  // readdir promises no order, so the names are sorted to make results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Builds repeatable test data that shows up lost or misplaced chunks. The term i * 29 alone would
// repeat every 256 bytes; i / 509 shifts it by one every 509 bytes, so byte 0 is 0 while byte 512
// is 1.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 29 + i / 509) & 0xFF);
  return s;
}

// Adds an encrypting client to the running file server. The helpers report through the shared
// m_err and m_sErr, so the text has to be read before the next call overwrites it.
class EncryptedRemote : public FileServerE2E {
 protected:
  // The overlay on alice's home folder of the server.
  std::unique_ptr<EncryptedFileSys> Make() {
    std::unique_ptr<EncryptedFileSys> pFs(new EncryptedFileSys());
    pFs->SetPropInt(QzFileSys::eFsProps(139), 1);
    pFs->SetPropInt(QzFileSys::eFsProps(140), 1);
    // The password and both switches are set before ConnectFS, because the overlay refuses to
    // connect with an empty password.
    pFs->SetPropStrA(QzFileSys::eFsProps(141), "vault pw");
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/");
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    EXPECT_TRUE(pFs->ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
    // The URL leads to the server's root, where the overlay may not start, so the vault is moved
    // down to the user's home folder.
    EXPECT_TRUE(pFs->SetRootDir("/alice", m_err, m_sErr)) << S(m_sErr);
    return pFs;
  }

  bool PutSplit(EncryptedFileSys& fs, const char* pszPath, const std::string& sData,
                uint32_t nChunk) {
    // The flag has to be set before the open, and it stays set afterwards: a test that goes back
    // to buffered transfers must clear it itself.
    fs.m_bOpenForConveyor = true;
    CFileInfo info;
    info.SetFile();
    info.size = static_cast<int64_t>(sData.size());
    if (!fs.OpenUpload(pszPath, info, m_err, m_sErr)) return false;
    // Each request is answered before the next one is sent, so at most one upload buffer is under
    // way. For 700000 bytes in chunks of 65536 that makes ten full chunks and a last one of 44640.
    // Empty data skips the loop, and open and close alone create the file.
    for (size_t n = 0; n < sData.size(); n += nChunk) {
      const uint32_t nCount = static_cast<uint32_t>(std::min<size_t>(nChunk, sData.size() - n));
      if (!fs.UploadBufReq(reinterpret_cast<const uint8_t*>(sData.data()) + n, nCount, m_err,
                           m_sErr) ||
          !fs.UploadBufResp(m_err, m_sErr))
        return false;
    }
    return fs.CloseUpload(true, m_err, m_sErr);
  }

  // A pipelined download: `nDepth` buffers asked ahead, one more asked
  // after every answer, as the file copy does.
  bool GetSplit(EncryptedFileSys& fs, const char* pszPath, std::string& sData, int nDepth) {
    fs.m_bOpenForConveyor = true;
    sData.clear();
    CFileInfo info;
    if (!fs.OpenDownload(pszPath, info, m_err, m_sErr)) return false;
    const uint32_t nChunk = static_cast<uint32_t>(fs.GetInt(QzFileSys::eFsProps(106)));
    for (int i = 0; i < nDepth; ++i) {
      if (!fs.DownloadBufReq(nChunk, m_err, m_sErr)) return false;
    }
    std::vector<uint8_t> buf(nChunk);
    for (;;) {
      uint32_t nRead = 0;
      if (!fs.DownloadBufResp(buf.data(), nChunk, nRead, m_err, m_sErr)) return false;
      // An empty answer marks the end of the file. The loop keeps nDepth requests outstanding, so
      // it ends with nDepth - 1 still unanswered: with a depth of 4, three are left for
      // CloseDownload to deal with.
      if (nRead == 0) break;
      sData.append(reinterpret_cast<const char*>(buf.data()), nRead);
      if (!fs.DownloadBufReq(nChunk, m_err, m_sErr)) return false;
    }
    return fs.CloseDownload(true, m_err, m_sErr);
  }

  // A proxy configured on the test machine could otherwise come between the client and the
  // loopback server, so the usual variables are covered in both spellings.
  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(EncryptedRemote, BufferedFilesNamesAndSizes) {
  auto pFs = Make();
  ASSERT_TRUE(pFs->MakeFolder("/docs", m_err, m_sErr)) << S(m_sErr);
  const std::string sPlain = Pattern(300001);
  CFileInfo info;
  info.SetFile();
  info.size = static_cast<int64_t>(sPlain.size());
  ASSERT_TRUE(pFs->OpenUpload("/docs/report.pdf", info, m_err, m_sErr)) << S(m_sErr);
  // Uploading in steps of 40000 gives seven full chunks and one of 20001 bytes. The download below
  // asks for 70001 at a time, so the two directions do not share chunk boundaries.
  for (size_t n = 0; n < sPlain.size(); n += 40000) {
    const uint32_t nCount = static_cast<uint32_t>(std::min<size_t>(40000, sPlain.size() - n));
    ASSERT_TRUE(
        pFs->UploadBuf(reinterpret_cast<const uint8_t*>(sPlain.data()) + n, nCount, m_err, m_sErr))
        << S(m_sErr);
  }
  ASSERT_TRUE(pFs->CloseUpload(true, m_err, m_sErr)) << S(m_sErr);
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(pFs->ListDir("/docs", false, entries, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(entries.GetCount(), 1u);
  EXPECT_EQ(S(entries.GetHead().sNameA), "report.pdf");
  EXPECT_EQ(entries.GetHead().size, 300001);
  // The server's disk holds one folder and one file under stored names.
  const std::vector<std::string> top = NamesIn(m_dir.File("alice"));
  ASSERT_EQ(top.size(), 1u);
  // The plain name "docs" has 4 bytes, and names shorter than 16 bytes are stored as 23
  // characters.
  EXPECT_EQ(top[0].size(), 23u);
  const std::vector<std::string> inner = NamesIn(m_dir.File("alice/" + top[0]));
  ASSERT_EQ(inner.size(), 1u);
  const std::string sStored = ReadFile(m_dir.File("alice/" + top[0] + "/" + inner[0]));
  EXPECT_EQ(sStored.size(), sPlain.size() + 32);
  // A 64-byte excerpt of the plain data must not occur anywhere in the stored file, which a check
  // of the length alone would not show.
  EXPECT_EQ(sStored.find(sPlain.substr(1000, 64)), std::string::npos);
  CFileInfo down;
  ASSERT_TRUE(pFs->OpenDownload("/docs/report.pdf", down, m_err, m_sErr)) << S(m_sErr);
  std::string sBack;
  std::vector<uint8_t> buf(70001);
  for (;;) {
    uint32_t nRead = 0;
    ASSERT_TRUE(pFs->DownloadBuf(buf.data(), 70001, nRead, m_err, m_sErr)) << S(m_sErr);
    if (nRead == 0) break;
    sBack.append(reinterpret_cast<const char*>(buf.data()), nRead);
  }
  ASSERT_TRUE(pFs->CloseDownload(true, m_err, m_sErr)) << S(m_sErr);
  // Comparing to a bool keeps a mismatch from printing 300001 bytes of binary data.
  EXPECT_EQ(sBack == sPlain, true);
}

TEST_F(EncryptedRemote, SplitPhaseBothWaysLeavesNoRequestBehind) {
  auto pFs = Make();
  // The sizes cover an empty file, one shorter than a chunk, one of exactly four chunks of 65536,
  // and one with a partial last chunk.
  const size_t kSizes[] = {0, 100, 262144, 700000};
  for (size_t n : kSizes) {
    const std::string sName = "/s" + std::to_string(n);
    const std::string sPlain = Pattern(n);
    ASSERT_TRUE(PutSplit(*pFs, sName.c_str(), sPlain, 65536)) << n << ": " << S(m_sErr);
    std::string sBack;
    ASSERT_TRUE(GetSplit(*pFs, sName.c_str(), sBack, 4)) << n << ": " << S(m_sErr);
    EXPECT_EQ(sBack == sPlain, true) << n;
    // A whole call right after the close: the pipeline is empty.
    CFileInfo info;
    ASSERT_TRUE(pFs->GetInfo(sName.c_str(), info, m_err, m_sErr)) << n << ": " << S(m_sErr);
    EXPECT_EQ(info.size, static_cast<int64_t>(n));
  }
}

TEST_F(EncryptedRemote, DamagedBodyOnTheServer) {
  auto pFs = Make();
  ASSERT_TRUE(PutSplit(*pFs, "/f", Pattern(5000), 4096)) << S(m_sErr);
  const std::vector<std::string> top = NamesIn(m_dir.File("alice"));
  ASSERT_EQ(top.size(), 1u);
  std::string sStored = ReadFile(m_dir.File("alice/" + top[0]));
  // Flips a single bit and leaves the length alone, so only a check of the content can notice. The
  // byte lies near the start, and the damage is reported by the open, before any data is read.
  sStored[8] = static_cast<char>(sStored[8] ^ 0x40);
  WriteFile(m_dir.File("alice/" + top[0]), sStored);
  // PutSplit left the split-phase flag on. In buffered mode OpenDownload itself is expected to
  // return the error.
  pFs->m_bOpenForConveyor = false;
  CFileInfo info;
  EXPECT_FALSE(pFs->OpenDownload("/f", info, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "File is not encrypted by Quorvane");
  ASSERT_TRUE(pFs->GetInfo("/f", info, m_err, m_sErr)) << "the target is usable: " << S(m_sErr);
}

}  // namespace
}  // namespace zemo::test
