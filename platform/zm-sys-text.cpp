// zm-sys-text.cpp: the resources folder, localized texts and system error
// texts.
#include "platform/zm-sys-text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

bool IsFolder(const CStr& s) {
  struct stat st;
  return !s.IsEmpty() && stat(s.GetRawString(), &st) == 0 && S_ISDIR(st.st_mode);
}

CStr Num(int n) { return CStr().Format("%d", n); }

}  // namespace

CStr ZmResourceFolderOf(const CStr& sExeFolderIn) {
  CStr sExeFolder = sExeFolderIn;
  while (sExeFolder.GetLength() > 1 && sExeFolder[sExeFolder.GetLength() - 1] == '/')
    sExeFolder = sExeFolder.Left(sExeFolder.GetLength() - 1);
  int nSlash = sExeFolder.ReverseFind('/');
  if (nSlash >= 0 && sExeFolder.Mid(nSlash + 1) == "bin") {
    CStr sShare = sExeFolder.Left(nSlash) + "/share/zemo";
    if (IsFolder(sShare)) return sShare;
  }
#ifdef ZEMO_SOURCE_RESOURCES
  if (IsFolder(ZEMO_SOURCE_RESOURCES)) return CStr(ZEMO_SOURCE_RESOURCES);
#endif
  return CStr();
}

CStr ZmResourceFolder() { return ZmResourceFolderOf(QzGetFolderOfExe()); }

bool ZmCheckLanguageName(const CStr& sLanguage, TavTermErr& err, CStr& sErr) {
  if (sLanguage.Find('/') < 0 && sLanguage.Left(1) != ".") return true;
  err = TavTErr_Failure;
  sErr = "not a language name: " + GfPrintableA(sLanguage);
  return false;
}

bool ZmLoadLanguage(const CStr& sResources, const CStr& sLanguage, TavTermErr& err, CStr& sErr) {
  // The name comes from the user's settings: it names a file of the
  // language folder, never a path elsewhere.
  if (!ZmCheckLanguageName(sLanguage, err, sErr)) return false;
  return CLocalizedString::LoadLocalizedStrings(sLanguage, sResources + "/lang", false, err, sErr);
}

CStr GetLocalizedString(unsigned nId) { return CLocalizedStringA(nId); }
CStr GetLocalizedString(unsigned nId, int n) { return CLocalizedStringA(nId, Num(n)); }
CStr GetLocalizedString(unsigned nId, const CStr& a1) { return CLocalizedStringA(nId, a1); }
CStr GetLocalizedString(unsigned nId, const CStr& a1, const CStr& a2) {
  return CLocalizedStringA(nId, a1, a2);
}
CStr GetLocalizedString(unsigned nId, const CStr& a1, const CStr& a2, const CStr& a3) {
  return CLocalizedStringA(nId, a1, a2, a3);
}
CStr GetLocalizedString(unsigned nId, const CStrW& a1) {
  return GfUnicodeToUtf8(CLocalizedString(nId, a1));
}
CStr GetLocalizedString(unsigned nId, const CStrW& a1, const CStrW& a2) {
  return GfUnicodeToUtf8(CLocalizedString(nId, a1, a2));
}
CStr GetLocalizedString(unsigned nId, const CStrW& a1, const CStrW& a2, const CStrW& a3) {
  return GfUnicodeToUtf8(CLocalizedString(nId, a1, a2, a3));
}

CStr ZmErrnoName(int nErrno) {
  const char* psz = strerrorname_np(nErrno);
  return psz ? CStr(psz) : CStr().Format("errno %d", nErrno);
}

CStr ZmSysErrorDescriptionA(int nErrno) {
  char sz[256];
  const char* pszText = strerror_r(nErrno, sz, sizeof sz);
  CStr sText = pszText && *pszText ? CStr(pszText) : CStr("Unknown error");
  return sText + " (" + ZmErrnoName(nErrno) + ")";
}

CStrW ZmSysErrorDescription(int nErrno) { return GfUtf8ToUnicode(ZmSysErrorDescriptionA(nErrno)); }

void ZmSysErrorToTavError(int nErrno, TavTermErr& err, CStr& sErr) {
  GetSysErr(static_cast<unsigned>(nErrno), err);
  sErr = ZmSysErrorDescriptionA(nErrno);
}
