// sftp-file-sys-test.cpp: what `TavSftpFileSys` adds to the contract:
// its properties, 64 MiB both ways by digest, a 50,000-entry folder in
// pages, links as the server's disk holds them, the errors it maps, and
// the registry's "sftp://".
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "backends/sftp/sftp-registry.h"
#include "backends/sftp/tests/sftp-fixture.h"
#include "filesys/qz-fs-file-op.h"
#include "portable/core/tav-auto-ptr.h"

namespace zemo::test {
namespace {

// Each byte gives two lower-case hex digits, high nibble first, so 0xA7 becomes "a7". Comparing
// these short strings keeps a mismatch between two 64 MiB buffers readable in the test output.
std::string Sha256Hex(const std::string& s) {
  unsigned char a[32];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), a, &n, EVP_sha256(), nullptr);
  std::string sHex;
  for (unsigned int i = 0; i < n; i++) {
    sHex += "0123456789abcdef"[a[i] >> 4];
    sHex += "0123456789abcdef"[a[i] & 15];
  }
  return sHex;
}

// Gives each test two views of one folder: `m_fs` reaches it through SFTP with `m_dir` as its
// root, while `m_dir` reads and writes it directly on disk. "/big" on `m_fs` is therefore
// `m_dir.File("big")`, which lets a test check one side against the other. `m_fs` is declared
// after `m_dir`, so it is destroyed first, while the folder object still exists.
class SftpFileSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test here dereferences the
    // `m_fs` that stays null.
    if (SftpPeer() == nullptr) GTEST_SKIP() << "no test sshd: " << SftpPeerProblem();
    m_fs.reset(MakeSftp(m_dir.Path()));
    // MakeSftp hands back an object even when the connect failed. The fatal assertion stops the
    // test there, before its body works on an unconnected file system.
    ASSERT_TRUE(m_fs->IsConnected());
  }
  CTempDir m_dir;
  std::unique_ptr<TavSftpFileSys> m_fs;
  TavTermErr m_err;
  SftpStr m_sErr;
};

// `fresh` is never connected, so what it answers has to come from the class alone. `m_fs` supplies
// the facts that need a server: statvfs support, disk space, description and home folder.
TEST_F(SftpFileSysTest, PropertiesAndServerFacts) {
  TavSftpFileSys fresh;
  struct {
    int nProp;
    const char* psz;
  } strs[] = {{0, "SFTP"}, {1, "sftp://"}, {4, "fs_sftp.svg"}, {2, ""}};
  for (const auto& c : strs) EXPECT_EQ(SfS(fresh.GetStr(QzFsPropId(c.nProp))), c.psz) << c.nProp;
  struct {
    int nProp, nValue;
  } ints[] = {{106, 32768}, {107, 64}, {110, 64}, {112, 22}, {119, 255}, {113, 0}};
  for (const auto& c : ints) EXPECT_EQ(fresh.GetInt(QzFsPropId(c.nProp)), c.nValue) << c.nProp;
  EXPECT_FALSE(fresh.GetBool(QzFsPropId(30))) << "not known before connecting";
  // The connection's credentials: home folder reported, user and password,
  // private key; no client certificate.
  struct {
    int nProp;
    bool b;
  } bools[] = {{130, true}, {133, true}, {134, true}, {125, false}, {105, false}, {27, false}};
  for (const auto& c : bools) EXPECT_EQ(fresh.GetBool(QzFsPropId(c.nProp)), c.b) << c.nProp;
  EXPECT_TRUE(m_fs->GetBool(QzFsPropId(30))) << "OpenSSH answers statvfs";
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  ASSERT_TRUE(m_fs->GetFreeDiskSpace("", nFree, nTotal, nAvail, m_err, m_sErr)) << SfS(m_sErr);
  EXPECT_GT(nTotal, 0);
  EXPECT_LE(nFree, nTotal);
  // rfind with position 0 can match only at the very start, so this is a prefix test that leaves
  // the version after "OpenSSH_" open.
  EXPECT_EQ(SfS(m_fs->m_sServerDescrA).rfind("OpenSSH_", 0), 0u) << SfS(m_fs->m_sServerDescrA);
  EXPECT_EQ(SfS(m_fs->m_sServerHomeA), SftpPeer()->peer.Home());
  SftpStr sReal;
  ASSERT_TRUE(m_fs->GetRealPath("", sReal, m_err, m_sErr));
  // The temporary folder may itself lie behind a symbolic link, so the expected path is resolved
  // locally before it is compared with the server's answer. realpath allocates the result when
  // given a null buffer, hence the free below.
  char* pszReal = realpath(m_dir.Path().c_str(), nullptr);
  EXPECT_EQ(SfS(sReal), pszReal);
  free(pszReal);
}

