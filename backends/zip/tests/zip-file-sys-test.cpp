// zip-file-sys-test.cpp: the zip adapter over the local file system in a
// temporary folder: files of every kind written and read back, what the
// target holds (names, archives 7z opens, state files), listings that
// translate back, the folder cache shared between adapters, and the
// refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "backends/zip/zip-file-sys.h"
#include "backends/zip/zip-fs-registry.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-folder-coords.h"
#include "filesys/qz-fs-utils.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

class CRegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_pProfile = std::make_unique<CTempDir>();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzLocalFileSysInit(m_pProfile->Path().c_str(), nullptr, err, sErr)) << S(sErr);
    ASSERT_TRUE(QzZipFileSysInit(err, sErr)) << S(sErr);
  }
  void TearDown() override {
    FileSysLib::Cleanup();
    m_pProfile.reset();
  }

 private:
  std::unique_ptr<CTempDir> m_pProfile;
};

// The initialiser registers the environment before main runs; the variable exists for that effect
// alone. GoogleTest owns and deletes the object, so nothing here frees it.
[[maybe_unused]] ::testing::Environment* const g_pRegistryEnv =
    ::testing::AddGlobalTestEnvironment(new CRegistryEnvironment);

constexpr char kClear[] = "clear pass";

// The folder options' stored form of the password.
CStr Garbled(const char* pszClear) {
  // SetPwd does the conversion, so the tests give property 141 what the folder options would hold.
  QzFolderOptionsFS opts;
  opts.SetPwd(pszClear);
  return opts.sEncryptionPasswd;
}

// Runs of 1000 bytes alternate, text first, then noise from the seeded generator, so deflate meets
// both kinds; 300000 bytes are 150 runs of each.
std::string Pattern(size_t n, unsigned nSeed) {
  std::string s(n, '\0');
  std::mt19937 rng(nSeed);
  for (size_t i = 0; i < n; i++) s[i] = (i / 1000) % 2 ? static_cast<char>(rng()) : "abc\n"[i % 4];
  return s;
}

// The numbers are the adapter's own settings: compression 1 stores and 2 deflates; cipher 0 is
// none, 1 ZipCrypto, 2 AES. bNames turns on encrypted names.
struct Kind {
  int nCompress;
  int nCipher;
  bool bNames;
};

std::string KindName(const Kind& k) {
  return std::string(k.nCompress == 1 ? "stored" : "deflate") +
         (k.nCipher == 0   ? ""
          : k.nCipher == 1 ? "-zipcrypto"
                           : "-aes") +
         (k.bNames ? "-names" : "");
}

class ZipFsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(Vault().c_str(), 0700), 0); }

  std::string Vault() const { return m_dir.File("vault"); }

  // Each call gives a new adapter on the same vault, so a test can look at one target through
  // several settings. Properties are set before ConnectFS, which gets just the target's URL in the
  // coordinates. The check is EXPECT and not ASSERT because ASSERT cannot be used in a function
  // that returns a value.
  std::unique_ptr<ZipFileSys> Make(const Kind& k) {
    std::unique_ptr<ZipFileSys> pFs(new ZipFileSys());
    pFs->SetPropBool(QzFileSys::eFsProps(139), k.bNames);
    pFs->SetPropBool(QzFileSys::eFsProps(140), k.bNames);
    pFs->SetPropStrA(QzFileSys::eFsProps(141), Garbled(kClear));
    pFs->SetPropInt(QzFileSys::eFsProps(142), k.nCompress);
    pFs->SetPropInt(QzFileSys::eFsProps(143), k.nCipher);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("file://" + Vault());
    EXPECT_TRUE(pFs->ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
    return pFs;
  }

  // nAnnounced is the size told to OpenUpload; -1 takes the real one, and a different value makes
  // the close fail on purpose. On failure the first error stays in m_err and m_sErr.
  bool Put(QzFileSys& fs, const char* pszPath, const std::string& sData, int64_t nAnnounced = -1) {
    CFileInfo info;
    info.SetFile();
    info.sNameA = pszPath;
    info.size = nAnnounced >= 0 ? nAnnounced : static_cast<int64_t>(sData.size());
    info.tMod_s = 1700000000;
    if (!fs.OpenUpload(pszPath, info, m_err, m_sErr)) return false;
    // An empty file sends no buffer at all; its archive comes from the open and the close.
    for (size_t n = 0; n < sData.size(); n += 50000) {
      const size_t nCount = std::min<size_t>(50000, sData.size() - n);
      if (!fs.UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()) + n,
                        static_cast<uint32_t>(nCount), m_err, m_sErr)) {
        // Locals take the result of the cleanup close, so that the error which caused it is not
        // overwritten.
        TavTermErr e;
        CStr s;
        fs.CloseUpload(false, e, s);
        return false;
      }
    }
    // true commits the upload and can still fail, for example on a size mismatch; the second close
    // with false then drops it.
    if (fs.CloseUpload(true, m_err, m_sErr)) return true;
    TavTermErr e;
    CStr s;
    fs.CloseUpload(false, e, s);
    return false;
  }

  // pSize receives the size OpenDownload reports before any data is read, which lets a test
  // compare it with the bytes that arrive.
  bool Get(QzFileSys& fs, const char* pszPath, std::string& sData, int64_t* pSize = nullptr) {
    CFileInfo info;
    if (!fs.OpenDownload(pszPath, info, m_err, m_sErr)) return false;
    if (pSize != nullptr) *pSize = info.size;
    sData.clear();
    std::vector<uint8_t> buf(7000);
    for (;;) {
      uint32_t nRead = 0;
      if (!fs.DownloadBuf(buf.data(), static_cast<uint32_t>(buf.size()), nRead, m_err, m_sErr)) {
        TavTermErr e;
        CStr s;
        fs.CloseDownload(false, e, s);
        return false;
      }
      if (nRead == 0) break;
      sData.append(reinterpret_cast<const char*>(buf.data()), nRead);
    }
    // The closing result counts as well, because damage to the archive may show only here.
    return fs.CloseDownload(true, m_err, m_sErr);
  }

  std::vector<std::string> Names(QzFileSys& fs, const char* pszPath) {
    TAV::CTavList<CFileInfo> list;
    EXPECT_TRUE(fs.ListDir(pszPath, false, list, m_err, m_sErr)) << S(m_sErr);
    std::vector<std::string> names;
    for (auto* pos = list.GetHeadPosition(); pos != nullptr;)
      names.push_back(S(list.GetNext(pos).sNameA));
    std::sort(names.begin(), names.end());
    return names;
  }

  // Looks at the folder with ls and not through an adapter, so names appear as stored. -A includes
  // dot files but leaves out "." and "..".
  std::set<std::string> StoredNames(const std::string& sFolder) {
    std::set<std::string> out;
    const std::string sCmd = "ls -1A '" + sFolder + "'";
    FILE* p = popen(sCmd.c_str(), "r");
    char line[4096];
    while (p != nullptr && fgets(line, sizeof(line), p) != nullptr) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out.insert(s);
    }
    if (p != nullptr) pclose(p);
    return out;
  }

  CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
};

const Kind kKinds[] = {{1, 0, false}, {2, 0, false}, {1, 1, false}, {2, 1, true},
                       {1, 2, true},  {2, 2, false}, {2, 2, true}};

