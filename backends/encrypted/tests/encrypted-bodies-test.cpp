// encrypted-bodies-test.cpp: whole files through the overlay over the local
// file system: stored sizes, a stored body that `openssl enc -d` opens with
// a key and IV this test derives itself, damaged and foreign bodies, wrong
// passwords, odd buffer sizes both ways, mode mismatches and the chunk
// arithmetic of split-phase requests.
#include <gtest/gtest.h>

#include <string>

#include "backends/encrypted/tests/encrypted-fixture.h"
#include "testsupport/child-process.h"

namespace zemo::test {
namespace {

using EncryptedBodies = EncryptedFsTest;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

TEST_F(EncryptedBodies, StoredSizesAndRoundTrips) {
  auto pFs = Make(true, false, "pw");
  const size_t kSizes[] = {0, 1, 15, 16, 17, 100, 70000, 300000};
  for (size_t n : kSizes) {
    const std::string sName = "/f" + std::to_string(n);
    const std::string sPlain = Pattern(n);
    ASSERT_TRUE(Put(*pFs, sName.c_str(), sPlain)) << n << ": " << S(m_sErr);
    CFileInfo stored, shown;
    ASSERT_TRUE(m_plain.GetInfo(sName.c_str(), stored, m_err, m_sErr)) << n;
    EXPECT_EQ(stored.size, static_cast<int64_t>(n + 32)) << n;
    ASSERT_TRUE(pFs->GetInfo(sName.c_str(), shown, m_err, m_sErr)) << n;
    EXPECT_EQ(shown.size, static_cast<int64_t>(n)) << n;
    std::string sBack;
    ASSERT_TRUE(Get(*pFs, sName.c_str(), sBack)) << n << ": " << S(m_sErr);
    EXPECT_EQ(sBack == sPlain, true) << n;
  }
}

TEST_F(EncryptedBodies, SameContentTwiceIsStoredDifferently) {
  auto pFs = Make(true, false, "pw");
  ASSERT_TRUE(Put(*pFs, "/a", "same content"));
  ASSERT_TRUE(Put(*pFs, "/b", "same content"));
  EXPECT_NE(m_dir.Read("vault/a"), m_dir.Read("vault/b"));
  std::string sA, sB;
  ASSERT_TRUE(Get(*pFs, "/a", sA));
  ASSERT_TRUE(Get(*pFs, "/b", sB));
  EXPECT_EQ(sA, "same content");
  EXPECT_EQ(sB, "same content");
}

// The stored form read by someone else's tools: the header's size, the
// fill, and the cipher text that openssl decrypts under EVP_BytesToKey
// (SHA-1, 1024 rounds) of the password and the stored salt.
TEST_F(EncryptedBodies, OpensslDecryptsTheStoredBody) {
  auto pFs = Make(true, true, "correct horse");
  const std::string sPlain = Pattern(1000);
  ASSERT_TRUE(Put(*pFs, "/secret.bin", sPlain));
  const std::vector<std::string> names = StoredNames();
  ASSERT_EQ(names.size(), 1u);
  static const char kScript[] = R"PY(
import hashlib, subprocess, sys
body = open(sys.argv[1], 'rb').read()
salt, size = body[:8], int.from_bytes(b'\0' + body[9:16], 'big')
c = 16 * (size // 16 + 1)
assert len(body) == size + 32, 'stored size'
assert body[16 + c:] == b'\0' * (len(body) - 16 - c), 'fill'
d, out = b'', b''
while len(out) < 48:
    d = hashlib.sha1(d + b'correct horse' + salt).digest()
    for _ in range(1023):
        d = hashlib.sha1(d).digest()
    out += d
open(sys.argv[2], 'wb').write(body[16:16 + c])
subprocess.run(['openssl', 'enc', '-d', '-aes-256-cbc', '-K', out[:32].hex(), '-iv',
                out[32:48].hex(), '-in', sys.argv[2], '-out', sys.argv[3]], check=True)
print('size', size)
)PY";
  CChild py;
  ASSERT_TRUE(py.Start({"/usr/bin/python3", "-c", kScript, m_dir.File("vault/" + names[0]),
                        m_dir.File("cipher"), m_dir.File("opened")}));
  EXPECT_EQ(py.Wait(), 0) << py.Out();
  EXPECT_NE(py.Out().find("size 1000"), std::string::npos) << py.Out();
  EXPECT_EQ(m_dir.Read("opened") == sPlain, true);
}

TEST_F(EncryptedBodies, DamagedAndForeignBodiesAreRefused) {
  auto pFs = Make(true, false, "pw");
  ASSERT_TRUE(Put(*pFs, "/f", Pattern(100)));
  std::string sStored = m_dir.Read("vault/f");
  struct Case {
    const char* pszLabel;
    std::string sBody;
    const char* pszText;
  } kCases[] = {
      {"byte 8 altered", sStored.substr(0, 8) + char(sStored[8] ^ 0x01) + sStored.substr(9),
       "File is not encrypted by Quorvane"},
      {"under 16 bytes", "short", "File is too short to be encrypted"},
      {"empty", "", "File is too short to be encrypted"},
      {"cut short", sStored.substr(0, 64), "Encrypted file is shorter than its header says"},
  };
  for (const Case& c : kCases) {
    m_dir.Write("vault/g", c.sBody);
    std::string sBack;
    EXPECT_FALSE(Get(*pFs, "/g", sBack)) << c.pszLabel;
    EXPECT_EQ(m_err, TavTErr_Failure) << c.pszLabel;
    EXPECT_EQ(S(m_sErr), c.pszText) << c.pszLabel;
  }
}

TEST_F(EncryptedBodies, WrongPasswordNeverReadsAsTheBody) {
  auto pFs = Make(true, false, "pw");
  const std::string sPlain = Pattern(5000);
  ASSERT_TRUE(Put(*pFs, "/f", sPlain));
  auto pWrong = Make(true, false, "wrong");
  std::string sBack;
  const bool bOk = Get(*pWrong, "/f", sBack);
  // A wrong key ends with the last block's padding error, unless it happens
  // to leave a valid padding; the plain body never comes out.
  if (!bOk) {
    EXPECT_EQ(S(m_sErr),
              "Decryption error on last block, likely caused by wrong decryption password");
  }
  EXPECT_NE(sBack, sPlain);
}

// Any buffer size, both ways: a download never writes past the caller's
// buffer (each buffer is its own allocation of exactly that size), and the
// bytes that did not fit come with the next call.
TEST_F(EncryptedBodies, OddBufferSizes) {
  auto pFs = Make(true, false, "pw");
  const std::string sPlain = Pattern(10007);
  const size_t kSizes[] = {1, 7, 15, 16, 17, 31, 32, 33, 4097, 262144 + 3};
  for (size_t nUp : kSizes) {
    ASSERT_TRUE(Put(*pFs, "/f", sPlain, nUp)) << "upload in " << nUp << ": " << S(m_sErr);
    for (size_t nDown : kSizes) {
      std::string sBack;
      ASSERT_TRUE(Get(*pFs, "/f", sBack, nDown))
          << "up " << nUp << ", down " << nDown << ": " << S(m_sErr);
      EXPECT_EQ(sBack == sPlain, true) << "up " << nUp << ", down " << nDown;
    }
  }
}

TEST_F(EncryptedBodies, ProgressCountsPlainBytes) {
  auto pFs = Make(true, false, "pw");
  ASSERT_TRUE(Put(*pFs, "/f", Pattern(1000)));
  CFileInfo info;
  ASSERT_TRUE(pFs->OpenDownload("/f", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 1000);
  uint8_t buf[600];
  uint32_t nRead = 0;
  ASSERT_TRUE(pFs->DownloadBuf(buf, sizeof(buf), nRead, m_err, m_sErr));
  int64_t nProgress = 0;
  pFs->CollectProgress(nProgress);
  EXPECT_EQ(nProgress, static_cast<int64_t>(nRead));
  ASSERT_TRUE(pFs->CloseDownload(true, m_err, m_sErr));
}

TEST_F(EncryptedBodies, UploadRules) {
  auto pFs = Make(true, false, "pw");
  EXPECT_TRUE(pFs->CloseUpload(true, m_err, m_sErr)) << "nothing open: nothing to do";
  // The header holds the announced size: a different count fails the close.
  CFileInfo info;
  info.SetFile();
  info.size = 10;
  ASSERT_TRUE(pFs->OpenUpload("/f", info, m_err, m_sErr));
  ASSERT_TRUE(pFs->UploadBuf(reinterpret_cast<const uint8_t*>("abc"), 3, m_err, m_sErr));
  EXPECT_FALSE(pFs->CloseUpload(true, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "CloseUpload: 3 bytes written, 10 announced: the file is not kept");
  info.size = -1;
  EXPECT_FALSE(pFs->OpenUpload("/f", info, m_err, m_sErr)) << "size unknown";
  // The split-phase family only in split-phase mode, and the other way round.
  info.size = 3;
  ASSERT_TRUE(pFs->OpenUpload("/f", info, m_err, m_sErr));
  EXPECT_FALSE(pFs->UploadBufReq(reinterpret_cast<const uint8_t*>("abc"), 3, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "EncryptedFileSys::UploadBufReq in !m_bOpenForConveyor mode");
  ASSERT_TRUE(pFs->CloseUpload(false, m_err, m_sErr));
  ASSERT_TRUE(Put(*pFs, "/g", "0123456789"));
  pFs->m_bOpenForConveyor = true;
  CFileInfo down;
  ASSERT_TRUE(pFs->OpenDownload("/g", down, m_err, m_sErr)) << S(m_sErr);
  uint8_t buf[16];
  uint32_t nRead = 0;
  EXPECT_FALSE(pFs->DownloadBuf(buf, sizeof(buf), nRead, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "EncryptedFileSys::DownloadBuf in m_bOpenForConveyor mode");
  ASSERT_TRUE(pFs->CloseDownload(false, m_err, m_sErr));
}

// A target that names no transfer chunk (property 106 is 0) and counts the
// split-phase requests it is sent.
class NoChunkTarget : public UnixFileSys {
 public:
  int GetInt(eFsProps nProp) override { return nProp == 106 ? 0 : UnixFileSys::GetInt(nProp); }
  bool DownloadBufReq(uint32_t nSize, TavTermErr&, CStr&) override {
    m_requests.push_back(nSize);
    return true;
  }
  std::vector<uint32_t> m_requests;
};

TEST_F(EncryptedBodies, SplitPhaseRequestsWithoutATargetChunk) {
  auto pFs = Make(true, false, "pw");
  auto* pTarget = new NoChunkTarget;
  pFs->m_pTargetFS.Free();
  pFs->m_pTargetFS.Attach(pTarget);
  pFs->m_bOpenForConveyor = true;
  EXPECT_EQ(pFs->GetInt(QzFileSys::eFsProps(106)), 32768);
  ASSERT_TRUE(pFs->DownloadBufReq(65536, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(pTarget->m_requests, (std::vector<uint32_t>{32768, 32768}));
  ASSERT_TRUE(pFs->DownloadBufReq(1000, m_err, m_sErr)) << "not a multiple: nothing asked";
  EXPECT_EQ(pTarget->m_requests.size(), 2u);
}

}  // namespace
}  // namespace zemo::test