TEST_F(SftpFileSysTest, SixtyFourMiBUpAndDownByDigest) {
  const size_t kSize = size_t(64) << 20;
  std::string sData(kSize, '\0');
  // A linear congruential generator with a fixed seed, so the data is the same in each run; the
  // arithmetic wraps modulo 2^32. The top byte is taken because the low bits of such a generator
  // repeat after short periods. Varied data makes a lost, repeated or swapped block change the
  // digest, which a constant fill would not.
  uint32_t x = 99;
  for (char& c : sData) {
    x = x * 1664525 + 1013904223;
    c = static_cast<char>(x >> 24);
  }
  CFileInfo info;
  info.size = static_cast<int64_t>(kSize);
  ASSERT_TRUE(m_fs->OpenUpload("/big", info, m_err, m_sErr)) << SfS(m_sErr);
  // 64 calls of 1 MiB each; one call spans 32 blocks of 32768 bytes and so exercises the pipeline
  // inside UploadBuf.
  for (size_t nAt = 0; nAt < kSize; nAt += 1 << 20) {
    ASSERT_TRUE(m_fs->UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()) + nAt, 1 << 20,
                                m_err, m_sErr))
        << SfS(m_sErr);
  }
  ASSERT_TRUE(m_fs->CloseUpload(true, m_err, m_sErr)) << SfS(m_sErr);
  EXPECT_EQ(Sha256Hex(m_dir.Read("big")), Sha256Hex(sData)) << "the server's disk holds it";

  // Read back through a handle in reads of 1 MiB and of odd sizes (each a
  // pipeline of block requests), from an odd position too.
  for (uint32_t nChunk : {1u << 20, 100000u}) {
    // 1 MiB is exactly 32 blocks. 100000 is 3 blocks and 1696 bytes, so later reads start off the
    // block boundaries and the last one with data returns only 8864 bytes.
    SCOPED_TRACE(nChunk);
    ASSERT_TRUE(m_fs->OpenFile(7, "/big", 0, info, m_err, m_sErr)) << SfS(m_sErr);
    EXPECT_EQ(info.size, static_cast<int64_t>(kSize));
    std::string sBack;
    std::vector<uint8_t> buf(nChunk);
    // `nRead` starts at 1 only to enter the loop. A successful read of 0 bytes marks the end of
    // the file and ends it.
    for (uint32_t nRead = 1; nRead > 0;) {
      ASSERT_TRUE(m_fs->ReadBuf(7, buf.data(), nChunk, nRead, m_err, m_sErr)) << SfS(m_sErr);
      sBack.append(reinterpret_cast<char*>(buf.data()), nRead);
    }
    EXPECT_EQ(sBack.size(), kSize);
    EXPECT_EQ(Sha256Hex(sBack), Sha256Hex(sData));
    uint32_t nRead = 0;
    // Asks for a whole chunk with only 5 bytes left: the call must succeed and report the short
    // count, not fail for want of the rest.
    ASSERT_TRUE(m_fs->ReadBufPosn(7, kSize - 5, buf.data(), nChunk, nRead, m_err, m_sErr));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), nRead), sData.substr(kSize - 5));
    ASSERT_TRUE(m_fs->CloseFile(7, m_err, m_sErr));
  }

  // Written again through a handle in odd pieces (larger than one write
  // request, none a multiple of it), after a read on the same session.
  ASSERT_TRUE(m_fs->OpenFile(8, "/odd", 64 | 1, info, m_err, m_sErr)) << SfS(m_sErr);
  for (size_t nAt = 0; nAt < kSize;) {
    // 300007 bytes are 9 blocks of 32768 and 5095 more, so successive writes begin at unaligned
    // positions. The file takes 224 writes, the last of 207303 bytes.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(300007, kSize - nAt));
    ASSERT_TRUE(
        m_fs->WriteBuf(8, reinterpret_cast<const uint8_t*>(sData.data()) + nAt, n, m_err, m_sErr))
        << SfS(m_sErr);
    nAt += n;
  }
  ASSERT_TRUE(m_fs->CloseFile(8, m_err, m_sErr)) << SfS(m_sErr);
  EXPECT_EQ(Sha256Hex(m_dir.Read("odd")), Sha256Hex(sData));
}

