// temp-dir.cpp: a temporary folder for one test.
#include "testsupport/temp-dir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zemo::test {
namespace {

// Gives a test a folder of its own, created under TMPDIR or /tmp and removed with its contents by
// the destructor, plus helpers to list, write and read files in it. Removal works depth first, as
// rmdir needs an empty folder, and uses lstat, so a symbolic link is unlinked and its target left
// alone.
void RemoveTree(const std::string& sPath) {
  struct stat st;
  if (lstat(sPath.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(sPath.c_str(), 0700);  // a test may have taken the rights away
    if (DIR* d = opendir(sPath.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string sName = e->d_name;
        if (sName != "." && sName != "..") RemoveTree(sPath + "/" + sName);
      }
      closedir(d);
    }
    rmdir(sPath.c_str());
  } else {
    unlink(sPath.c_str());
  }
}

}  // namespace

CTempDir::CTempDir() {
  const char* pszBase = getenv("TMPDIR");
  std::string sTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/zemo-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so the template then holds the real path.
  if (mkdtemp(sTemplate.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder from " << sTemplate;
    return;
  }
  // Set only on success; an empty path tells the destructor to remove nothing.
  m_sPath = sTemplate;
}

CTempDir::~CTempDir() {
  if (!m_sPath.empty()) RemoveTree(m_sPath);
}

std::vector<std::string> CTempDir::Names() const {
  std::vector<std::string> names;
  if (DIR* d = opendir(m_sPath.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string sName = e->d_name;
      if (sName != "." && sName != "..") names.push_back(sName);
    }
    closedir(d);
  }
  // readdir order is arbitrary, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void CTempDir::Write(const std::string& sName, const std::string& sData) const {
  std::ofstream out(File(sName), std::ios::binary);
  out << sData;
  if (!out) ADD_FAILURE() << "cannot write " << File(sName);
}

std::string CTempDir::Read(const std::string& sName) const {
  // A file that cannot be opened reads as "", the same as an empty one.
  std::ifstream in(File(sName), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace zemo::test
