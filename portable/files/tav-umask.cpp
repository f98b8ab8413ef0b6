// tav-umask.cpp: the file-creation mask from /proc/self/status
// (tav-umask.h).
#include "portable/files/tav-umask.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The mask of the "Umask:" line (octal), or -1 when there is none.
long ReadUmaskLine() {
  FILE* f = fopen("/proc/self/status", "re");
  if (f == nullptr) return -1;
  long nMask = -1;
  char achLine[256];
  while (fgets(achLine, sizeof achLine, f) != nullptr) {
    if (strncmp(achLine, "Umask:", 6) != 0) continue;
    char* pEnd = nullptr;
    const long n = strtol(achLine + 6, &pEnd, 8);
    if (pEnd != achLine + 6 && n >= 0 && n <= 0777) nMask = n;
    break;
  }
  fclose(f);
  return nMask;
}

}  // namespace

mode_t TavGetProcessUmask() {
  const long nMask = ReadUmaskLine();
  if (nMask >= 0) return static_cast<mode_t>(nMask);
  // No line to read: the only other way sets the mask for a moment, and a
  // file another thread creates meanwhile gets none.
  const mode_t nOld = umask(0);
  umask(nOld);
  return nOld;
}
