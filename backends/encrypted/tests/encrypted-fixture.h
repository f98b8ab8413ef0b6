// encrypted-fixture.h: the overlay over the local file system in a
// temporary folder, and a plain view of the same folder to see what the
// overlay stored. The registry is filled once for the whole test program
// (encrypted-names-test.cpp holds the environment).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "backends/encrypted/encrypted-file-sys.h"
#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using CStr = TAV::CStringT<char>;

inline std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
inline CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

class EncryptedFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(m_dir.File("vault").c_str(), 0700), 0);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("file://" + m_dir.File("vault"));
    ASSERT_TRUE(m_plain.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }

  // A connected overlay on the vault.
  std::unique_ptr<EncryptedFileSys> Make(bool bBodies, bool bNames, const char* pszPassword) {
    std::unique_ptr<EncryptedFileSys> pFs(new EncryptedFileSys());
    pFs->SetPropInt(QzFileSys::eFsProps(139), bBodies ? 1 : 0);
    pFs->SetPropInt(QzFileSys::eFsProps(140), bNames ? 1 : 0);
    pFs->SetPropStrA(QzFileSys::eFsProps(141), pszPassword);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("file://" + m_dir.File("vault"));
    EXPECT_TRUE(pFs->ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
    return pFs;
  }

  // Writes `sData` as a whole file, in buffers of `nChunk` bytes.
  bool Put(QzFileSys& fs, const char* pszPath, const std::string& sData, size_t nChunk = 65536) {
    CFileInfo info;
    info.SetFile();
    info.size = static_cast<int64_t>(sData.size());
    info.tMod_s = 1700000000;
    if (!fs.OpenUpload(pszPath, info, m_err, m_sErr)) return false;
    for (size_t n = 0; n < sData.size(); n += nChunk) {
      const size_t nCount = std::min(nChunk, sData.size() - n);
      if (!fs.UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()) + n,
                        static_cast<uint32_t>(nCount), m_err, m_sErr)) {
        TavTermErr e;
        CStr s;
        fs.CloseUpload(false, e, s);
        return false;
      }
    }
    return fs.CloseUpload(true, m_err, m_sErr);
  }

  // Reads a whole file in buffers of exactly `nChunk` bytes (each its own
  // allocation, so that a write past one is caught).
  bool Get(QzFileSys& fs, const char* pszPath, std::string& sData, size_t nChunk = 65536) {
    sData.clear();
    CFileInfo info;
    if (!fs.OpenDownload(pszPath, info, m_err, m_sErr)) return false;
    for (;;) {
      std::vector<uint8_t> buf(nChunk);
      uint32_t nRead = 0;
      if (!fs.DownloadBuf(buf.data(), static_cast<uint32_t>(nChunk), nRead, m_err, m_sErr)) {
        TavTermErr e;
        CStr s;
        fs.CloseDownload(false, e, s);
        return false;
      }
      if (nRead > nChunk) {
        ADD_FAILURE() << "more bytes than the buffer holds: " << nRead;
        return false;
      }
      if (nRead == 0) break;
      sData.append(reinterpret_cast<const char*>(buf.data()), nRead);
    }
    return fs.CloseDownload(true, m_err, m_sErr);
  }

  // The names the vault holds in `pszFolder` ("" the vault itself).
  std::vector<std::string> StoredNames(const char* pszFolder = "") {
    TAV::CTavList<CFileInfo> entries;
    std::vector<std::string> names;
    EXPECT_TRUE(m_plain.ListDir(pszFolder, false, entries, m_err, m_sErr)) << S(m_sErr);
    for (__POSITION* p = entries.GetHeadPosition(); p != nullptr;)
      names.push_back(S(entries.GetNext(p).sNameA));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> Names(QzFileSys& fs, const char* pszFolder, bool* pbOk = nullptr) {
    TAV::CTavList<CFileInfo> entries;
    std::vector<std::string> names;
    const bool bOk = fs.ListDir(pszFolder, false, entries, m_err, m_sErr);
    if (pbOk != nullptr) *pbOk = bOk;
    for (__POSITION* p = entries.GetHeadPosition(); bOk && p != nullptr;)
      names.push_back(S(entries.GetNext(p).sNameA));
    std::sort(names.begin(), names.end());
    return names;
  }

  CTempDir m_dir;
  UnixFileSys m_plain;
  TavTermErr m_err;
  CStr m_sErr;
};

}  // namespace zemo::test
