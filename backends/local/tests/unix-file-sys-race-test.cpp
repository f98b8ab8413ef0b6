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
//
// Items made with an owner for new items must get it where they were made:
// the operation reports success exactly when the item is there, in the
// swapped folder (reached through a descriptor the test holds).
//
// The folder monitor is started and stopped on "/swap" and on the root,
// round after round, with the same thread swapping. While each round holds
// the swapping thread, no watch of the process may be on a decoy folder,
// and after items are made in the decoy and a marker inside, no change up
// to the marker may name a decoy item or carry a decoy item's time.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backends/local/unix-file-sys-options.h"
#include "backends/local/unix-file-sys.h"
#include "portable/files/tav-ext-attr-map.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Operation calls of one test run, spread over every operation.
constexpr int kCalls = 20000;
// An owner only the decoy's items have (when the test may give it).
constexpr uid_t kDecoyId = 12345;
// Monitor rounds of one test run; a modification time only decoy items
// have in the monitor test.
constexpr int kMonitorRounds = 300;
constexpr time_t kDecoyTime = 1111111111;

// Lets the test thread hold the swapping thread between two exchanges.
class CSwapGate {
 public:
  // Returns once the swapping thread waits and makes no exchange.
  void Hold() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bHold = true;
    m_cv.wait(lock, [this] { return m_bHeld; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHold = false;
    m_cv.notify_all();
  }
  // The swapping thread's side, before each exchange.
  void Pass(const std::atomic<bool>& bStop) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bHold) return;
    m_bHeld = true;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return !m_bHold || bStop.load(); });
    m_bHeld = false;
  }
  void Stop(std::atomic<bool>& bStop) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bStop = true;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bHold = false;
  bool m_bHeld = false;
};

// The inodes of every folder an inotify instance of this process watches,
// read from /proc/self/fdinfo.
std::set<unsigned long> WatchedInodes() {
  std::set<unsigned long> inos;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string sLine; std::getline(info, sLine);) {
      const size_t nAt = sLine.find(" ino:");
      if (sLine.rfind("inotify ", 0) == 0 && nAt != std::string::npos) {
        inos.insert(std::stoul(sLine.substr(nAt + 5), nullptr, 16));
      }
    }
  }
  return inos;
}

