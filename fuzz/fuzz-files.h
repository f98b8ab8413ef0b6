// fuzz-files.h: what the fuzz targets that work in a temporary folder of
// their own share: the check that stops a run, the folder, and small file
// and folder readers for their canary checks.
#pragma once

#include <dirent.h>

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

}  // namespace zemo_fuzz
