// Helpers of the file server's tests: Tix text in and out of records, the
// examples of FORMAT.md, and key files of their own for the protected
// passwords.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "portable/crypto/tav-crypt-protect.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

// Writes a record's Tix form into a string.
template <typename TWrite>
TAV::CStringT<char> TixText(TWrite fnWrite) {
  TAV::CStringT<char> sOut, sErr;
  TavTermErr err;
  TavStrStream s(sOut);
  EXPECT_TRUE(s.Open(false, err, sErr));
  EXPECT_TRUE(fnWrite(s, err, sErr)) << sErr.GetRawString();
  return sOut;
}

// Reads a record from a Tix text; false with the reader's message.
template <typename TRead>
bool FromTix(const TAV::CStringT<char>& sText, TRead fnRead, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sIn = sText;
  TavTermErr err;
  TavStrStream s(sIn);
  s.Open(true, err, sErr);
  return fnRead(s, err, sErr);
}

// The first fenced block after the heading `sHeading` of fileserver/FORMAT.md,
// found in the source tree (ZEMO_SOURCE_DIR, given to the test units that
// include this header) so that the tests run from any directory.
inline std::string FormatExample(const std::string& sHeading) {
  const std::string sPath = std::string(ZEMO_SOURCE_DIR) + "/fileserver/FORMAT.md";
  std::ifstream in(sPath);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  size_t nAt = s.find(sHeading);
  size_t nOpen = s.find("```\n", nAt);
  size_t nClose = s.find("```\n", nOpen + 4);
  EXPECT_NE(std::string::npos, nClose) << "no example under " << sHeading << " in " << sPath;
  return nClose == std::string::npos ? std::string() : s.substr(nOpen + 4, nClose - nOpen - 4);
}

// Points both protection scopes at key files of a temporary folder.
class CKeyFilesScope {
 public:
  CKeyFilesScope() {
    TavSetCryptProtectKeyFile(true, (m_dir.Path() + "/computer.key").c_str());
    TavSetCryptProtectKeyFile(false, (m_dir.Path() + "/user.key").c_str());
  }
  ~CKeyFilesScope() {
    TavSetCryptProtectKeyFile(true, "");
    TavSetCryptProtectKeyFile(false, "");
  }
  // Another computer or user: fresh keys in place of the scope's.
  void SwitchKeys(const char* pszTag) {
    TavSetCryptProtectKeyFile(true, (m_dir.Path() + "/computer-" + pszTag + ".key").c_str());
    TavSetCryptProtectKeyFile(false, (m_dir.Path() + "/user-" + pszTag + ".key").c_str());
  }

 private:
  CTempDir m_dir;
};

}  // namespace zemo::test