TEST_F(ZipFsTest, EveryKindWritesAndReadsBack) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(KindName(k));
    // One folder a kind, since all kinds share one vault and an adapter refuses archives made with
    // other settings.
    const std::string sFolder = "/" + KindName(k);
    auto pFs = Make(k);
    ASSERT_TRUE(pFs->MakeFolder(C(sFolder), m_err, m_sErr)) << S(m_sErr);
    // 300000 bytes go up in 6 buffers of 50000 and come down in at least 43 of 7000.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.txt", ""}, {"ten.txt", "0123456789"}, {"big.bin", Pattern(300000, 5)}};
    for (const auto& [sName, sData] : files)
      ASSERT_TRUE(Put(*pFs, (sFolder + "/" + sName).c_str(), sData)) << sName << ": " << S(m_sErr);
    EXPECT_EQ(Names(*pFs, sFolder.c_str()),
              (std::vector<std::string>{"big.bin", "empty.txt", "ten.txt"}));
    for (const auto& [sName, sData] : files) {
      SCOPED_TRACE(sName);
      std::string sBack;
      int64_t nSize = -1;
      ASSERT_TRUE(Get(*pFs, (sFolder + "/" + sName).c_str(), sBack, &nSize)) << S(m_sErr);
      EXPECT_EQ(sBack, sData);
      EXPECT_EQ(nSize, static_cast<int64_t>(sData.size()));
      CFileInfo info;
      ASSERT_TRUE(pFs->GetInfo(C(sFolder + "/" + sName), info, m_err, m_sErr)) << S(m_sErr);
      EXPECT_EQ(info.size, static_cast<int64_t>(sData.size()));
    }
    // Commit writes the folder's state file, which the count below includes: 3 archives + 1 = 4.
    ASSERT_TRUE(pFs->Commit(m_err, m_sErr)) << S(m_sErr);
    // The target: one ".qzzip" item a file, plus the folder's state file;
    // encrypted names show nothing of the plain ones.
    CStr sTargetFolder;
    // With encrypted names the folder itself has another name on the target, so its path must be
    // asked for.
    ASSERT_TRUE(pFs->GetTargetPath(C(sFolder), sTargetFolder, m_err, m_sErr)) << S(m_sErr);
    const std::set<std::string> stored = StoredNames(Vault() + S(sTargetFolder));
    EXPECT_EQ(stored.size(), 4u);
    for (const std::string& sStored : stored) {
      EXPECT_EQ(sStored.size() > 6 ? sStored.substr(sStored.size() - 6) : "", ".qzzip") << sStored;
      if (k.bNames) {
        // Two of the three plain names contain "txt", so finding it would show a name left
        // readable.
        EXPECT_EQ(sStored.find("txt"), std::string::npos) << sStored;
      }
    }
  }
}

