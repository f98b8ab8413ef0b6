// fuzz-files.h: what the fuzz targets that work in a temporary folder of
// their own share: the check that stops a run, the folder, small file and
// folder readers, and the canary beside a served folder.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace zemo_fuzz {

// A broken expectation stops the run at once, as a sanitizer report would.
inline void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

inline std::string g_sTop;  // the target's temporary folder

inline std::string File(const std::string& sName) { return g_sTop + "/" + sName; }

inline void WriteFile(const std::string& sName, const std::string& sText) {
  std::ofstream out(File(sName), std::ios::binary);
  out << sText;
}

inline std::string Slurp(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every name of a folder, "." and ".." included; empty when it cannot be read.
inline std::set<std::string> Listing(const std::string& sFolder) {
  std::set<std::string> names;
  if (DIR* pDir = opendir(sFolder.c_str())) {
    while (dirent* p = readdir(pDir)) names.insert(p->d_name);
    closedir(pDir);
  }
  return names;
}

// The entries of a folder whose names do not begin with "." (for
// /proc/self/fd: the open descriptors).
inline int CountEntries(const char* pszFolder) {
  int n = 0;
  if (DIR* pDir = opendir(pszFolder)) {
    while (dirent* p = readdir(pDir)) n += p->d_name[0] != '.';
    closedir(pDir);
  }
  return n;
}

// The canary beside a served folder: the temporary folder's names, the
// folder "outside" (reached by a link out of the served one) and its
// secret file, their stat records; compared after every input.
struct CServedCanary {
  std::set<std::string> top, outside;
  std::string sSecret;
  struct stat stDir {}, stSecret {};

  void Take() {
    top = Listing(g_sTop);
    outside = Listing(File("outside"));
    sSecret = Slurp(File("outside/secret.txt"));
    Check(lstat(File("outside").c_str(), &stDir) == 0);
    Check(lstat(File("outside/secret.txt").c_str(), &stSecret) == 0);
  }
  static bool Same(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
           a.st_gid == b.st_gid && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
  }
  bool operator==(const CServedCanary& o) const {
    return top == o.top && outside == o.outside && sSecret == o.sSecret && Same(stDir, o.stDir) &&
           Same(stSecret, o.stSecret);
  }
};

// The served folder `sName` as every input meets it: a.txt, sub/b.txt and
// the link "out" to "../outside".
inline void RestoreServedFolder(const std::string& sName) {
  std::error_code ec;
  std::filesystem::remove_all(File(sName), ec);
  Check(mkdir(File(sName).c_str(), 0755) == 0);
  Check(mkdir(File(sName + "/sub").c_str(), 0755) == 0);
  WriteFile(sName + "/a.txt", "alpha");
  WriteFile(sName + "/sub/b.txt", "bravo");
  Check(symlink("../outside", File(sName + "/out").c_str()) == 0);
}

}  // namespace zemo_fuzz
