// temp-dir.h: a temporary folder for one test.
//
// `CTempDir` makes a fresh folder of mode 0700 under $TMPDIR (or /tmp) and
// removes it, with everything inside, when it goes out of scope. Tests make
// their files in it and never leave anything behind.
#pragma once

#include <string>
#include <vector>

namespace zemo::test {

class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  // The folder's absolute path, without a trailing slash.
  const std::string& Path() const { return m_sPath; }
  // Path() + "/" + name.
  std::string File(const std::string& sName) const { return m_sPath + "/" + sName; }
  // The names in the folder (not recursive, no "." or ".."), sorted.
  std::vector<std::string> Names() const;
  // Writes a file of that name; fails the test when it cannot.
  void Write(const std::string& sName, const std::string& sData) const;
  // The whole content of one file ("" when it cannot be read).
  std::string Read(const std::string& sName) const;

 private:
  std::string m_sPath;
};

}  // namespace zemo::test
