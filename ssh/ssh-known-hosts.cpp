// ssh-known-hosts.cpp: the known-hosts file (ssh-known-hosts.h).
#include "ssh/ssh-known-hosts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CStr = TAV::CStringT<char>;

// Copies by length, not up to the first zero byte, so the std::string holds the whole value.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// One line of the file. The names, type and key are filled only for plain host entries; for other
// lines `sText` alone carries the content through a rewrite.
struct CLine {
  std::string sText;               // the line as read
  std::vector<std::string> names;  // empty for lines that never match
  std::string sType, sKey;
};

std::vector<std::string> SplitWords(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Empty names are dropped: "a,,b" gives "a" and "b". After the last name `nAt` becomes size + 1,
// which ends the loop.
std::vector<std::string> SplitNames(const std::string& s) {
  std::vector<std::string> names;
  size_t nAt = 0;
  while (nAt <= s.size()) {
    size_t nComma = s.find(',', nAt);
    if (nComma == std::string::npos) nComma = s.size();
    if (nComma > nAt) names.push_back(s.substr(nAt, nComma - nAt));
    nAt = nComma + 1;
  }
  return names;
}

// False when the file exists and cannot be read; a missing file is empty.
bool ReadLines(const std::string& sFile, std::vector<CLine>& lines, TavTermErr& err, CStr& sErr) {
  std::ifstream in(sFile);
  if (!in) {
    if (errno == ENOENT) return true;
    err = TavTErr_Failure;
    sErr.Format("Cannot read the known-hosts file %s: %s", sFile.c_str(), strerror(errno));
    return false;
  }
  for (std::string s; std::getline(in, s);) {
    CLine line;
    line.sText = s;
    std::vector<std::string> words = SplitWords(s);
    // The word count is tested first, so `words[0]` exists when its first character is looked at.
    // Words after the third are not parsed.
    if (words.size() >= 3 && words[0][0] != '#' && words[0][0] != '|' && words[0][0] != '@') {
      line.names = SplitNames(words[0]);
      line.sType = words[1];
      line.sKey = words[2];
    }
    lines.push_back(std::move(line));
  }
  return true;
}

// Names are compared exactly: no patterns and no folding of case.
bool Names(const CLine& line, const std::string& sName) {
  for (const std::string& s : line.names) {
    if (s == sName) return true;
  }
  return false;
}

// Works from the top down by recursion: for "/a/b/hosts" it makes "/a" before "/a/b". A path
// without a folder part, or directly under the root, needs nothing.
bool MakeFolderOf(const std::string& sFile, TavTermErr& err, CStr& sErr) {
  size_t nSlash = sFile.rfind('/');
  if (nSlash == std::string::npos || nSlash == 0) return true;
  std::string sFolder = sFile.substr(0, nSlash);
  struct stat st;
  if (stat(sFolder.c_str(), &st) == 0) return true;
  if (!MakeFolderOf(sFolder, err, sErr)) return false;
  // EEXIST counts as success, since another process may make the folder between the `stat` and the
  // `mkdir`.
  if (mkdir(sFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    err = TavTErr_Failure;
    sErr.Format("Cannot make the folder %s: %s", sFolder.c_str(), strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

CStr SSHKnownHostsName(const CStr& sHost, int nPort) {
  CStr s;
  if (nPort == 22) {
    s = sHost;
  } else {
    s.Format("[%s]:%d", sHost.GetRawString(), nPort);
  }
  return s;
}

bool SSHLookupHostKey(const CStr& sFile, const CStr& sHost, int nPort, const CStr& sType,
                      const CStr& sBase64, ESSHHostKeyState& state, CStr& sOldType,
                      CStr& sOldBase64, TavTermErr& err, CStr& sErr) {
  std::vector<CLine> lines;
  if (!ReadLines(S(sFile), lines, err, sErr)) return false;
  std::string sName = S(SSHKnownHostsName(sHost, nPort));
  state = ESSHHostKeyState::kUnknown;
  const CLine* pOld = nullptr;
  for (const CLine& line : lines) {
    if (!Names(line, sName)) continue;
    // An exact match wins wherever it stands, so a differing key is only remembered and "changed"
    // is decided after the last line.
    if (line.sType == S(sType) && line.sKey == S(sBase64)) {
      state = ESSHHostKeyState::kKnown;
      return true;
    }
    // Keeps the first line of the host until one of the server's key type turns up, then keeps
    // that. With lines rsa K1, ed25519 K2, ed25519 K3 and an ed25519 key K4 from the server, K2 is
    // reported.
    if (pOld == nullptr || (line.sType == S(sType) && pOld->sType != S(sType))) pOld = &line;
  }
  if (pOld != nullptr) {
    state = ESSHHostKeyState::kChanged;
    sOldType = pOld->sType.c_str();
    sOldBase64 = pOld->sKey.c_str();
  }
  return true;
}

// Builds the whole new text in memory and appends the key as the last line. Without `bReplace` the
// host's present lines stay, and an equal line is not looked for.
bool SSHRecordHostKey(const CStr& sFile, const CStr& sHost, int nPort, const CStr& sType,
                      const CStr& sBase64, bool bReplace, TavTermErr& err, CStr& sErr) {
  std::string sPath = S(sFile);
  std::vector<CLine> lines;
  if (!ReadLines(sPath, lines, err, sErr)) return false;
  if (!MakeFolderOf(sPath, err, sErr)) return false;
  std::string sName = S(SSHKnownHostsName(sHost, nPort));
  std::string sOut;
  for (const CLine& line : lines) {
    if (bReplace && Names(line, sName)) {
      std::string sOthers;
      for (const std::string& s : line.names) {
        // Only this host leaves a shared line: replacing "a" in "a,b ssh-rsa K" keeps "b ssh-rsa
        // K". A line with no other name goes entirely.
        if (s != sName) sOthers += (sOthers.empty() ? "" : ",") + s;
      }
      if (!sOthers.empty()) sOut += sOthers + " " + line.sType + " " + line.sKey + "\n";
      continue;
    }
    sOut += line.sText + "\n";
  }
  sOut += sName + " " + S(sType) + " " + S(sBase64) + "\n";
  // In the same folder as the target, so that the rename stays within one file system and swaps
  // the file in one step.
  std::string sTemp = sPath + ".new";
  int fd = open(sTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool bOk = fd >= 0;
  if (bOk) {
    // The mode given to `open` counts only for a newly created file, so a leftover ".new" needs
    // `fchmod`. The `fsync` puts the data on disk before the rename makes it the real file.
    bOk = fchmod(fd, 0600) == 0 &&
          write(fd, sOut.data(), sOut.size()) == static_cast<ssize_t>(sOut.size()) &&
          fsync(fd) == 0;
    // `close` stands first so that it runs even when a step before it failed.
    bOk = close(fd) == 0 && bOk;
  }
  if (!bOk || rename(sTemp.c_str(), sPath.c_str()) != 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot write the known-hosts file %s: %s", sPath.c_str(), strerror(errno));
    unlink(sTemp.c_str());
    return false;
  }
  return true;
}

CStr SSHFingerprintOfKey(const CStr& sBase64) {
  CStr sOut;
  std::string sIn = S(sBase64);
  if (sIn.empty() || sIn.size() % 4 != 0) return sOut;
  std::vector<unsigned char> blob(sIn.size() / 4 * 3 + 1);
  int nBlob = EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char*>(sIn.data()),
                              static_cast<int>(sIn.size()));
  if (nBlob < 0) return sOut;
  // EVP_DecodeBlock counts padding as decoded bytes, so each "=" takes one off: "QUI=" yields 3,
  // less 1, so 2 bytes are hashed.
  for (size_t i = sIn.size(); i > 0 && sIn[i - 1] == '='; i--) nBlob--;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(blob.data(), static_cast<size_t>(nBlob), digest);
  unsigned char text[64];
  // The 32 digest bytes encode to 44 characters, the last one "=", which leaves 43 after trimming.
  int nText = EVP_EncodeBlock(text, digest, sizeof digest);
  while (nText > 0 && text[nText - 1] == '=') nText--;
  sOut = "SHA256:";
  sOut.Append(reinterpret_cast<const char*>(text), nText);
  return sOut;
}
