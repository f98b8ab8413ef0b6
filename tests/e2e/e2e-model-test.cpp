// e2e-model-test.cpp: the model test of a mounted remote computer. A
// random sequence of operations (create, write at random offsets, read,
// truncate, rename, unlink, mkdir, rmdir, symlink, fsync, close, reopen)
// runs both on the mount and on a local folder, with several files open at
// once; every result must match the local one. After each fsync and at
// the end the mounted tree equals the local tree, and so does the
// server's folder (where a file is open with writes not yet synced, only
// its presence is compared there); after a remount on the same cache
// folder the mounted trees are still the local ones.
//
// CI runs a handful of fixed seeds. A longer run with a random seed:
//   ZEMO_MODEL_SEED=random ZEMO_MODEL_OPS=5000 zemo_e2e_tests --gtest_filter='Model.*'
// A failure prints the seed and the count to replay it with, and the last
// operations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e-fixture.h"

namespace {

using zemo::e2e::CRemoteMount;
using zemo::e2e::TreeDiff;
using zemo::e2e::TreeOf;
using zemo::e2e::TTreeMap;

// The names the operations pick from: file operations mostly pick file
// names and folder operations folder names, but now and then any name, so
// that operations also run into the wrong kind of item.
const char* const kFiles[] = {"a", "b", "c", "d0/a", "d0/b", "d0/d2/a", "d1/a", "d1/b"};
const char* const kFolders[] = {"d0", "d1", "d0/d2"};
const char* const kLinkTargets[] = {"a", "d0/b", "nowhere"};
constexpr int kMaxOpen = 4;
constexpr int kMaxOffset = 320 * 1024;
constexpr int kMaxWrite = 64 * 1024;

// One file open on both sides.
struct SHandle {
  int fdMnt = -1, fdLoc = -1;
  std::string sPath;
  bool bDirty = false;  // written or truncated since it was opened or synced
};

// The outcome of one system call: 0, or the errno of its failure.
int Res(long n) { return n < 0 ? errno : 0; }

std::string ErrText(int e) { return e == 0 ? "ok" : strerror(e); }

// One run of the model: the two roots on the mount and locally, the
// server's folder that must follow the mount, the open files and a log of
// the latest operations.
class CModelRun {
 public:
  // With `bNames` the operations on names (rename, unlink, mkdir, rmdir,
  // symlink, truncate by name) join those on open files.
  CModelRun(std::string sMnt, std::string sLoc, std::string sSrv, uint64_t nSeed, bool bNames)
      : m_sMnt(std::move(sMnt)),
        m_sLoc(std::move(sLoc)),
        m_sSrv(std::move(sSrv)),
        m_rng(nSeed),
        m_bNames(bNames) {}
  ~CModelRun() {
    for (SHandle& h : m_handles) {
      close(h.fdMnt);
      close(h.fdLoc);
    }
  }

