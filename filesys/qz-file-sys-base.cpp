// qz-file-sys-base.cpp: URL, root-folder and information answers of the base.
//
// The operations every backend gets from the base: accepting URLs by
// scheme, the URL and server path built from the root folder, the listing
// through pages, and the information shortcuts built on `GetInfo`. They
// call only the file system's own virtual operations.
#include "filesys/qz-file-sys.h"

namespace {

bool StartsWith(const TAV::CStringT<char>& s, const TAV::CStringT<char>& sPrefix) {
  return s.GetLength() >= sPrefix.GetLength() && s.Left(sPrefix.GetLength()) == sPrefix;
}

bool EndsWith(const TAV::CStringT<char>& s, const char* pszSuffix) {
  const TAV::CStringT<char> sSuffix(pszSuffix);
  return s.GetLength() >= sSuffix.GetLength() && s.Right(sSuffix.GetLength()) == sSuffix;
}

void RemoveTrailingSlash(TAV::CStringT<char>& s) {
  if (!s.IsEmpty() && s[s.GetLength() - 1] == '/') s.Truncate(s.GetLength() - 1);
}

}  // namespace

bool QzFileSys::CanHandlePath(const CStr& sUrl) {
  const CStr sScheme = GetStr(QzFsProp_Scheme);
  const CStr sScheme2 = GetStr(QzFsProp_Scheme2);
  if (StartsWith(sUrl, sScheme)) return true;
  return !sScheme2.IsEmpty() && sScheme2 != sScheme && StartsWith(sUrl, sScheme2);
}

QzFileSys::CStr QzFileSys::GetPrefix() {
  if (m_Coords.conn.m_bSSL) {
    CStr sScheme2 = GetStr(QzFsProp_Scheme2);
    if (!sScheme2.IsEmpty()) return sScheme2;
  }
  return GetStr(QzFsProp_Scheme);
}

QzFileSys::CStr QzFileSys::GetUrl(const CStr& sPath) {
  if (!m_bConnected) return CStr("--file system not connected, report to support--");
  CStr sUrl = m_sServerA + m_sRootDirA + sPath;
  // A bare scheme ("x://", "file:///") keeps its slashes.
  if (!EndsWith(sUrl, "://") && !EndsWith(sUrl, ":///")) RemoveTrailingSlash(sUrl);
  return sUrl;
}

bool QzFileSys::SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) {
  CStr sNewRoot = sDir;
  RemoveTrailingSlash(sNewRoot);
  if (!sNewRoot.IsEmpty() && sNewRoot[0] != '/') {
    err = TavTErr_Failure;
    sErr = "Wrong path in SetRootDir: " + sNewRoot;
    return false;
  }
  // The stored URL keeps naming the folder the file system works in.
  CStr& sUrl = m_Coords.conn.m_sUrlA;
  if (EndsWith(sUrl, m_sRootDirA)) {
    sUrl = sUrl.Left(sUrl.GetLength() - m_sRootDirA.GetLength()) + sNewRoot;
  }
  m_sRootDirA = sNewRoot;
  return true;
}

QzFileSys::CStr QzFileSys::GetServerPath(const CStr& sPath) {
  if (sPath.IsEmpty()) return m_sRootDirA;
  if (sPath[0] != '/') {
    TAV_ASSERT_EX(false, 0, "sPath.IsEmpty() || sPath[0] == '/'", 0);
    return CStr("---relative-path-deprecated--");
  }
  CStr sRoot = m_sRootDirA;
  RemoveTrailingSlash(sRoot);
  CStr sFull = sRoot + sPath;
  RemoveTrailingSlash(sFull);
  TAV_SOFTASSERT(sFull.IsEmpty() || sFull[0] == '/');
  return sFull;
}
