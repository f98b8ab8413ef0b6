// localize-test-util.h: what the localization tests share: a temporary
// folder whose "l10n.log" receives the process log while the fixture
// lives, and a string helper.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string.h"
#include "portable/sys/tav-log.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

inline std::string S(const TAV::CStringT<char>& s) {
  return std::string(s.GetRawString(), s.GetLength());
}

inline TAV::CStringT<char> C(const std::string& s) {
  return TAV::CStringT<char>(s.c_str(), static_cast<int>(s.size()));
}

// Language files are written into the folder; the log lines the readers
// write land in its "l10n.log".
class CLocalizeFixture : public ::testing::Test {
 protected:
  CLocalizeFixture() {
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
    g_lf.m_pLogFile->SetLogName("l10n.log");
  }
  ~CLocalizeFixture() override { g_lf.m_pLogFile->SetLogName(""); }

  // Writes a language file and returns its path.
  TAV::CStringT<char> Gfs(const std::string& sName, const std::string& sContent) {
    m_dir.Write(sName, sContent);
    return C(m_dir.File(sName));
  }
  std::string Log() const { return m_dir.Read("l10n.log"); }
  bool Logged(const std::string& sPart) const { return Log().find(sPart) != std::string::npos; }

  CTempDir m_dir;
};

}  // namespace zemo::test