  // One random operation; false with the reason when the mount did not
  // behave like the local folder.
  bool Step(std::string& sWhy);
  // Closes every file, then compares all three trees.
  bool Finish(std::string& sWhy);
  std::string Log() const {
    std::string s;
    for (const std::string& l : m_log) s += "  " + l + "\n";
    return s;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
  std::string PickPath(bool bFolder = false) {
    if (Pick(10) == 0) bFolder = !bFolder;
    return bFolder ? kFolders[Pick(static_cast<int>(std::size(kFolders)))]
                   : kFiles[Pick(static_cast<int>(std::size(kFiles)))];
  }
  void Note(const std::string& s) {
    m_log.push_back(s);
    if (m_log.size() > 40) m_log.pop_front();
  }
  // Runs `fn` on the mounted root and on the local one; false when the
  // outcomes differ.
  template <class F>
  bool Both(const std::string& sWhat, F fn, std::string& sWhy);
  bool Compare(std::string& sWhy);
  int FindHandle(const std::string& sPath) const;
  bool CloseHandle(size_t i, std::string& sWhy);
  // Closes the files at `sPath` or below it.
  bool CloseUnder(const std::string& sPath, std::string& sWhy);

  bool Open(bool bCreate, std::string& sWhy);
  bool Write(std::string& sWhy);
  bool Read(std::string& sWhy);
  bool Truncate(std::string& sWhy);
  bool Fsync(std::string& sWhy);
  bool Rename(std::string& sWhy);
  bool NameOp(int nKind, std::string& sWhy);

  std::string m_sMnt, m_sLoc, m_sSrv;
  std::mt19937_64 m_rng;
  bool m_bNames;
  std::vector<SHandle> m_handles;
  std::deque<std::string> m_log;
};

template <class F>
bool CModelRun::Both(const std::string& sWhat, F fn, std::string& sWhy) {
  const int rMnt = fn(m_sMnt + "/", true);
  const int rLoc = fn(m_sLoc + "/", false);
  Note(sWhat + " -> " + ErrText(rLoc));
  if (rMnt == rLoc) return true;
  sWhy = sWhat + ": the mount gave " + ErrText(rMnt) + ", the local folder " + ErrText(rLoc);
  return false;
}

int CModelRun::FindHandle(const std::string& sPath) const {
  for (size_t i = 0; i < m_handles.size(); i++)
    if (m_handles[i].sPath == sPath) return static_cast<int>(i);
  return -1;
}

bool CModelRun::CloseHandle(size_t i, std::string& sWhy) {
  SHandle h = m_handles[i];
  m_handles.erase(m_handles.begin() + static_cast<long>(i));
  return Both(
      "close " + h.sPath,
      [&](const std::string&, bool bMnt) { return Res(close(bMnt ? h.fdMnt : h.fdLoc)); }, sWhy);
}

bool CModelRun::CloseUnder(const std::string& sPath, std::string& sWhy) {
  for (size_t i = m_handles.size(); i-- > 0;) {
    const std::string& s = m_handles[i].sPath;
    if ((s == sPath || s.compare(0, sPath.size() + 1, sPath + "/") == 0) && !CloseHandle(i, sWhy))
      return false;
  }
  return true;
}

bool CModelRun::Open(bool bCreate, std::string& sWhy) {
  const std::string sPath = PickPath();
  if (!CloseUnder(sPath, sWhy)) return false;
  // A create truncates, also right after the file was closed (the
  // kernel's release of that descriptor may come later than the open).
  const int nFlags = O_RDWR | O_NOFOLLOW | (bCreate ? O_CREAT | O_TRUNC : 0);
  int fd[2] = {-1, -1};
  const bool bOk = Both((bCreate ? "create " : "reopen ") + sPath,
                        [&](const std::string& sRoot, bool bMnt) {
                          fd[bMnt] = open((sRoot + sPath).c_str(), nFlags, 0644);
                          return Res(fd[bMnt]);
                        },
                        sWhy);
  if (fd[0] >= 0 && fd[1] >= 0) {
    m_handles.push_back({fd[1], fd[0], sPath, bCreate});
  } else {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  return bOk;
}

bool CModelRun::Write(std::string& sWhy) {
  SHandle& h = m_handles[Pick(static_cast<int>(m_handles.size()))];
  struct stat st;
  const off_t nEnd = fstat(h.fdLoc, &st) == 0 ? st.st_size : 0;
  // Half the writes go near the end (appends and overlaps), the rest anywhere.
  const off_t nOff = Pick(2) == 0 ? std::max<off_t>(0, nEnd - Pick(4096)) : Pick(kMaxOffset);
  std::string sData(1 + Pick(kMaxWrite), '\0');
  for (char& c : sData) c = static_cast<char>(m_rng());
  h.bDirty = true;
  ssize_t n[2] = {0, 0};
  const std::string sWhat = "write " + h.sPath + " at " + std::to_string(nOff) + ", " +
                            std::to_string(sData.size()) + " bytes";
  if (!Both(
          sWhat,
          [&](const std::string&, bool bMnt) {
            n[bMnt] = pwrite(bMnt ? h.fdMnt : h.fdLoc, sData.data(), sData.size(), nOff);
            return Res(n[bMnt]);
          },
          sWhy))
    return false;
  if (n[0] == n[1]) return true;
  sWhy = sWhat + ": the mount wrote " + std::to_string(n[1]) + ", the local folder " +
         std::to_string(n[0]);
  return false;
}

bool CModelRun::Read(std::string& sWhy) {
  SHandle& h = m_handles[Pick(static_cast<int>(m_handles.size()))];
  const off_t nOff = Pick(kMaxOffset);
  const size_t nLen = 1 + Pick(kMaxWrite);
  std::string s[2] = {std::string(nLen, '\0'), std::string(nLen, '\0')};
  const std::string sWhat =
      "read " + h.sPath + " at " + std::to_string(nOff) + ", " + std::to_string(nLen) + " bytes";
  if (!Both(
          sWhat,
          [&](const std::string&, bool bMnt) {
            ssize_t n = pread(bMnt ? h.fdMnt : h.fdLoc, s[bMnt].data(), nLen, nOff);
            s[bMnt].resize(n > 0 ? static_cast<size_t>(n) : 0);
            return Res(n);
          },
          sWhy))
    return false;
  if (s[0] == s[1]) return true;
  sWhy = sWhat + ": the mount read " + std::to_string(s[1].size()) + " bytes, the local folder " +
         std::to_string(s[0].size()) + (s[0].size() == s[1].size() ? ", other bytes" : "");
  return false;
}

bool CModelRun::Truncate(std::string& sWhy) {
  const off_t nSize = Pick(kMaxOffset);
  if (!m_handles.empty() && (!m_bNames || Pick(3) != 0)) {
    SHandle& h = m_handles[Pick(static_cast<int>(m_handles.size()))];
    h.bDirty = true;
    return Both(
        "ftruncate " + h.sPath + " to " + std::to_string(nSize),
        [&](const std::string&, bool bMnt) {
          return Res(ftruncate(bMnt ? h.fdMnt : h.fdLoc, nSize));
        },
        sWhy);
  }
  // By name only where no descriptor is open on it (links are followed).
  const std::string sPath = PickPath();
  if (FindHandle(sPath) >= 0) return true;
  return Both(
      "truncate " + sPath + " to " + std::to_string(nSize),
      [&](const std::string& sRoot, bool) { return Res(truncate((sRoot + sPath).c_str(), nSize)); },
      sWhy);
}

bool CModelRun::Fsync(std::string& sWhy) {
  SHandle& h = m_handles[Pick(static_cast<int>(m_handles.size()))];
  if (!Both(
          "fsync " + h.sPath,
          [&](const std::string&, bool bMnt) { return Res(fsync(bMnt ? h.fdMnt : h.fdLoc)); },
          sWhy))
    return false;
  h.bDirty = false;
  return Compare(sWhy);
}

bool CModelRun::Rename(std::string& sWhy) {
  const bool bFolder = Pick(3) == 0;
  const std::string sFrom = PickPath(bFolder), sTo = PickPath(bFolder);
  // A file open at the target would be deleted while open: close it first.
  if (sFrom != sTo && !CloseUnder(sTo, sWhy)) return false;
  if (!Both(
          "rename " + sFrom + " to " + sTo,
          [&](const std::string& sRoot, bool) {
            return Res(rename((sRoot + sFrom).c_str(), (sRoot + sTo).c_str()));
          },
          sWhy))
    return false;
  struct stat st;
  if (lstat((m_sLoc + "/" + sFrom).c_str(), &st) == 0) return true;  // failed, or the same item
  for (SHandle& h : m_handles) {
    if (h.sPath == sFrom)
      h.sPath = sTo;
    else if (h.sPath.compare(0, sFrom.size() + 1, sFrom + "/") == 0)
      h.sPath = sTo + h.sPath.substr(sFrom.size());
  }
  return true;
}

// 0: unlink, 1: mkdir, 2: rmdir, 3: symlink.
bool CModelRun::NameOp(int nKind, std::string& sWhy) {
  const std::string sPath = PickPath(nKind == 1 || nKind == 2);
  if (nKind == 0 && !CloseUnder(sPath, sWhy)) return false;
  const std::string sTarget = kLinkTargets[Pick(static_cast<int>(std::size(kLinkTargets)))];
  static const char* const kNames[] = {"unlink ", "mkdir ", "rmdir ", "symlink "};
  std::string sWhat = kNames[nKind] + sPath;
  if (nKind == 3) sWhat += " to " + sTarget;
  return Both(
      sWhat,
      [&](const std::string& sRoot, bool) {
        const std::string s = sRoot + sPath;
        switch (nKind) {
          case 0:
            return Res(unlink(s.c_str()));
          case 1:
            return Res(mkdir(s.c_str(), 0755));
          case 2:
            return Res(rmdir(s.c_str()));
          default:
            return Res(symlink(sTarget.c_str(), s.c_str()));
        }
      },
      sWhy);
}

bool CModelRun::Compare(std::string& sWhy) {
  const TTreeMap loc = TreeOf(m_sLoc);
  sWhy = TreeDiff(TreeOf(m_sMnt), loc, "the mount", "the local folder");
  if (!sWhy.empty()) return false;
  // Writes not yet synced may still be on their way to the server.
  TTreeMap srv = TreeOf(m_sSrv), locNow = loc;
  for (const SHandle& h : m_handles) {
    if (!h.bDirty) continue;
    for (TTreeMap* p : {&srv, &locNow})
      if (auto it = p->find(h.sPath); it != p->end() && it->second.compare(0, 2, "f:") == 0)
        it->second = "f:(open, not synced)";
  }
  sWhy =
      TreeDiff(srv, locNow, "the server's folder", "the local folder (compared with the server's)");
  return sWhy.empty();
}

bool CModelRun::Step(std::string& sWhy) {
  const int n = Pick(100);
  const bool bOpen = !m_handles.empty();
  if (n < 25 && bOpen) return Write(sWhy);
  if (n < 33 && bOpen) return Read(sWhy);
  if (n < 39 && bOpen) return Fsync(sWhy);
  if (n < 46 && bOpen) return CloseHandle(Pick(static_cast<int>(m_handles.size())), sWhy);
  if (n < 55 && m_handles.size() < kMaxOpen) return Open(true, sWhy);
  if (n < 62 && m_handles.size() < kMaxOpen) return Open(false, sWhy);
  if (!m_bNames) return bOpen ? Truncate(sWhy) : Open(true, sWhy);
  if (n < 68) return Truncate(sWhy);
  if (n < 77) return Rename(sWhy);
  if (n < 83) return NameOp(0, sWhy);
  if (n < 91) return NameOp(1, sWhy);
  if (n < 95) return NameOp(2, sWhy);
  return NameOp(3, sWhy);
}

bool CModelRun::Finish(std::string& sWhy) {
  while (!m_handles.empty())
    if (!CloseHandle(m_handles.size() - 1, sWhy)) return false;
  Note("the end: compare");
  return Compare(sWhy);
}

// The seeds and the count of operations: fixed ones in CI, or the
// environment's (ZEMO_MODEL_SEED: a number or "random"; ZEMO_MODEL_OPS).
std::vector<uint64_t> Seeds(int& nOps) {
  const char* pszOps = getenv("ZEMO_MODEL_OPS");
  nOps = pszOps != nullptr && atoi(pszOps) > 0 ? atoi(pszOps) : 300;
  const char* pszSeed = getenv("ZEMO_MODEL_SEED");
  if (pszSeed == nullptr || *pszSeed == '\0') return {1, 2, 3, 4};
  if (strcmp(pszSeed, "random") == 0) return {std::random_device()()};
  return {strtoull(pszSeed, nullptr, 10)};
}

class Model : public CRemoteMount {
 protected:
  void Run(bool bNames);
};

void Model::Run(bool bNames) {
  int nOps = 0;
  for (uint64_t nSeed : Seeds(nOps)) {
    const std::string sName = "model-" + std::to_string(nSeed);
    ASSERT_EQ(mkdir(Mnt(sName).c_str(), 0755), 0) << strerror(errno);
    ASSERT_EQ(mkdir(Tmp(sName).c_str(), 0755), 0) << strerror(errno);
    CModelRun run(Mnt(sName), Tmp(sName), Srv(sName), nSeed, bNames);
    std::string sWhy;
    bool bOk = true;
    for (int i = 0; i < nOps && bOk; i++) bOk = run.Step(sWhy);
    if (bOk) bOk = run.Finish(sWhy);
    ASSERT_TRUE(bOk) << sWhy << "\nreplay with ZEMO_MODEL_SEED=" << nSeed
                     << " ZEMO_MODEL_OPS=" << nOps << "; the last operations:\n"
                     << run.Log() << "the mount tool said:\n"
                     << m_mount->OutNow();
  }
  // What the cache folder keeps serves the next mount the same trees.
  ASSERT_TRUE(Unmount()) << m_mount->Out();
  Mount();
  for (uint64_t nSeed : Seeds(nOps)) {
    const std::string sName = "model-" + std::to_string(nSeed);
    EXPECT_EQ(TreeDiff(TreeOf(Mnt(sName)), TreeOf(Tmp(sName)), "the mount after a remount",
                       "the local folder"),
              "")
        << "seed " << nSeed;
  }
}

TEST_F(Model, OperationsOnOpenFilesLeaveTheMountTheLocalFolderAndTheServerEqual) { Run(false); }

// With the operations on names too: unlinks, renames and truncating
// creates right after a close, failed name operations on folders that are
// not empty, links to links.
TEST_F(Model, AllOperationsLeaveTheMountTheLocalFolderAndTheServerEqual) { Run(true); }

// The kernel truncates a file opened with O_TRUNC by name; a descriptor
// still open on the file (or whose release is still on its way) had
// announced a length beyond its data with ftruncate. The truncation wins
// for every descriptor, and nothing of the old content shows.
TEST_F(Model, OTruncWinsOverALengthAnotherDescriptorAnnounced) {
  const std::string sPath = Mnt("announced.bin");
  int fd1 = open(sPath.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd1, 0) << strerror(errno);
  const std::string s(40000, 'o');
  ASSERT_EQ(pwrite(fd1, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  ASSERT_EQ(fsync(fd1), 0) << strerror(errno);
  ASSERT_EQ(ftruncate(fd1, 100000), 0) << strerror(errno);
  int fd2 = open(sPath.c_str(), O_RDWR | O_TRUNC);
  ASSERT_GE(fd2, 0) << strerror(errno);
  struct stat st;
  ASSERT_EQ(fstat(fd2, &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the announced length outlived the truncation";
  char buf[4096];
  EXPECT_EQ(pread(fd2, buf, sizeof buf, 0), 0) << "bytes past the new end were read";
  EXPECT_EQ(close(fd2), 0);
  EXPECT_EQ(close(fd1), 0);
  EXPECT_EQ(zemo::e2e::ReadFile(sPath).size(), 0u);
  EXPECT_EQ(zemo::e2e::ReadFile(Srv("announced.bin")).size(), 0u) << "the server's copy regrew";
}

}  // namespace
