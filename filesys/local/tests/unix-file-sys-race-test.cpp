// unix-file-sys-race-test.cpp: no path operation of the local file system
// can be carried outside its root by a folder that is swapped for a link
// while the operation runs.
//
// Inside the root, "swap" is a folder; next to it lie two links to a decoy
// folder outside the root (one absolute, one climbing with ".."). A thread
// keeps exchanging "swap" with one link and back (renameat2 with
// RENAME_EXCHANGE: at every moment "swap" is either the folder or a link),
// while the test thread runs every path-taking operation on items below
// "/swap", round after round. The decoy holds items of the same names that
// differ from those inside (size, link target, owner, attributes, an extra
// entry). Afterwards nothing outside the root may have changed, not even
// its change times, and no answer may have described an item of the
// decoy. The rounds run both through openat2 and through the component
// walk that stands in for it on older kernels.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filesys/qz-ext-attr-map.h"
#include "filesys/local/unix-file-sys-options.h"
#include "filesys/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Operation calls of one test run, spread over every operation.
constexpr int kCalls = 20000;
// An owner only the decoy's items have (when the test may give it).
constexpr uid_t kDecoyId = 12345;

std::string ReadLinkText(const std::string& sPath) {
  char buf[PATH_MAX];
  ssize_t n = readlink(sPath.c_str(), buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, n);
}

