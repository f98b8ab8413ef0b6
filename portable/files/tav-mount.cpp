// tav-mount.cpp: the volume of a path from /proc/self/mountinfo (tav-mount.h).
#include "portable/files/tav-mount.h"

#include <cstdio>
#include <cstring>

#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;

namespace {
// A field of a mountinfo line, with the octal escapes ("\040") undone.
CStr MountField(const char* p, size_t n) {
  CStr s;
  for (size_t i = 0; i < n; i++) {
    if (p[i] == '\\' && i + 3 < n) {
      // The digits are read in base 8: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Lines are
      // split on blanks, so escapes may be undone only after the split.
      const int v = (p[i + 1] - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0');
      s += static_cast<char>(v);
      i += 3;
    } else {
      s += p[i];
    }
  }
  return s;
}

// Splits one line into its space-separated fields.
int SplitFields(const char* pszLine, const char* apField[], size_t anLen[], int nMax) {
  int n = 0;
  const char* p = pszLine;
  while (*p != '\0' && *p != '\n' && n < nMax) {
    while (*p == ' ') p++;
    if (*p == '\0' || *p == '\n') break;
    // The fields point into the line and are not terminated, so each is usable only with its
    // length and while the buffer still holds this line.
    apField[n] = p;
    while (*p != ' ' && *p != '\0' && *p != '\n') p++;
    anLen[n] = static_cast<size_t>(p - apField[n]);
    n++;
  }
  return n;
}

// The match must end at a component boundary: "/home" holds "/home/a" but not "/homework". "/" has
// its own case because the character after it starts a name and is not a slash.
bool IsPrefixFolder(const CStr& sMount, const CStr& sPath) {
  if (sMount == "/") return true;
  const int n = sMount.GetLength();
  if (sPath.GetLength() < n || strncmp(sPath.GetRawString(), sMount.GetRawString(), n) != 0) {
    return false;
  }
  return sPath.GetLength() == n || sPath[n] == '/';
}

}  // namespace

bool TavGetMountPoint(const CStr& sPath, CStr& sDevice, CStr& sMountPoint, CStr& sType,
                      CStr& sOptions, CStr& sErr) {
  if (sPath.IsEmpty()) {
    sErr = "GetMountPoint: Path is empty";
    return false;
  }
  if (sPath[0] != '/') {
    sErr = "GetMountPoint: Path is not absolute";
    return false;
  }
  FILE* pFile = fopen("/proc/self/mountinfo", "re");
  if (pFile == nullptr) {
    sErr.Format("GetMountPoint: cannot open /proc/self/mountinfo: %s",
                GetLastErrorMessage().GetRawString());
    return false;
  }
  char szLine[8192];
  int nBest = -1;
  while (fgets(szLine, sizeof szLine, pFile) != nullptr) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const char* apField[64];
    size_t anLen[64];
    const int n = SplitFields(szLine, apField, anLen, 64);
    int nDash = -1;
    // The number of optional fields varies, so type and source are located from the lone "-",
    // searched for after the options in field 5.
    for (int i = 6; i < n; i++) {
      if (anLen[i] == 1 && apField[i][0] == '-') {
        nDash = i;
        break;
      }
    }
    if (n < 5 || nDash < 0 || nDash + 2 >= n) continue;
    const CStr sMount = MountField(apField[4], anLen[4]);
    // The longest folder wins whatever the table's order: for "/home/a", "/home" (5) replaces "/"
    // (1).
    if (!IsPrefixFolder(sMount, sPath) || sMount.GetLength() <= nBest) continue;
    nBest = sMount.GetLength();
    sMountPoint = sMount;
    sOptions = MountField(apField[5], anLen[5]);
    sType = MountField(apField[nDash + 1], anLen[nDash + 1]);
    sDevice = MountField(apField[nDash + 2], anLen[nDash + 2]);
  }
  fclose(pFile);
  // No line qualified, so the outputs other than `sErr` are as the caller left them.
  if (nBest < 0) {
    sErr = "no matching mount point";
    return false;
  }
  return true;
}