// The copy engine streams a file of a block or more with its split-phase
// calls, as many in flight as property 107 allows: up to the server and
// back, byte for byte.
TEST_F(SftpFileSysTest, TheCopyEngineCopiesLargeFilesBothWays) {
  UnixFileSys local;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file://";
  ASSERT_TRUE(local.ConnectFS(coords, nullptr, m_err, m_sErr)) << SfS(m_sErr);
  CTempDir here;
  // The first size is the smallest that is streamed. The second, 3158073 bytes, is 96 blocks of
  // 32768 and 12345 more, so its transfer ends in a partial block.
  for (size_t nSize : {size_t{QzFsFileOp::kMinBlockSize}, size_t{3} * 1024 * 1024 + 12345}) {
    SCOPED_TRACE(nSize);
    std::string sData(nSize, '\0');
    // Seeding with the size gives each round its own data. The file names are reused, so content
    // left from the first round would not pass for the second.
    uint32_t x = static_cast<uint32_t>(nSize);
    for (char& c : sData) {
      x = x * 1664525 + 1013904223;
      c = static_cast<char>(x >> 24);
    }
    here.Write("src.bin", sData);
    QzFsFileOp op(nullptr);
    CFileInfo info;
    ASSERT_TRUE(op.CopyFileSimple(&local, here.File("src.bin").c_str(), m_fs.get(), "/up.bin",
                                  info, m_err, m_sErr))
        << SfS(m_sErr);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both multi-megabyte strings on a
    // failure.
    EXPECT_TRUE(m_dir.Read("up.bin") == sData) << "the server's copy";
    CFileInfo back;
    ASSERT_TRUE(op.CopyFileSimple(m_fs.get(), "/up.bin", &local, here.File("back.bin").c_str(),
                                  back, m_err, m_sErr))
        << SfS(m_sErr);
    EXPECT_TRUE(here.Read("back.bin") == sData) << "the copy back";
  }
}