// Everything about one item that an operation could change: status
// (with the change time, which every change of metadata moves), content,
// link target, user attributes and access list.
std::string Describe(const std::string& sPath) {
  struct stat st;
  if (lstat(sPath.c_str(), &st) != 0) return "missing";
  char szHead[256];
  snprintf(szHead, sizeof szHead, "mode=%o uid=%u gid=%u size=%lld mtime=%lld.%ld ctime=%lld.%ld",
           st.st_mode, st.st_uid, st.st_gid, static_cast<long long>(st.st_size),
           static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
           static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  std::string s = szHead;
  if (S_ISLNK(st.st_mode)) return s + " -> " + ReadLinkText(sPath);
  char names[4096];
  ssize_t n = llistxattr(sPath.c_str(), names, sizeof names);
  for (ssize_t i = 0; n > 0 && i < n; i += static_cast<ssize_t>(strlen(names + i)) + 1) {
    char value[256];
    ssize_t nValue = lgetxattr(sPath.c_str(), names + i, value, sizeof value);
    s += " xattr " + std::string(names + i) + "=" + std::string(value, nValue > 0 ? nValue : 0);
  }
  if (S_ISREG(st.st_mode)) {
    FILE* pFile = fopen(sPath.c_str(), "rb");
    char buf[256];
    size_t nRead = pFile ? fread(buf, 1, sizeof buf, pFile) : 0;
    if (pFile) fclose(pFile);
    s += " data=" + std::string(buf, nRead);
  }
  return s;
}

// The description of every item of a tree, by path.
void Snapshot(const std::string& sPath, std::map<std::string, std::string>& out) {
  out[sPath] = Describe(sPath);
  struct stat st;
  if (lstat(sPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  for (const auto& entry : std::filesystem::directory_iterator(sPath)) {
    Snapshot(entry.path().string(), out);
  }
}

class UnixFsRaceTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    m_sRoot = m_dir.File("root");
    m_sDecoy = m_dir.File("decoy");
    for (const char* psz : {"root", "root/swap", "root/swap/d", "decoy", "decoy/d"}) {
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0) << psz;
    }
    for (const char* pszSide : {"root/swap/", "decoy/"}) {
      const bool bDecoy = pszSide[0] == 'd';
      const std::string sSide = pszSide;
      m_dir.Write(sSide + "f", bDecoy ? "decoy-content" : "in");
      m_dir.Write(sSide + "m", bDecoy ? "decoy-m" : "m");
      m_dir.Write(sSide + "victim", bDecoy ? "decoy-victim" : "v");
      ASSERT_EQ(symlink(bDecoy ? "decoy-target" : "inside-target", m_dir.File(sSide + "l").c_str()),
                0);
      ASSERT_EQ(symlink("f", m_dir.File(sSide + "l2").c_str()), 0);
    }
    m_dir.Write("decoy/decoy-only", "x");
    m_dir.Write("root/f0", "f0");
    ASSERT_EQ(symlink(m_sDecoy.c_str(), m_dir.File("root/to_decoy_abs").c_str()), 0);
    ASSERT_EQ(symlink("../decoy", m_dir.File("root/to_decoy_rel").c_str()), 0);
    MarkDecoy();
    m_sRealRoot = RealPath(m_sRoot);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_sRoot).c_str();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
    g_bIsServer = true;
    g_bLocalFsAllowOwnerChange = true;
    UnixFileSys::s_bUseOpenat2 = GetParam();
  }
  void TearDown() override {
    g_bIsServer = m_bServer;
    g_bLocalFsAllowOwnerChange = false;
    UnixFileSys::s_bUseOpenat2 = true;
  }

  static std::string RealPath(const std::string& s) {
    char* psz = realpath(s.c_str(), nullptr);
    std::string sReal = psz ? psz : "";
    free(psz);
    return sReal;
  }

  // What only the decoy's items carry, where the system lets the test set
  // it: an owner, a user attribute, an access list entry.
  void MarkDecoy() {
    const std::string sFile = m_sDecoy + "/f";
    m_bDecoyOwner = geteuid() == 0 && lchown(sFile.c_str(), kDecoyId, kDecoyId) == 0;
    m_bDecoyXattr = setxattr(sFile.c_str(), "user.decoy", "1", 1, 0) == 0;
    acl_t acl = acl_from_text("u::rw-,u:12345:r--,g::r--,m::r--,o::r--");
    m_bDecoyAcl = acl != nullptr && acl_set_file(sFile.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    if (acl != nullptr) acl_free(acl);
  }

  // Everything outside the root: the decoy's tree and the other items
  // next to the root.
  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> all;
    Snapshot(m_sDecoy, all);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
      all["name " + entry.path().filename().string()] = "";
    }
    return all;
  }

  // Exchanges "swap" with one link to the decoy and back, over and over,
  // until told to stop; counts the exchanges.
  void Swap(std::atomic<bool>& bStop, std::atomic<long>& nSwaps) {
    const std::string sSwap = m_sRoot + "/swap";
    const std::string sLinks[2] = {m_sRoot + "/to_decoy_abs", m_sRoot + "/to_decoy_rel"};
    for (long n = 0; !bStop.load(std::memory_order_relaxed); n++) {
      const std::string& sLink = sLinks[(n / 2) % 2];
      if (renameat2(AT_FDCWD, sSwap.c_str(), AT_FDCWD, sLink.c_str(), RENAME_EXCHANGE) != 0) {
        ADD_FAILURE() << "exchange: " << strerror(errno);
        return;
      }
      nSwaps.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // Read by the operations of a round.
 public:
  bool m_bServer = g_bIsServer;
  bool m_bDecoyOwner = false;
  bool m_bDecoyXattr = false;
  bool m_bDecoyAcl = false;
  zemo::test::CTempDir m_dir;
  std::string m_sRoot, m_sRealRoot, m_sDecoy;
  UnixFileSys m_fs;
};

// One operation of a round: runs it and checks what it answered (every
// answer must come from inside the root). True when its main call
// succeeded, which happens while "swap" is the folder.
struct Op {
  const char* pszName;
  bool (*fn)(UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr);
};

std::string ReadOpen(UnixFileSys& fs, uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  std::string sData;
  uint8_t buf[64];
  for (uint32_t nRead = 1; nRead > 0;) {
    if (!fs.ReadBuf(nHandle, buf, sizeof buf, nRead, err, sErr)) break;
    sData.append(reinterpret_cast<const char*>(buf), nRead);
  }
  fs.CloseFile(nHandle, err, sErr);
  return sData;
}

const Op kOps[] = {
    {"GetInfo",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CFileInfo info;
       if (!fs.GetInfo("/swap/f", info, err, sErr)) return false;
       EXPECT_EQ(info.size, 2);
       return true;
     }},
    {"ListDir",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       TAV::CTavList<CFileInfo> entries;
       if (!fs.ListDir("/swap", false, entries, err, sErr)) return false;
       for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
         EXPECT_NE(S(entries.GetNext(pos).sNameA), "decoy-only");
       }
       return true;
     }},
    {"GetFileOwner",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CStr sOwner;
       if (!fs.GetFileOwner("/swap/f", sOwner, err, sErr)) return false;
       EXPECT_EQ(S(sOwner).find("12345"), std::string::npos) << S(sOwner);
       return true;
     }},
    {"SetFileOwner",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CStr sOwner;
       sOwner.Format("%u", static_cast<unsigned>(geteuid()));
       return fs.SetFileOwner("/swap/f", sOwner, err, sErr);
     }},
    {"GetLinkInfo",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CStr sTarget;
       bool bDrill = false;
       if (!fs.GetLinkInfo("/swap/l", sTarget, bDrill, err, sErr)) return false;
       EXPECT_EQ(S(sTarget), "inside-target");
       return true;
     }},
    {"GetLinkTargetInfo",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CFileInfo info;
       if (!fs.GetLinkTargetInfo("/swap/l2", info, err, sErr)) return false;
       EXPECT_EQ(info.size, 2);
       return true;
     }},
    {"GetExtendedAttrs",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CMapCStringAtoCTavBlob attrs;
       if (!fs.GetExtendedAttrs("/swap/f", attrs, err, sErr)) return false;
       EXPECT_EQ(attrs.Lookup("decoy"), nullptr);
       return true;
     }},
    {"SetExtendedAttrs",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CMapCStringAtoCTavBlob attrs;
       attrs.SetAt("inside", CTavBlob("1", 1));
       return fs.SetExtendedAttrs("/swap/f", attrs, err, sErr) || !t.m_bDecoyXattr;
     }},
    {"GetFileACL",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CStr sAcl;
       if (!fs.GetFileACL("/swap/f", sAcl, err, sErr)) return false;
       EXPECT_EQ(S(sAcl).find("12345"), std::string::npos) << S(sAcl);
       return true;
     }},
    {"SetFileACL",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       return fs.SetFileACL("/swap/f", "", err, sErr) || !t.m_bDecoyAcl;
     }},
    {"GetRealPath",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CStr sReal;
       if (!fs.GetRealPath("/swap/f", sReal, err, sErr)) return false;
       EXPECT_EQ(S(sReal).rfind(t.m_sRealRoot + "/", 0), 0u) << S(sReal);
       return true;
     }},
    {"SetFileModTime",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       return fs.SetFileModTime("/swap/f", 1500000000, 0, err, sErr);
     }},
    {"SetFolderModTime",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       return fs.SetFolderModTime("/swap/d", 1500000000, 0, err, sErr);
     }},
    {"SetAttributes",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       return fs.SetAttributes("/swap/f", QzAttr_UnixBits | 0600, err, sErr);
     }},
    {"OpenFile for reading",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CFileInfo info;
       if (!fs.OpenFile(3, "/swap/f", 0, info, err, sErr)) return false;
       EXPECT_EQ(ReadOpen(fs, 3, err, sErr), "in");
       return true;
     }},
    {"OpenFile creating, DeleteFile",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CFileInfo info;
       if (fs.OpenFile(4, "/swap/victim", 64 | 1, info, err, sErr)) fs.CloseFile(4, err, sErr);
       return fs.DeleteFile("/swap/victim", err, sErr);
     }},
    {"OpenDownload",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CFileInfo info;
       if (!fs.OpenDownload("/swap/f", info, err, sErr)) return false;
       EXPECT_EQ(info.size, 2);
       EXPECT_EQ(ReadOpen(fs, 0, err, sErr), "in");
       return true;
     }},
    {"OpenUpload, DeleteFile",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CFileInfo info;
       if (fs.OpenUpload("/swap/up", info, err, sErr)) fs.CloseUpload(true, err, sErr);
       return fs.DeleteFile("/swap/up", err, sErr);
     }},
    {"SetFileLengthByName, DeleteFile",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       fs.SetFileLengthByName("/swap/len", 5, 0, err, sErr);
       return fs.DeleteFile("/swap/len", err, sErr);
     }},
    {"MakeFolder, DeleteFolder",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       fs.MakeFolder("/swap/d/new", err, sErr);
       const bool bOk = fs.DeleteFolder("/swap/d/new", err, sErr);
       fs.MakeFolder("/swap/newd", err, sErr);
       return fs.DeleteFolder("/swap/newd", err, sErr) || bOk;
     }},
    {"CreateLink, DeleteLink",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       fs.CreateLink("/swap/newl", "f", err, sErr);
       return fs.DeleteLink("/swap/newl", err, sErr);
     }},
    {"MoveFile out and back",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       const bool bOut = fs.MoveFile("/swap/m", "/mv", err, sErr);
       if (bOut) {
         EXPECT_EQ(t.m_dir.Read("root/mv"), "m") << "pulled in from outside";
       }
       return fs.MoveFile("/mv", "/swap/m", err, sErr) || bOut;
     }},
    {"MoveFileFromLocal, DeleteFile",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       t.m_dir.Write("root/stage", "stage");
       fs.MoveFileFromLocal(t.m_dir.File("root/stage").c_str(), "/swap/fromlocal", err, sErr);
       return fs.DeleteFile("/swap/fromlocal", err, sErr);
     }},
    {"CopyFileFs in and out",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       CFileInfo info;
       const bool bIn = fs.CopyFileFs("/swap/f", "/copy", info, err, sErr);
       if (bIn) {
         EXPECT_EQ(t.m_dir.Read("root/copy"), "in");
       }
       fs.CopyFileFs("/f0", "/swap/newc", info, err, sErr);
       return fs.DeleteFile("/swap/newc", err, sErr) || bIn;
     }},
    {"GetFreeDiskSpace",
     [](UnixFsRaceTest&, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       int64_t nFree = 0, nTotal = 0, nAvail = 0;
       return fs.GetFreeDiskSpace("/swap/d", nFree, nTotal, nAvail, err, sErr);
     }},
};

