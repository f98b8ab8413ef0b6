// unix-file-sys-list-bench.cpp: listing a folder of 100,000 files through
// `UnixFileSys::ListDir` against readdir and fstatat.
//
// The folder is made once per run in a temporary folder and removed at
// exit; its entries stay in the kernel's caches, so the figures compare
// the listing code (entry filter, statx per entry, record building), not
// the disk. Both sides describe every entry without following links.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"

namespace {

constexpr int kEntries = 100000;

class CBenchFolder {
 public:
  CBenchFolder() {
    const char* pszTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/list-bench-XXXXXX";
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    m_sRoot = name.data();
    m_sFolder = m_sRoot + "/big";
    mkdir(m_sFolder.c_str(), 0755);
    for (int i = 0; i < kEntries; i++) {
      std::string sFile = m_sFolder + "/file-" + std::to_string(i) + ".txt";
      int fd = open(sFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
  }
  ~CBenchFolder() {
    for (int i = 0; i < kEntries; i++) {
      unlink((m_sFolder + "/file-" + std::to_string(i) + ".txt").c_str());
    }
    rmdir(m_sFolder.c_str());
    rmdir(m_sRoot.c_str());
  }
  const std::string& Root() const { return m_sRoot; }
  const std::string& Folder() const { return m_sFolder; }

 private:
  std::string m_sRoot;
  std::string m_sFolder;
};

const CBenchFolder& Folder() {
  static CBenchFolder folder;
  return folder;
}

void BM_List_tav(benchmark::State& state) {
  UnixFileSys fs;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + Folder().Root()).c_str();
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!fs.ConnectFS(coords, nullptr, err, sErr)) {
    state.SkipWithError(sErr.GetRawString());
    return;
  }
  for (auto _ : state) {
    TAV::CTavList<CFileInfo> entries;
    if (!fs.ListDir("/big", false, entries, err, sErr)) {
      state.SkipWithError(sErr.GetRawString());
      return;
    }
    benchmark::DoNotOptimize(entries.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// What a plain program does: read the folder and stat every entry.
struct CPlainEntry {
  std::string sName;
  struct stat st;
};

void BM_List_std(benchmark::State& state) {
  for (auto _ : state) {
    DIR* pDir = opendir(Folder().Folder().c_str());
    if (pDir == nullptr) {
      state.SkipWithError("opendir failed");
      return;
    }
    std::vector<CPlainEntry> entries;
    while (const struct dirent* pEntry = readdir(pDir)) {
      if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0) continue;
      CPlainEntry entry;
      entry.sName = pEntry->d_name;
      if (fstatat(dirfd(pDir), pEntry->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) == 0) {
        entries.push_back(std::move(entry));
      }
    }
    closedir(pDir);
    benchmark::DoNotOptimize(entries.size());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_List_tav)->Name("list 100000 entries/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_std)->Name("list 100000 entries/std")->Unit(benchmark::kMillisecond);

}  // namespace
