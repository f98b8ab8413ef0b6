// zm-sidebar.cpp: the GTK bookmarks file as the sidebar.
#include "platform/zm-sidebar.h"

#include "portable/core/tav-string-util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using CStr = TAV::CStringT<char>;

namespace {

std::string ConfigFolder() {
  const char* psz = getenv("XDG_CONFIG_HOME");
  if (psz != nullptr && psz[0] == '/') return psz;
  const char* pszHome = getenv("HOME");
  return std::string(pszHome != nullptr ? pszHome : "") + "/.config";
}

bool IsUnreserved(unsigned char ch) {
  return isalnum(ch) || strchr("-._~/!$&'()*+,;=:@", ch) != nullptr;
}

std::string EscapePath(const std::string& sPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "file://";
  for (unsigned char ch : sPath) {
    if (ch != 0 && IsUnreserved(ch)) {
      s += static_cast<char>(ch);
    } else {
      s += '%';
      s += kHex[ch >> 4];
      s += kHex[ch & 15];
    }
  }
  return s;
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The path of a "file://" URI (an empty host or "localhost"); false for
// other URIs and broken escapes.
bool UnescapeFileUri(const std::string& sUri, std::string& sPath) {
  std::string s;
  if (sUri.rfind("file:///", 0) == 0) {
    s = sUri.substr(7);
  } else if (sUri.rfind("file://localhost/", 0) == 0) {
    s = sUri.substr(16);
  } else {
    return false;
  }
  sPath.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      sPath += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    sPath += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool LineIs(const std::string& sLine, const std::string& sPath, const std::string& sName) {
  const size_t nBlank = sLine.find(' ');
  const std::string sUri = sLine.substr(0, nBlank);
  const std::string sLabel = nBlank == std::string::npos ? "" : sLine.substr(nBlank + 1);
  std::string sLinePath;
  return UnescapeFileUri(sUri, sLinePath) && sLinePath == sPath && sLabel == sName;
}

std::vector<std::string> ReadLines(const std::string& sFile) {
  std::vector<std::string> lines;
  std::ifstream in(sFile);
  std::string s;
  while (std::getline(in, s)) lines.push_back(s);
  return lines;
}

// Replaces the file with `lines`; false with the reason in `sWhy`.
bool WriteLines(const std::string& sFile, const std::vector<std::string>& lines,
                std::string& sWhy) {
  const std::string sFolder = sFile.substr(0, sFile.rfind('/'));
  const std::string sParent = sFolder.substr(0, sFolder.rfind('/'));
  mkdir(sParent.c_str(), 0700);
  mkdir(sFolder.c_str(), 0700);
  mode_t nMode = 0600;
  struct stat st {};
  if (stat(sFile.c_str(), &st) == 0) nMode = st.st_mode & 07777;
  std::string sTemp = sFile + ".XXXXXX";
  int fd = mkstemp(sTemp.data());
  if (fd < 0) {
    sWhy = strerror(errno);
    return false;
  }
  std::string sText;
  for (const std::string& s : lines) sText += s + "\n";
  bool bOk = fchmod(fd, nMode) == 0 &&
             write(fd, sText.data(), sText.size()) == static_cast<ssize_t>(sText.size()) &&
             fsync(fd) == 0;
  if (!bOk) sWhy = strerror(errno);
  if (close(fd) != 0 && bOk) {
    sWhy = strerror(errno);
    bOk = false;
  }
  if (bOk && rename(sTemp.c_str(), sFile.c_str()) != 0) {
    sWhy = strerror(errno);
    bOk = false;
  }
  if (!bOk) unlink(sTemp.c_str());
  return bOk;
}

}  // namespace

CStr ZmSidebarBookmarksFile() { return CStr((ConfigFolder() + "/gtk-3.0/bookmarks").c_str()); }

bool isMacPlacesPresent(const CStr& sPath, const CStr& sDisplayName) {
  for (const std::string& s : ReadLines(ZmSidebarBookmarksFile().GetRawString()))
    if (LineIs(s, sPath.GetRawString(), sDisplayName.GetRawString())) return true;
  return false;
}

bool MacAddItemToPlaces(const CStr& sPath, const CStr& sDisplayName, CStr& sErr) {
  if (isMacPlacesPresent(sPath, sDisplayName)) return false;
  if (sPath.IsEmpty() || sPath[0] != '/') {
    sErr.Format("Couldn't make path ref for path %s", sPath.GetRawString());
    return false;
  }
  const std::string sFile = ZmSidebarBookmarksFile().GetRawString();
  std::vector<std::string> lines = ReadLines(sFile);
  std::string sLine = EscapePath(sPath.GetRawString());
  if (!sDisplayName.IsEmpty()) sLine += std::string(" ") + sDisplayName.GetRawString();
  lines.push_back(sLine);
  std::string sWhy;
  if (WriteLines(sFile, lines, sWhy)) return true;
  sErr.Format("Couldn't write bookmarks file %s: %s", sFile.c_str(), sWhy.c_str());
  return false;
}

bool MacAddItemToPlaces(const CStr& sPath, const CStr& sDisplayName, const CStr&, CStr& sErr) {
  return MacAddItemToPlaces(sPath, sDisplayName, sErr);
}

bool MacAddItemToPlaces(const CStr& sPath, const CStr& sDisplayName, uint32_t, CStr& sErr) {
  return MacAddItemToPlaces(sPath, sDisplayName, sErr);
}

bool MacRemoveItemFromPlaces(const CStr& sPath, const CStr& sDisplayName, CStr&) {
  const std::string sFile = ZmSidebarBookmarksFile().GetRawString();
  std::vector<std::string> lines = ReadLines(sFile);
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (!LineIs(*it, sPath.GetRawString(), sDisplayName.GetRawString())) continue;
    lines.erase(it);
    std::string sWhy;
    return WriteLines(sFile, lines, sWhy);
  }
  return false;
}

bool TavIsFileRWToAll(const CStr& sPath, bool& bRWToAll, TavTermErr& err, CStr& sErr) {
  bRWToAll = false;
  struct stat st {};
  if (stat(sPath.GetRawString(), &st) != 0) {
    sErr = "stat(): " + GetSysErr(static_cast<unsigned>(errno), err);
    return false;
  }
  constexpr mode_t kAll = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  bRWToAll = (st.st_mode & kAll) == kAll;
  return true;
}