TEST_P(UnixFsRaceTest, SwappedFoldersNeverCarryAnOperationOutside) {
  // One exchange there and back: the file system must have them.
  for (int i = 0; i < 2; i++) {
    if (renameat2(AT_FDCWD, (m_sRoot + "/swap").c_str(), AT_FDCWD,
                  (m_sRoot + "/to_decoy_abs").c_str(), RENAME_EXCHANGE) != 0) {
      ASSERT_TRUE(errno == EINVAL || errno == ENOSYS) << strerror(errno);
      GTEST_SKIP() << "this file system cannot exchange names: " << strerror(errno);
    }
  }
  const std::map<std::string, std::string> before = Outside();
  std::atomic<bool> bStop{false};
  std::atomic<long> nSwaps{0};
  std::thread swapper([&] { Swap(bStop, nSwaps); });
  constexpr int kOpCount = static_cast<int>(sizeof(kOps) / sizeof(kOps[0]));
  std::vector<int> succeeded(kOpCount, 0);
  for (int nCall = 0; nCall < kCalls && !HasFailure(); nCall++) {
    const Op& op = kOps[nCall % kOpCount];
    SCOPED_TRACE(op.pszName);
    TavTermErr err;
    CStr sErr;
    if (op.fn(*this, m_fs, err, sErr)) succeeded[nCall % kOpCount]++;
  }
  bStop = true;
  swapper.join();
  EXPECT_GT(nSwaps.load(), 0);
  // Refusing everything would pass the checks below: each operation must
  // also have worked while "swap" was the folder.
  for (int i = 0; i < kOpCount; i++) EXPECT_GT(succeeded[i], 0) << kOps[i].pszName;
  const std::map<std::string, std::string> after = Outside();
  for (const auto& [sPath, sWas] : before) {
    auto it = after.find(sPath);
    EXPECT_TRUE(it != after.end() && it->second == sWas)
        << sPath << "\n  before: " << sWas
        << "\n  after:  " << (it == after.end() ? "missing" : it->second);
  }
  for (const auto& [sPath, sNow] : after) {
    EXPECT_TRUE(before.count(sPath) == 1) << "appeared outside: " << sPath << " " << sNow;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernel, UnixFsRaceTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("openat2") : std::string("walk");
                         });

}  // namespace
