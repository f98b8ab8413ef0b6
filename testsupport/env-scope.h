// env-scope.h: environment variables changed for one test and put back
// afterwards.
//
// `CEnvVarScope` remembers the values (or absence) of the variables it is
// given, optionally clears them, and restores every one on Restore() or
// at its end. Set and Unset save a variable not named yet before changing
// it. The environment is process-wide: use it on the test's thread while
// no other thread reads the environment.
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace zemo::test {

class CEnvVarScope {
 public:
  // Saves `names`; with `bClear` they are unset as well.
  explicit CEnvVarScope(std::initializer_list<const char*> names = {}, bool bClear = false) {
    for (const char* pszName : names) {
      Save(pszName);
      if (bClear) unsetenv(pszName);
    }
  }
  ~CEnvVarScope() { Restore(); }
  CEnvVarScope(const CEnvVarScope&) = delete;
  CEnvVarScope& operator=(const CEnvVarScope&) = delete;

  void Set(const char* pszName, const char* pszValue) {
    Save(pszName);
    setenv(pszName, pszValue, 1);
  }
  void Unset(const char* pszName) {
    Save(pszName);
    unsetenv(pszName);
  }
  // Unsets every saved variable.
  void ClearAll() {
    for (const CSaved& v : m_saved) unsetenv(v.sName.c_str());
  }
  // Puts every saved variable back as it was when first saved, and
  // forgets them.
  void Restore() {
    for (const CSaved& v : m_saved) {
      if (v.bSet) {
        setenv(v.sName.c_str(), v.sValue.c_str(), 1);
      } else {
        unsetenv(v.sName.c_str());
      }
    }
    m_saved.clear();
  }

 private:
  struct CSaved {
    std::string sName;
    bool bSet;
    std::string sValue;
  };
  void Save(const char* pszName) {
    for (const CSaved& v : m_saved)
      if (v.sName == pszName) return;
    const char* psz = getenv(pszName);
    m_saved.push_back({pszName, psz != nullptr, psz != nullptr ? psz : ""});
  }

  std::vector<CSaved> m_saved;
};

}  // namespace zemo::test