// Creates the files directly on the server's disk, then walks the folder through page tokens. An
// empty token starts the listing, each returned token asks for the next page, and an empty
// returned token marks the last one.
TEST_F(SftpFileSysTest, FiftyThousandEntriesInPages) {
  mkdir(m_dir.File("many").c_str(), 0755);
  std::set<std::string> expected;
  for (int i = 0; i < 50000; i++) {
    std::string sName = "entry-" + std::to_string(i);
    int fd = open(m_dir.File("many/" + sName).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    expected.insert(sName);
  }
  std::set<std::string> seen;
  SftpStr sToken;
  int nPages = 0;
  // The break skips the increment, so `nPages` ends as the number of pages before the last one;
  // the check at the end adds 1.
  for (;; nPages++) {
    TAV::CTavList<CFileInfo> page;
    SftpStr sNext;
    ASSERT_TRUE(m_fs->ListDirPaged("/many", false, 2048, sToken, page, sNext, m_err, m_sErr))
        << SfS(m_sErr);
    ASSERT_LE(page.GetCount(), 2048u);
    for (__POSITION* pos = page.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& e = page.GetNext(pos);
      EXPECT_TRUE(e.bIsFile);
      // insert reports false for a name already seen, which catches entries repeated across pages.
      // Comparing the sets afterwards catches missing and foreign ones.
      EXPECT_TRUE(seen.insert(SfS(e.sNameA)).second) << "twice: " << SfS(e.sNameA);
    }
    if (sNext.IsEmpty()) break;
    sToken = sNext;
  }
  EXPECT_EQ(seen, expected);
  // The count rounded up: 52047 / 2048 gives 25, that is 24 full pages and one of 848 entries. A
  // short page in the middle or an empty one at the end could raise the count and fail here.
  EXPECT_EQ(nPages + 1, (50000 + 2047) / 2048);
}

TEST_F(SftpFileSysTest, LinksAreTheServersLinks) {
  m_dir.Write("target.txt", "pointed at");
  mkdir(m_dir.File("dir").c_str(), 0755);
  ASSERT_TRUE(m_fs->CreateLink("/l", "target.txt", m_err, m_sErr)) << SfS(m_sErr);
  ASSERT_TRUE(m_fs->CreateLink("/ld", "dir", m_err, m_sErr)) << SfS(m_sErr);
  // readlink writes no terminating null. The zeroed buffer and the size reduced by one supply it.
  // Reading the link on disk matters because OpenSSH's server takes the two paths of a symlink
  // request in the opposite order to the SFTP draft.
  char buf[64] = {};
  ASSERT_GT(readlink(m_dir.File("l").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "target.txt") << "the link points where it was told (not the reverse)";
  CFileInfo info;
  // Both flags are expected together: the item is reported as a link, and its kind is that of the
  // target.
  ASSERT_TRUE(m_fs->GetInfo("/l", info, m_err, m_sErr));
  EXPECT_TRUE(info.bIsLink);
  EXPECT_TRUE(info.bIsFile);
  SftpStr sTarget;
  // Starts as true so that the false expected for a link to a file must be written by the call.
  // The next call starts from that false and must set true.
  bool bDrill = true;
  ASSERT_TRUE(m_fs->GetLinkInfo("/l", sTarget, bDrill, m_err, m_sErr));
  EXPECT_EQ(SfS(sTarget), "target.txt");
  EXPECT_FALSE(bDrill);
  ASSERT_TRUE(m_fs->GetLinkInfo("/ld", sTarget, bDrill, m_err, m_sErr));
  EXPECT_TRUE(bDrill);
  ASSERT_TRUE(m_fs->GetLinkTargetInfo("/l", info, m_err, m_sErr));
  EXPECT_EQ(info.size, 10);
  ASSERT_TRUE(m_fs->DeleteLink("/l", m_err, m_sErr));
  EXPECT_EQ(m_dir.Read("target.txt"), "pointed at") << "the target stays";
  EXPECT_FALSE(m_fs->GetInfo("/l", info, m_err, m_sErr));
}

// Runs each refused call on the one connected session and compares the error kind. The lambdas
// capture nothing, so they convert to the plain function pointer in `Case` and work only through
// their arguments.
TEST_F(SftpFileSysTest, ErrorsAreMapped) {
  m_dir.Write("f", "x");
  struct Case {
    const char* pszLabel;
    TavErrType eWant;
    bool (*fn)(TavSftpFileSys& fs, TavTermErr& err, SftpStr& sErr);
  } cases[] = {
      {"create-new over a file", TavTErr_AlreadyExists,
       [](TavSftpFileSys& f, TavTermErr& e, SftpStr& s) {
         CFileInfo i;
         return f.OpenFile(9, "/f", 4 | 1, i, e, s);
       }},
      {"open a missing file for writing without create", TavTerr_NotFound,
       [](TavSftpFileSys& f, TavTermErr& e, SftpStr& s) {
         CFileInfo i;
         return f.OpenFile(9, "/nothing", 8 | 1, i, e, s);
       }},
      {"read link of a plain file", TavTErr_Failure,
       [](TavSftpFileSys& f, TavTermErr& e, SftpStr& s) {
         SftpStr t;
         bool b;
         return f.GetLinkInfo("/f", t, b, e, s);
       }},
      {"an unknown handle", TavTErr_Failure,
       [](TavSftpFileSys& f, TavTermErr& e, SftpStr& s) {
         uint8_t b[4];
         uint32_t n;
         return f.ReadBuf(12345, b, 4, n, e, s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Declared inside the loop so that an error kind left by one case cannot satisfy the next.
    TavTermErr err;
    SftpStr sErr;
    EXPECT_FALSE(c.fn(*m_fs, err, sErr));
    EXPECT_EQ(err, c.eWant) << SfS(sErr);
  }
  // The refused create-new must also have left the existing file's content alone.
  EXPECT_EQ(m_dir.Read("f"), "x");
}

// A pipelined transfer the server refuses answers every request with a
// failure; all of them are read, so the session goes on.
TEST_F(SftpFileSysTest, RefusedTransfersLeaveTheSessionUsable) {
  m_dir.Write("r", std::string(300000, 'r'));
  CFileInfo info;
  ASSERT_TRUE(m_fs->OpenFile(3, "/r", 0, info, m_err, m_sErr)) << SfS(m_sErr);
  // Larger than one request, so the refused transfers below involve several answers; the read
  // alone makes 32 requests of 32768 bytes.
  std::vector<uint8_t> buf(1 << 20, 'w');
  EXPECT_FALSE(m_fs->WriteBuf(3, buf.data(), static_cast<uint32_t>(buf.size()), m_err, m_sErr))
      << "a handle opened for reading takes no writes";
  // OpenSSH answers EBADF as "no such file".
  EXPECT_NE(m_err, TavTErr_None) << SfS(m_sErr);
  // A refusal must not be reported as a lost connection. The calls that follow use the same
  // session and would fail if it had been dropped.
  EXPECT_NE(m_err, TavTErr_Network) << SfS(m_sErr);
  ASSERT_TRUE(m_fs->CloseFile(3, m_err, m_sErr)) << SfS(m_sErr);
  ASSERT_TRUE(m_fs->OpenFile(4, "/w", 64 | 1, info, m_err, m_sErr)) << SfS(m_sErr);
  uint32_t nRead = 0;
  EXPECT_FALSE(
      m_fs->ReadBuf(4, buf.data(), static_cast<uint32_t>(buf.size()), nRead, m_err, m_sErr))
      << "a handle opened for writing gives no reads";
  ASSERT_TRUE(m_fs->CloseFile(4, m_err, m_sErr)) << SfS(m_sErr);
  EXPECT_TRUE(m_fs->IsConnected());
  ASSERT_TRUE(m_fs->GetInfo("/r", info, m_err, m_sErr)) << SfS(m_sErr);
  EXPECT_EQ(info.size, 300000);
  EXPECT_EQ(m_dir.Read("r"), std::string(300000, 'r'));
}

TEST_F(SftpFileSysTest, FailedUploadLeavesNoPartialFile) {
  CFileInfo info;
  ASSERT_TRUE(m_fs->OpenUpload("/part", info, m_err, m_sErr));
  ASSERT_TRUE(m_fs->UploadBuf(reinterpret_cast<const uint8_t*>("half"), 4, m_err, m_sErr));
  // Closing with false abandons the upload, yet the call itself succeeds because the removal
  // worked. The stat below looks at the server's disk directly.
  ASSERT_TRUE(m_fs->CloseUpload(false, m_err, m_sErr));
  struct stat st;
  EXPECT_NE(stat(m_dir.File("part").c_str(), &st), 0);
}

// Asks for the root, which still exists on the server, so the stopped connection is what makes the
// call fail.
TEST_F(SftpFileSysTest, LostConnectionIsANetworkError) {
  m_fs->ForceStop("test");
  CFileInfo info;
  EXPECT_FALSE(m_fs->GetInfo("", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Network) << SfS(m_sErr);
}

TEST_F(SftpFileSysTest, WrongPasswordAndUnknownHostKeyAreRefused) {
  TavTermErr err;
  SftpStr sErr;
  // Passing `err` keeps MakeSftp from recording the expected connect failure as a test failure.
  // Its callback accepts the host key, so the refusal comes from the login.
  std::unique_ptr<TavSftpFileSys> wrong(MakeSftp(m_dir.Path(), "root", "wrong", &err, &sErr));
  EXPECT_FALSE(wrong->IsConnected());
  EXPECT_EQ(err, TavTErr_Refused) << SfS(sErr);

  // No one to ask about a key the profile does not know: never taken.
  TavSftpFileSys fs;
  // No new-key callback is set and the file named here was not created by the test, so the host
  // key is unknown. User and password are the right ones, which leaves the key check as the reason
  // for the refusal.
  fs.m_sshOptions.m_sKnownHostsFile = m_dir.File("empty_known_hosts").c_str();
  QzFolderCoords coords;
  coords.conn.m_sUrlA =
      ("sftp://127.0.0.1:" + std::to_string(SftpPeer()->peer.Port()) + "/").c_str();
  coords.conn.m_sUserIdA = "root";
  coords.conn.SetPwd(CSshdPeer::Password());
  EXPECT_FALSE(fs.ConnectFS(coords, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_TlsFailure) << SfS(sErr);
}

TEST_F(SftpFileSysTest, KeyLoginFromTheConnection) {
  TavSftpFileSys fs;
  // This object has no new-key callback either, so it relies on SetUp: MakeSftp connected first
  // and accepted the host key into this same file.
  fs.m_sshOptions.m_sKnownHostsFile = SftpPeer()->dir.File("known_hosts").c_str();
  QzFolderCoords coords;
  coords.conn.m_sUrlA =
      ("sftp://root@127.0.0.1:" + std::to_string(SftpPeer()->peer.Port()) + m_dir.Path()).c_str();
  // The connection takes the text of the key, not its path. At most 4096 bytes are read, so a
  // longer key file would arrive cut off.
  std::string sKey;
  {
    std::FILE* f = std::fopen(SftpPeer()->peer.UserKey("ed25519-passphrase").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    sKey.assign(buf, n);
  }
  coords.conn.m_sPrivateKeyA = sKey.c_str();
  coords.conn.SetPwd(CSshdPeer::KeyPassphrase());  // the key's passphrase
  ASSERT_TRUE(fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << SfS(m_sErr);
  // Written on disk and then found as "/k", which shows that the folder in the URL became the
  // root.
  m_dir.Write("k", "by key");
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/k", info, m_err, m_sErr));
  EXPECT_EQ(info.size, 6);
}

// Needs no sshd: the registered factory only constructs an unconnected object. The lookup that
// expects null has to come before QzSftpFileSysInit, since that call adds the scheme.
TEST(SftpRegistry, SftpUrlsOpenThroughTheRegistry) {
  CTempDir dir;
  TavTermErr err;
  SftpStr sErr;
  ASSERT_TRUE(QzLocalFileSysInit(dir.Path().c_str(), nullptr, err, sErr)) << SfS(sErr);
  EXPECT_EQ(FileSysLib::GetFsInfoByUrl("sftp://h.example/x"), nullptr);
  ASSERT_TRUE(QzSftpFileSysInit(err, sErr)) << SfS(sErr);
  ASSERT_TRUE(QzSftpFileSysInit(err, sErr)) << "a second call does nothing";
  TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("sftp://h.example/x"));
  ASSERT_TRUE(pFs);
  EXPECT_EQ(SfS(pFs->GetStr(QzFsPropId(0))), "SFTP");
  EXPECT_NE(FileSysLib::GetFsInfoByName("SFTP"), nullptr);
  // Names are matched with their case: "SFTP" is found, "sftp" is not.
  EXPECT_EQ(FileSysLib::GetFsInfoByName("sftp"), nullptr);
  // The registry is reached through static calls and outlives this test, so it is emptied here for
  // whatever runs next in the program.
  FileSysLib::Cleanup();
}

}  // namespace
}  // namespace zemo::test
