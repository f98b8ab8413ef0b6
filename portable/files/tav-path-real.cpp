// tav-path-real.cpp: the standard form of a local path.
//
// The form follows the rules users know from their shells and file
// managers: a leading tilde names a home folder, empty and "." components
// mean nothing, and a trailing "/" is dropped. ".." is the one component
// that cannot be judged from the text alone: when the folder before it is a
// symbolic link, its parent is the parent of the link's target, not the
// folder the text names. So in an absolute path the part before each ".." is
// resolved through the file system when it exists, and only a part that does
// not exist is cut lexically. Relative paths keep their "..": without a
// current folder there is nothing to resolve them against.
#include "portable/files/tav-path.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// The home folder of the user `pszName` (null: the current user) from the
// password database, or empty when there is no such user.
TAV::CStringT<char> HomeFromPasswd(const char* pszName) {
  std::vector<char> buffer(16384);
  for (;;) {
    struct passwd pw;
    struct passwd* pResult = nullptr;
    const int nErr = pszName != nullptr
                         ? getpwnam_r(pszName, &pw, buffer.data(), buffer.size(), &pResult)
                         : getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &pResult);
    if (nErr == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (nErr != 0 || pResult == nullptr || pResult->pw_dir == nullptr) return {};
    return TAV::CStringT<char>(pResult->pw_dir);
  }
}

// The path with a leading "~" or "~name" replaced by that home folder; the
// path unchanged when there is none or it cannot be found.
TAV::CStringT<char> ExpandTilde(const TAV::CStringT<char>& sPath) {
  if (sPath.IsEmpty() || sPath[0] != '~') return sPath;
  int iEnd = sPath.Find('/');
  if (iEnd < 0) iEnd = sPath.GetLength();
  TAV::CStringT<char> sHome;
  if (iEnd == 1) {
    const char* pszHome = getenv("HOME");
    sHome = pszHome != nullptr && *pszHome != 0 ? TAV::CStringT<char>(pszHome)
                                                : HomeFromPasswd(nullptr);
  } else {
    sHome = HomeFromPasswd(sPath.Mid(1, iEnd - 1));
  }
  return sHome.IsEmpty() ? sPath : sHome + sPath.Mid(iEnd);
}

// The parent of an absolute folder, through its symbolic links when it
// exists; the parent of "/" is "/".
TAV::CStringT<char> ParentOf(const TAV::CStringT<char>& sFolder) {
  TAV::CStringT<char> sReal = sFolder;
  if (char* pszReal = realpath(sFolder, nullptr)) {
    sReal = pszReal;
    free(pszReal);
  }
  const int iSlash = sReal.ReverseFind('/');
  return iSlash <= 0 ? TAV::CStringT<char>("/") : sReal.Left(iSlash);
}

void AppendComponent(TAV::CStringT<char>& sOut, const TAV::CStringT<char>& sComp) {
  const int n = sOut.GetLength();
  if (n > 0 && sOut[n - 1] != '/') sOut += '/';
  sOut += sComp;
}

}  // namespace

TAV::CStringT<char> TavGetRealFilePath(const TAV::CStringT<char>& sPath) {
  if (sPath.IsEmpty()) return sPath;
  const TAV::CStringT<char> sExpanded = ExpandTilde(sPath);
  const bool bAbs = sExpanded[0] == '/';
  TAV::CStringT<char> sOut = bAbs ? "/" : "";
  int iStart = 0;
  while (iStart <= sExpanded.GetLength()) {
    int iEnd = sExpanded.Find('/', iStart);
    if (iEnd < 0) iEnd = sExpanded.GetLength();
    const TAV::CStringT<char> sComp = sExpanded.Mid(iStart, iEnd - iStart);
    iStart = iEnd + 1;
    if (sComp.IsEmpty() || sComp == ".") continue;
    if (bAbs && sComp == "..") {
      sOut = ParentOf(sOut);
    } else {
      AppendComponent(sOut, sComp);
    }
  }
  return sOut.IsEmpty() ? TAV::CStringT<char>(".") : sOut;
}
