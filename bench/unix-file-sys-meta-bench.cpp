// unix-file-sys-meta-bench.cpp: the path operations of the local file
// system on one item four folders below the root (`UnixFileSys::GetInfo`
// and `SetFileModTime`) against statx and utimensat on the full path.
//
// The folder tree is made once per run in a temporary folder and removed at
// exit; it stays in the kernel's caches, so the figures compare the cost of
// finding the item safely beneath the root with one plain path lookup.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr const char kItem[] = "/a/b/c/d/file";

class CBenchTree {
 public:
  CBenchTree() {
    const char* pszTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/meta-bench-XXXXXX";
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    m_sRoot = name.data();
    std::string sFolder = m_sRoot;
    for (const char* psz : {"a", "b", "c", "d"}) {
      sFolder += std::string("/") + psz;
      mkdir(sFolder.c_str(), 0755);
      m_folders.push_back(sFolder);
    }
    int fd = open((m_sRoot + kItem).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  ~CBenchTree() {
    unlink((m_sRoot + kItem).c_str());
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) rmdir(it->c_str());
    rmdir(m_sRoot.c_str());
  }
  const std::string& Root() const { return m_sRoot; }

 private:
  std::string m_sRoot;
  std::vector<std::string> m_folders;
};

const CBenchTree& Tree() {
  static CBenchTree tree;
  return tree;
}

bool Connect(UnixFileSys& fs, benchmark::State& state) {
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + Tree().Root()).c_str();
  TavTermErr err;
  CStr sErr;
  if (fs.ConnectFS(coords, nullptr, err, sErr)) return true;
  state.SkipWithError(sErr.GetRawString());
  return false;
}

void BM_GetInfo_tav(benchmark::State& state) {
  UnixFileSys fs;
  if (!Connect(fs, state)) return;
  TavTermErr err;
  CStr sErr;
  for (auto _ : state) {
    CFileInfo info;
    if (!fs.GetInfo(kItem, info, err, sErr)) return state.SkipWithError(sErr.GetRawString());
    benchmark::DoNotOptimize(info.size);
  }
}

void BM_GetInfo_std(benchmark::State& state) {
  const std::string sFull = Tree().Root() + kItem;
  for (auto _ : state) {
    struct statx stx;
    if (statx(AT_FDCWD, sFull.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &stx) != 0) {
      return state.SkipWithError("statx failed");
    }
    benchmark::DoNotOptimize(stx.stx_size);
  }
}

void BM_SetModTime_tav(benchmark::State& state) {
  UnixFileSys fs;
  if (!Connect(fs, state)) return;
  TavTermErr err;
  CStr sErr;
  uint32_t tMod = 1600000000;
  for (auto _ : state) {
    if (!fs.SetFileModTime(kItem, ++tMod, 0, err, sErr)) {
      return state.SkipWithError(sErr.GetRawString());
    }
  }
}

void BM_SetModTime_std(benchmark::State& state) {
  const std::string sFull = Tree().Root() + kItem;
  time_t tMod = 1600000000;
  for (auto _ : state) {
    ++tMod;
    const struct timespec times[2] = {{tMod, 0}, {tMod, 0}};
    if (utimensat(AT_FDCWD, sFull.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      return state.SkipWithError("utimensat failed");
    }
  }
}

}  // namespace

BENCHMARK(BM_GetInfo_tav)->Name("unixfs_getinfo_depth4/tav")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetInfo_std)->Name("unixfs_getinfo_depth4/std")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetModTime_tav)->Name("unixfs_setmodtime_depth4/tav")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetModTime_std)->Name("unixfs_setmodtime_depth4/std")->Unit(benchmark::kMicrosecond);