unsigned long InodeOf(int fd, const char* pszName) {
  struct stat st;
  const int nFlags = AT_SYMLINK_NOFOLLOW | (pszName[0] == 0 ? AT_EMPTY_PATH : 0);
  return fstatat(fd, pszName, &st, nFlags) == 0 ? st.st_ino : 0;
}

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
    m_fdSwap = open(m_dir.File("root/swap").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(m_fdSwap, 0);
    m_sOwner = std::to_string(geteuid()) + ":" + std::to_string(getegid());
  }
  void TearDown() override {
    if (m_fdSwap >= 0) close(m_fdSwap);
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
  void Swap(std::atomic<bool>& bStop, std::atomic<long>& nSwaps, CSwapGate* pGate = nullptr) {
    const std::string sSwap = m_sRoot + "/swap";
    const std::string sLinks[2] = {m_sRoot + "/to_decoy_abs", m_sRoot + "/to_decoy_rel"};
    for (long n = 0; !bStop.load(std::memory_order_relaxed); n++) {
      if (pGate != nullptr) pGate->Pass(bStop);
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
  int m_fdSwap = -1;     // the swapped folder, whatever its name
  std::string m_sOwner;  // the test's own "uid:gid", an owner it may give
  UnixFileSys m_fs;
};

// After an operation that was to make `pszName` in the swapped folder with
// the owner for new items: it reported success exactly when the item is
// there, and the item has that owner. Removes the item.
bool CheckMadeWithOwner(UnixFsRaceTest& t, bool bMade, const char* pszName, int nRemoveFlags,
                        const CStr& sErr) {
  struct stat st;
  const bool bThere = fstatat(t.m_fdSwap, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0;
  EXPECT_EQ(bMade, bThere) << pszName << ": " << S(sErr);
  if (bThere) {
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(unlinkat(t.m_fdSwap, pszName, nRemoveFlags), 0) << strerror(errno);
  }
  return bMade;
}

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
    {"MakeFolder with an owner for new items",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       fs.m_sNewItemOwnerA = t.m_sOwner.c_str();
       const bool bMade = fs.MakeFolder("/swap/owned-d", err, sErr);
       fs.m_sNewItemOwnerA.Empty();
       return CheckMadeWithOwner(t, bMade, "owned-d", AT_REMOVEDIR, sErr);
     }},
    {"CreateLink with an owner for new items",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       fs.m_sNewItemOwnerA = t.m_sOwner.c_str();
       const bool bMade = fs.CreateLink("/swap/owned-l", "f", err, sErr);
       fs.m_sNewItemOwnerA.Empty();
       return CheckMadeWithOwner(t, bMade, "owned-l", 0, sErr);
     }},
    {"MoveFileFromLocal with an owner for new items",
     [](UnixFsRaceTest& t, UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
       t.m_dir.Write("root/stage-owned", "stage");
       fs.m_sNewItemOwnerA = t.m_sOwner.c_str();
       const bool bMade = fs.MoveFileFromLocal(t.m_dir.File("root/stage-owned").c_str(),
                                               "/swap/owned-m", err, sErr);
       fs.m_sNewItemOwnerA.Empty();
       return CheckMadeWithOwner(t, bMade, "owned-m", 0, sErr);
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

// Gives every decoy item, and the decoy, the time only decoy items have.
void MarkDecoyTimes(const std::string& sDecoy) {
  std::map<std::string, std::string> items;
  Snapshot(sDecoy, items);
  const struct timespec times[2] = {{kDecoyTime, 0}, {kDecoyTime, 0}};
  for (const auto& item : items) {
    ASSERT_EQ(utimensat(AT_FDCWD, item.first.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << item.first;
  }
}

// Collects the monitor's changes until one names `sMarker` (true) or
// changes were lost (false: the round proves nothing), checking that none
// names or describes a decoy item.
bool CollectUntilMarker(UnixFileSys& fs, const std::string& sMarker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    TAV::CTavList<CFsItemChange> changes;
    TavTermErr err;
    CStr sErr;
    if (!fs.GetChangedItems(changes, err, sErr)) {
      ADD_FAILURE() << S(sErr);
      return false;
    }
    bool bMarker = false, bLost = false;
    for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;) {
      const CFsItemChange& change = changes.GetNext(pos);
      const std::string sPath = S(change.m_sPath);
      EXPECT_EQ(sPath.find("outside-"), std::string::npos) << "a decoy item reported: " << sPath;
      EXPECT_EQ(sPath.find("decoy-only"), std::string::npos) << "a decoy item reported: " << sPath;
      EXPECT_NE(change.m_tTime.GetTime(), kDecoyTime) << "a decoy item's time: " << sPath;
      bLost = bLost || change.m_eType == CFsItemChange::fsOverflow;
      bMarker =
          bMarker || (sPath.size() >= sMarker.size() &&
                      sPath.compare(sPath.size() - sMarker.size(), sMarker.size(), sMarker) == 0);
    }
    if (bMarker || bLost) return bMarker;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "the marker never came: " << sMarker;
  return false;
}

TEST_P(UnixFsRaceTest, MonitoringNeverWatchesOrReportsOutside) {
  for (int i = 0; i < 2; i++) {
    if (renameat2(AT_FDCWD, (m_sRoot + "/swap").c_str(), AT_FDCWD,
                  (m_sRoot + "/to_decoy_abs").c_str(), RENAME_EXCHANGE) != 0) {
      GTEST_SKIP() << "this file system cannot exchange names: " << strerror(errno);
    }
  }
  MarkDecoyTimes(m_sDecoy);
  const unsigned long nDecoyInodes[] = {InodeOf(AT_FDCWD, m_sDecoy.c_str()),
                                        InodeOf(AT_FDCWD, (m_sDecoy + "/d").c_str())};
  CSwapGate gate;
  std::atomic<bool> bStop{false};
  std::atomic<long> nSwaps{0};
  std::thread swapper([&] { Swap(bStop, nSwaps, &gate); });
  int nStarted[2] = {0, 0}, nSettled = 0;
  for (int nRound = 0; nRound < kMonitorRounds && !HasFailure(); nRound++) {
    const bool bRoot = nRound % 2 == 1;
    SCOPED_TRACE(bRoot ? "monitoring the root" : "monitoring the swapped folder");
    TavTermErr err;
    CStr sErr;
    const bool bStarted = m_fs.StartMonitoring(bRoot ? "/" : "/swap", err, sErr);
    gate.Hold();
    if (bStarted) {
      nStarted[bRoot]++;
      const std::set<unsigned long> watched = WatchedInodes();
      const unsigned long nTop = bRoot ? InodeOf(AT_FDCWD, m_sRoot.c_str()) : InodeOf(m_fdSwap, "");
      EXPECT_EQ(watched.count(nTop), 1u) << "the monitored folder is watched";
      for (unsigned long nIno : nDecoyInodes) EXPECT_EQ(watched.count(nIno), 0u) << "decoy watched";
      const std::string sN = std::to_string(nRound);
      m_dir.Write("decoy/outside-" + sN, "o");
      m_dir.Write("decoy/d/outside-" + sN, "o");
      const int fd = openat(m_fdSwap, "f", O_WRONLY | O_TRUNC | O_CLOEXEC);
      EXPECT_EQ(write(fd, "in", 2), 2);  // an inside item the decoy has too
      close(fd);
      const std::string sMarker = "marker-" + sN;
      close(openat(bRoot ? AT_FDCWD : m_fdSwap,
                   bRoot ? (m_sRoot + "/" + sMarker).c_str() : sMarker.c_str(),
                   O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      nSettled += CollectUntilMarker(m_fs, "/" + sMarker) ? 1 : 0;
      EXPECT_TRUE(m_fs.StopMonitoring(err, sErr)) << S(sErr);
      unlinkat(bRoot ? AT_FDCWD : m_fdSwap,
               bRoot ? (m_sRoot + "/" + sMarker).c_str() : sMarker.c_str(), 0);
      unlink(m_dir.File("decoy/outside-" + sN).c_str());
      unlink(m_dir.File("decoy/d/outside-" + sN).c_str());
    }
    gate.Release();
  }
  gate.Stop(bStop);
  swapper.join();
  EXPECT_GT(nSwaps.load(), 0);
  // Refusing every start would pass the checks above.
  EXPECT_GT(nStarted[0], 0) << "never started on the swapped folder";
  EXPECT_GT(nStarted[1], 0) << "never started on the root";
  EXPECT_GT(nSettled, 0) << "no round saw its marker";
}

INSTANTIATE_TEST_SUITE_P(Kernel, UnixFsRaceTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("openat2") : std::string("walk");
                         });

}  // namespace