TEST_F(ZipFsTest, TargetHoldsArchivesAndStateFiles) {
  auto pFs = Make({2, 0, false});
  ASSERT_TRUE(Put(*pFs, "/a.txt", "hello hello hello"));
  ASSERT_TRUE(pFs->Commit(m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(StoredNames(Vault()), (std::set<std::string>{"a.txt.qzzip", "qz_zipfs_state.qzzip"}));
  // The archive is a zip file another program reads.
  if (std::system("command -v 7z >/dev/null 2>&1") == 0) {
    const std::string sCmd = "7z x -so '" + Vault() + "/a.txt.qzzip' 2>/dev/null";
    FILE* p = popen(sCmd.c_str(), "r");
    char buf[100] = {};
    const size_t n = fread(buf, 1, sizeof(buf), p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "hello hello hello");
  }
  auto pNames = Make({2, 0, true});
  ASSERT_TRUE(Put(*pNames, "/secret.txt", "x"));
  for (const std::string& s : StoredNames(Vault()))
    EXPECT_EQ(s.find("secret"), std::string::npos) << s;
}

TEST_F(ZipFsTest, AesArchivesOpenWith7z) {
  if (std::system("command -v 7z >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "7z is not installed (Debian package p7zip-full)";
  for (const Kind& k : {Kind{1, 2, false}, Kind{2, 2, false}, Kind{2, 1, false}}) {
    SCOPED_TRACE(KindName(k));
    auto pFs = Make(k);
    const std::string sData = Pattern(120000, 7);
    const std::string sName = KindName(k) + ".bin";
    ASSERT_TRUE(Put(*pFs, ("/" + sName).c_str(), sData)) << S(m_sErr);
    const std::string sArc = Vault() + "/" + sName + ".qzzip";
    const std::string sOut = m_dir.File(sName + ".out");
    // 7z gets the clear password while the adapter got the stored form, so a match shows that the
    // archive is locked with the clear text.
    const std::string sCmd =
        std::string("7z x -so '-p") + kClear + "' '" + sArc + "' > '" + sOut + "' 2>/dev/null";
    ASSERT_EQ(std::system(sCmd.c_str()), 0) << sCmd;
    std::ifstream in(sOut, std::ios::binary);
    const std::string sGot((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a failure does not print 120000 bytes of binary data.
    EXPECT_TRUE(sGot == sData);
    EXPECT_NE(std::system(("7z t -pwrong '" + sArc + "' >/dev/null 2>&1").c_str()), 0);
  }
}

TEST_F(ZipFsTest, ArchivesAreCheckedThroughAnyFileSystem) {
  auto pFs = Make({2, 2, false});
  ASSERT_TRUE(Put(*pFs, "/locked.txt", "locked"));
  // A plain local file system on the same folder sees the archive as an ordinary file, suffix
  // included.
  UnixFileSys plain;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("file://" + Vault());
  ASSERT_TRUE(plain.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  ZipFileInfo zfi;
  std::vector<uint8_t> header;
  ASSERT_TRUE(GetZipFileInfo(&plain, "/locked.txt.qzzip", zfi, &header, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(S(zfi.m_sName), "locked.txt");
  EXPECT_EQ(zfi.m_nEncryption, 2u);
  EXPECT_EQ(zfi.m_nFileSize, 6u);
  // 16 bytes of salt and 2 of password check, enough to test a password without reading the data.
  ASSERT_EQ(header.size(), 18u);
  EXPECT_TRUE(CheckZipFilePassword(zfi, kClear, &header, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(CheckZipFilePassword(zfi, "not it", &header, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "AES: bad password");
  EXPECT_FALSE(GetZipFileInfo(nullptr, "/x", zfi, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "GetZipFileInfo: pFS undefined");
  TAV::CTavList<CFileInfo> list;
  ASSERT_TRUE(plain.ListDir("/", false, list, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(FolderLooksZipFileSys(list));
}

TEST_F(ZipFsTest, RefusalsOfTransfers) {
  auto pFs = Make({2, 0, false});
  // Fewer bytes than announced fail at the close and leave no archive.
  EXPECT_FALSE(Put(*pFs, "/short.txt", "123456789", 10));
  // Ten bytes were announced and nine sent: the buffer is accepted, and CloseUpload(true) reports
  // the difference.
  EXPECT_EQ(S(m_sErr), "CloseZipFile: File size mismatches");
  // An archive made with deflate is refused by an adapter set to store.
  ASSERT_TRUE(Put(*pFs, "/d.txt", "deflated"));
  // The vault is the same but the settings differ. The methods in the archive's header are
  // compared with them at the open, and the message gives the archive's number first, the setting
  // second.
  auto pStored = Make({1, 0, false});
  std::string sBack;
  EXPECT_FALSE(Get(*pStored, "/d.txt", sBack));
  EXPECT_EQ(S(m_sErr),
            "OpenDownload: compression method in the zip headers differs from settings (2 != 1)");
  auto pAes = Make({2, 2, false});
  EXPECT_FALSE(Get(*pAes, "/d.txt", sBack));
  EXPECT_EQ(S(m_sErr),
            "OpenDownload: encryption method in the zip headers differs from settings (0 != 2)");
  // A damaged archive is found at the close.
  ASSERT_TRUE(Put(*pFs, "/big.bin", Pattern(100000, 3)));
  {
    struct stat st = {};
    ASSERT_EQ(stat((Vault() + "/big.bin.qzzip").c_str(), &st), 0);
    std::fstream f(Vault() + "/big.bin.qzzip", std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(st.st_size / 2);
    const char ch = static_cast<char>(f.get());
    // get() moved the position on by one, and a file stream needs a seek between reading and
    // writing; this puts the changed byte back where it was.
    f.seekp(st.st_size / 2);
    f.put(static_cast<char>(ch ^ 0x10));
  }
  EXPECT_FALSE(Get(*pFs, "/big.bin", sBack) && sBack == Pattern(100000, 3));
  // Nothing open: the closes succeed; the split-phase forms need the flag.
  EXPECT_TRUE(pFs->CloseUpload(true, m_err, m_sErr));
  EXPECT_TRUE(pFs->CloseDownload(true, m_err, m_sErr));
  EXPECT_FALSE(pFs->UploadBufResp(m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "ZipFileSys::UploadBufResp in !m_bOpenForConveyor mode");
}

// A local target that takes uploads only as whole local files.
class WholeFileUnixFs : public UnixFileSys {
 public:
  // Property 117 is what makes the zip adapter collect an upload in a local file first; the other
  // properties keep their usual answers.
  bool GetBool(eFsProps nProp) override {
    return nProp == 117 ? true : UnixFileSys::GetBool(nProp);
  }
};

TEST_F(ZipFsTest, UploadsThroughATemporaryFile) {
  auto pFs = Make({2, 2, false});
  // The target made by Make is freed before the new one is attached. The replacement needs its own
  // ConnectFS, because the adapter connected only the old one.
  pFs->m_pTargetFS.Free();
  pFs->m_pTargetFS.Attach(new WholeFileUnixFs());
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("file://" + Vault());
  ASSERT_TRUE(pFs->m_pTargetFS->ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  CTempDir tmp;
  // The folder is a process-wide setting, so the old value is kept and put back at the end.
  const CStr sSavedTemp = g_QzFs_sFsTempFolder;
  g_QzFs_sFsTempFolder = C(tmp.Path());
  // Closed without commit: nothing on the target, no temporary file.
  CFileInfo info;
  info.SetFile();
  info.sNameA = "dropped.txt";
  info.size = 4;
  info.tMod_s = 1700000000;
  ASSERT_TRUE(pFs->OpenUpload("/dropped.txt", info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(pFs->UploadBuf(reinterpret_cast<const uint8_t*>("abcd"), 4, m_err, m_sErr));
  // While the upload is open its archive is in the temporary folder; the close without commit must
  // remove it there and create nothing on the target.
  EXPECT_EQ(StoredNames(tmp.Path()).size(), 1u);
  EXPECT_TRUE(pFs->CloseUpload(false, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(StoredNames(Vault()).count("dropped.txt.qzzip"), 0u);
  EXPECT_TRUE(StoredNames(tmp.Path()).empty());
  // Committed: the whole archive, read back.
  const std::string sData = Pattern(90000, 11);
  ASSERT_TRUE(Put(*pFs, "/kept.bin", sData)) << S(m_sErr);
  EXPECT_TRUE(StoredNames(tmp.Path()).empty());
  std::string sBack;
  ASSERT_TRUE(Get(*pFs, "/kept.bin", sBack)) << S(m_sErr);
  EXPECT_TRUE(sBack == sData);
  g_QzFs_sFsTempFolder = sSavedTemp;
}

TEST_F(ZipFsTest, AFooterThatDoesNotFitGoesThroughTheSpareBuffer) {
  auto pFs = Make({1, 0, false});
  // A 200-byte name gives a footer of 284 bytes; the data leaves 100
  // bytes free at the end of the transfer buffer (the target's block,
  // at least 32 KiB).
  const std::string sName(200, 'n');
  // 30 fixed bytes, the name and the 12-byte QZ extra: 242 here.
  const size_t nHeader = 30 + sName.size() + 12;
  const size_t nBuf = std::max(32768, pFs->GetInt(QzFileSys::eFsProps(106)));
  // Works because nothing is compressed or encrypted, so each data byte takes one archive byte.
  // With a 32768-byte buffer that is 32768 - 242 - 100 = 32426 bytes, and the 284-byte footer
  // meets 100 free ones.
  const std::string sData = Pattern(nBuf - nHeader - 100, 13);
  ASSERT_TRUE(Put(*pFs, ("/" + sName).c_str(), sData)) << S(m_sErr);
  // The spare buffer has grown to hold the whole footer, 84 + 200 bytes.
  EXPECT_GE(pFs->m_bufTmp.size(), 284u);
  std::string sBack;
  ASSERT_TRUE(Get(*pFs, ("/" + sName).c_str(), sBack)) << S(m_sErr);
  EXPECT_TRUE(sBack == sData);
  if (std::system("command -v 7z >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("7z t '" + Vault() + "/" + sName + ".qzzip' >/dev/null 2>&1").c_str()),
              0);
  }
}

TEST_F(ZipFsTest, WithoutTargetEveryOperationSaysSo) {
  ZipFileSys fs;
  CFileInfo info;
  TAV::CTavList<CFileInfo> list;
  struct Case {
    const char* pszText;
    bool bOk;
  };
  // The calls run while the table is built, each with the same m_sErr; the loop then checks the
  // results, with the text as label. DeleteFile below also compares its message.
  const Case cases[] = {
      {"OpenUpload: disconnected Target FS", fs.OpenUpload("/a", info, m_err, m_sErr)},
      {"OpenDownload: disconnected Target FS", fs.OpenDownload("/a", info, m_err, m_sErr)},
      {"ListDir: disconnected Target FS", fs.ListDir("/", false, list, m_err, m_sErr)},
      {"GetInfo: disconnected Target FS", fs.GetInfo("/a", info, m_err, m_sErr)},
      {"MakeFolder: disconnected Target FS", fs.MakeFolder("/a", m_err, m_sErr)},
      {"SetRootDir: disconnected Target FS", fs.SetRootDir("/a", m_err, m_sErr)},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.bOk) << c.pszText;
  EXPECT_FALSE(fs.DeleteFile("/a", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "DeleteFile: disconnected Target FS");
  EXPECT_EQ(S(fs.GetStr(QzFileSys::eFsProps(0))), "Zip FS");
  EXPECT_EQ(fs.GetInt(QzFileSys::eFsProps(106)), 32768);
  EXPECT_EQ(fs.GetInt(QzFileSys::eFsProps(132)), 12);
  auto pFs = Make({2, 0, false});
  EXPECT_FALSE(pFs->SetRootDir("", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr),
            "Cannot compress file system starting at the root folder, use lower level folder");
}

TEST_F(ZipFsTest, LongNamesAreShortenedAndTranslatedBack) {
  for (bool bNames : {false, true}) {
    SCOPED_TRACE(bNames ? "encrypted names" : "plain names");
    auto pFs = Make({2, 0, bNames});
    pFs->m_nMaxNameLen = 40;
    const std::string sFolder = bNames ? "/enc" : "/plain";
    ASSERT_TRUE(pFs->MakeFolder(C(sFolder), m_err, m_sErr)) << S(m_sErr);
    // 40 characters fit the limit alone, but not with the 6 of the suffix.
    const std::string sLong(40, 'L');
    const std::string sFits(34, 'F');  // 34 + ".qzzip" = 40
    ASSERT_TRUE(Put(*pFs, (sFolder + "/" + sLong).c_str(), "long")) << S(m_sErr);
    // The exact fit can be worked out only for plain names, where 34 + 6 = 40 is the stored
    // length.
    if (!bNames) {
      ASSERT_TRUE(Put(*pFs, (sFolder + "/" + sFits).c_str(), "fits")) << S(m_sErr);
    }
    CStr sTarget;
    bool bRaw = false;
    ASSERT_TRUE(pFs->GetTargetPathLeg(C(sLong), sTarget, bRaw, m_err, m_sErr));
    // The shortened name fills the limit: 27 characters, the '^' mark at index 27 and 12 more.
    EXPECT_EQ(sTarget.GetLength(), 40);
    EXPECT_EQ(sTarget[27], '^');
    if (!bNames) {
      EXPECT_EQ(S(sTarget).substr(0, 27), sLong.substr(0, 27));
      ASSERT_TRUE(pFs->GetTargetPathLeg(C(sFits), sTarget, bRaw, m_err, m_sErr));
      EXPECT_EQ(S(sTarget), sFits + ".qzzip");
    }
    std::vector<std::string> want = {sLong};
    if (!bNames) want.push_back(sFits);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(*pFs, sFolder.c_str()), want);
    // A fresh process's view: no records, no state file; the archive's
    // entry name gives the name back.
    ASSERT_TRUE(pFs->Commit(m_err, m_sErr)) << S(m_sErr);
    // The first adapter has to go before the new one connects, since adapters on one target share
    // records in memory.
    pFs.reset();
    auto pFresh = Make({2, 0, bNames});
    pFresh->m_nMaxNameLen = 40;
    CStr sFolderTarget;
    ASSERT_TRUE(pFresh->GetTargetPath(C(sFolder), sFolderTarget, m_err, m_sErr));
    CStr sState;
    ASSERT_TRUE(pFresh->AddCacheFileNameToTargetPath("qz_zipfs_state", sFolderTarget, sState, m_err,
                                                     m_sErr));
    // unlink must succeed, which also proves that the commit had written the state file.
    ASSERT_EQ(unlink((Vault() + S(sState)).c_str()), 0) << S(sState);
    EXPECT_EQ(Names(*pFresh, sFolder.c_str()), want);
    std::string sBack;
    ASSERT_TRUE(Get(*pFresh, (sFolder + "/" + sLong).c_str(), sBack)) << S(m_sErr);
    EXPECT_EQ(sBack, "long");
  }
}

TEST_F(ZipFsTest, ForeignItemsInTheTarget) {
  auto pFs = Make({2, 0, false});
  ASSERT_TRUE(Put(*pFs, "/ok.txt", "ok"));
  // These seven items do not spoil the listing; they are left out and ok.txt alone is returned.
  for (const char* psz : {".DS_Store", "desktop.ini", "thumbs.db", "_qzdata_", "x1", "x2", "x3"})
    std::ofstream(Vault() + "/" + psz) << "junk";
  EXPECT_EQ(Names(*pFs, "/"), (std::vector<std::string>{"ok.txt"}));
  // One foreign item more turns the same listing into an error that names some of them and goes on
  // with " and others".
  std::ofstream(Vault() + "/Thumbs.db") << "junk";
  TAV::CTavList<CFileInfo> list;
  EXPECT_FALSE(pFs->ListDir("/", false, list, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("Cannot decrypt file names ", 0), 0u) << S(m_sErr);
  EXPECT_NE(S(m_sErr).find(" and others"), std::string::npos) << S(m_sErr);
  // Raw paths: listing gives nothing, other operations refuse them.
  ASSERT_EQ(mkdir((Vault() + "/rawdir").c_str(), 0700), 0);
  std::ofstream(Vault() + "/rawdir/inside") << "junk";
  // The prefix marks a name that is used on the target as it stands. rawdir holds a file, and
  // still the listing succeeds with no items.
  EXPECT_TRUE(pFs->ListDir("/#cannot-decrypt-name#rawdir", false, list, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(list.GetCount(), 0u);
  CFileInfo info;
  EXPECT_FALSE(pFs->OpenDownload("/#cannot-decrypt-name#x1", info, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Name cannot be decrypted");
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 18);
  // Deleting by raw name is the exception and works, which gives a way to remove such items;
  // opening and moving are refused.
  EXPECT_TRUE(pFs->DeleteFile("/#cannot-decrypt-name#x1", m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(pFs->MoveFile("/#cannot-decrypt-name#x2", "/y", m_err, m_sErr));
}

TEST_F(ZipFsTest, AdaptersOnOneTargetShareTheirRecords) {
  auto pFirst = Make({2, 0, false});
  auto pSecond = Make({2, 0, false});
  ASSERT_TRUE(Put(*pFirst, "/shared.txt", "12345"));
  // The second adapter knows the size from the shared records.
  EXPECT_EQ(StoredNames(Vault()).count("qz_zipfs_state.qzzip"), 0u);
  CFileInfo info;
  ASSERT_TRUE(pSecond->GetInfo("/shared.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  // The first disconnect writes nothing while the second is attached; the
  // second writes the state file.
  pFirst.reset();
  EXPECT_EQ(StoredNames(Vault()).count("qz_zipfs_state.qzzip"), 0u);
  pSecond.reset();
  EXPECT_EQ(StoredNames(Vault()).count("qz_zipfs_state.qzzip"), 1u);
  // A later adapter reads the state file: an upload into a folder never
  // listed merges with what the file holds.
  auto pThird = Make({2, 0, false});
  ASSERT_TRUE(Put(*pThird, "/more.txt", "678"));
  pThird.reset();
  auto pFourth = Make({2, 0, false});
  ZipFolderCacheInfo rec;
  ASSERT_TRUE(pFourth->ReadCacheFile("", rec, m_err, m_sErr)) << S(m_sErr);
  // Both uploads are there, so the third adapter added its record to the stored one and did not
  // replace the file with its own.
  EXPECT_EQ(rec.m_mapFiles.size(), 2u);
  EXPECT_EQ(rec.m_mapFiles[C("shared.txt")].m_nSize, 5);
  EXPECT_EQ(rec.m_mapFiles[C("more.txt")].m_nSize, 3);
  // After the records are gone the flush says so.
  EXPECT_EQ(g_ZipFSCacheManager.DetachUrl(pFourth->m_sTargetUrl), 0);
  // DetachUrl returned 0, so no adapter counts as attached any more and the records can be
  // removed.
  EXPECT_TRUE(g_ZipFSCacheManager.RemoveUrl(pFourth->m_sTargetUrl));
  EXPECT_FALSE(pFourth->Commit(m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "ZipFileSysCache::Commit: cache for target FS has already been removed");
}

TEST_F(ZipFsTest, TheStateFileSparesHeaderReads) {
  auto pFs = Make({2, 2, true});
  ASSERT_TRUE(Put(*pFs, "/s.txt", "12345"));
  CStr sTarget;
  ASSERT_TRUE(pFs->GetTargetPath("/s.txt", sTarget, m_err, m_sErr));
  pFs.reset();  // the disconnect writes the state file
  // The archive emptied behind the adapter's back, its time kept: sizes
  // still come from the state file.
  const std::string sArc = Vault() + S(sTarget);
  struct stat st = {};
  ASSERT_EQ(stat(sArc.c_str(), &st), 0);
  ASSERT_EQ(truncate(sArc.c_str(), 0), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // The time is what ties a stored record to its archive. With it put back, the empty file still
  // matches and the size 5 comes from the record.
  ASSERT_EQ(utimensat(AT_FDCWD, sArc.c_str(), times, 0), 0);
  auto pFresh = Make({2, 2, true});
  TAV::CTavList<CFileInfo> list;
  ASSERT_TRUE(pFresh->ListDir("/", false, list, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(S(list.GetHead().sNameA), "s.txt");
  EXPECT_EQ(list.GetHead().size, 5);
  // Another time: the header is read again, and this one is gone.
  times[1].tv_sec += 10;
  // 10 seconds later the record no longer fits, so the header is read from a file of 0 bytes, and
  // that fails.
  ASSERT_EQ(utimensat(AT_FDCWD, sArc.c_str(), times, 0), 0);
  CFileInfo info;
  EXPECT_FALSE(pFresh->GetInfo("/s.txt", info, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "ZipFileSys: wrong header length");
}

TEST_F(ZipFsTest, ACipherWithoutPasswordRefusesTransfers) {
  std::unique_ptr<ZipFileSys> pFs(new ZipFileSys());
  // Cipher 2 is set but property 141 is not. Connecting still works; the refusal comes with the
  // first upload, which leaves nothing on the target.
  pFs->SetPropInt(QzFileSys::eFsProps(142), 2);
  pFs->SetPropInt(QzFileSys::eFsProps(143), 2);
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("file://" + Vault());
  ASSERT_TRUE(pFs->ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Put(*pFs, "/x.txt", "x"));
  EXPECT_TRUE(StoredNames(Vault()).empty());
}

TEST_F(ZipFsTest, MovesAndDeletesKeepTheRecords) {
  auto pFs = Make({2, 2, true});
  ASSERT_TRUE(pFs->MakeFolder("/d", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Put(*pFs, "/d/one.txt", "1"));
  // Two moves in a row, first the file and then its folder. Names are encrypted here, and the item
  // must still be listed and opened under the new path.
  ASSERT_TRUE(pFs->MoveFile("/d/one.txt", "/d/two.txt", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(pFs->MoveFolder("/d", "/e", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(*pFs, "/e"), (std::vector<std::string>{"two.txt"}));
  std::string sBack;
  ASSERT_TRUE(Get(*pFs, "/e/two.txt", sBack)) << S(m_sErr);
  EXPECT_EQ(sBack, "1");
  ASSERT_TRUE(pFs->DeleteFile("/e/two.txt", m_err, m_sErr)) << S(m_sErr);
  // Flushes the records of /e before the folder is deleted. The root must then list as empty.
  ASSERT_TRUE(pFs->Commit(m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(pFs->DeleteFolder("/e", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(*pFs, "/"), std::vector<std::string>{});
}

TEST_F(ZipFsTest, TheRegistryAndTheExpanderMakeIt) {
  // No target is given here; the object is asked only for its URL prefix.
  TAV::CTavAutoPtr<QzFileSys> pProto(FileSysLib::CreateByUrl("zip://"));
  ASSERT_TRUE(pProto);
  EXPECT_EQ(S(pProto->GetStr(QzFileSys::eFsProps(1))), "zip://");
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(QzZipFileSysInit(err, sErr));  // a second call changes nothing
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("file://" + Vault());
  coords.opts.nCompressType = 2;
  coords.opts.nCipherType = 2;
  coords.opts.SetPwd(kClear);
  TAV::CTavAutoPtr<QzFileSys> pFs;
  // The URL names a plain local folder. The compression and cipher options make QzExpandConnectFS
  // put the zip adapter on top, as the name "Zip FS" shows.
  ASSERT_TRUE(QzExpandConnectFS(pFs, coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(pFs->GetStr(QzFileSys::eFsProps(0))), "Zip FS");
  ASSERT_TRUE(Put(*pFs, "/via-options.txt", "options"));
  std::string sBack;
  ASSERT_TRUE(Get(*pFs, "/via-options.txt", sBack)) << S(m_sErr);
  EXPECT_EQ(sBack, "options");
  EXPECT_EQ(StoredNames(Vault()).count("via-options.txt.qzzip"), 1u);
}

}  // namespace
}  // namespace zemo::test
