// qz-fs-resolve.cpp: URL resolution through the account manager and the
// SMB credential lookup.
#include "filesys/qz-fs-resolve.h"

#include <strings.h>

#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(const char* pszFormat, const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr.Format(pszFormat, sUrl.GetRawString());
  return false;
}

bool BeginsNoCase(const CStr& s, const char* pszPrefix) {
  return strncasecmp(s, pszPrefix, strlen(pszPrefix)) == 0;
}

bool EndsNoCase(const CStr& s, const char* pszSuffix) {
  const int n = static_cast<int>(strlen(pszSuffix));
  return s.GetLength() >= n && strcasecmp(s.GetRawString() + s.GetLength() - n, pszSuffix) == 0;
}

// Equal under Unicode case folding.
bool SameHost(const CStr& a, const CStr& b) {
  return GfUtf8ToUnicode(a).CompareNoCase(GfUtf8ToUnicode(b)) == 0;
}

// The host of a URL without user information and port.
CStr HostOfUrl(const CStr& sUrl) {
  UrlParts parts;
  TavTermErr err;
  CStr sErr;
  if (TavParseUrl(sUrl, parts, err, sErr)) return parts.m_sServer;
  CStr sHost = QzGetServerNoPortOfUrl(sUrl);
  const int nAt = sHost.ReverseFind('@');
  return nAt < 0 ? sHost : sHost.Mid(nAt + 1);
}

// The user written before "@" + host: the text after the scheme's "://".
CStr TakeUserPart(CStr& sUrl, const UrlParts& parts) {
  const int nAt = sUrl.Find("@" + parts.m_sServer);
  if (nAt <= 0) return CStr();
  const int nSkip = parts.m_sScheme.GetLength() + 3;
  CStr sUser = nAt > nSkip ? sUrl.Mid(nSkip, nAt - nSkip) : CStr();
  if (sUser.IsEmpty()) return sUser;
  sUrl.Replace(sUser + "@", "");
  sUser.Replace("%40", "@");
  return sUser;
}

CStr FirstFolder(const CStr& sPath) {
  if (sPath.IsEmpty()) return CStr();
  const int nFirst = sPath.Find('/');
  if (nFirst < 0) return CStr();
  const int nNext = sPath.Find('/', nFirst + 1);
  return "/" + (nNext < 0 ? sPath.Mid(nFirst + 1) : sPath.Mid(nFirst + 1, nNext - nFirst - 1));
}

// The accounts of the kind that can be read, in the manager's order.
void ReadCandidates(IAccountManager& am, QzFileSys* pKind, QzServerAccountList& list) {
  TAV::CTavList<CStr> keys;
  am.ListAccountsForFs(pKind->GetStr(QzFsProp_DisplayName), keys);
  for (__POSITION* pos = keys.GetHeadPosition(); pos != nullptr;) {
    QzServerAccount acct;
    TavTermErr err;
    CStr sErr;
    if (am.GetServerAccountByKey(keys.GetNext(pos), acct, err, sErr)) list.AddTail(acct);
  }
}

// Keeps the accounts for which `keep` holds.
template <typename Keep>
void Filter(QzServerAccountList& list, const Keep& keep) {
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    __POSITION* posThis = pos;
    if (!keep(list.GetNext(pos))) list.RemoveAt(posThis);
  }
}

bool ResolveWith(IAccountManager& am, const QzServerAccount& acct, const CStr& sFinalUrl,
                 QzFolderCoords& coords, TavTermErr& err, CStr& sErr) {
  coords.sAcctKeyA = acct.m_sKey;
  coords.conn.m_sUrlA = acct.m_Conn.m_sUrlA;
  if (!am.ResolveConnAM(coords, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  coords.conn.m_sUrlA = sFinalUrl;
  return true;
}

}  // namespace

bool QzResolveByUrl(IAccountManager& am, const CStr& sUrl, QzFolderCoords& coords,
                    TavTermErr& err, CStr& sErr) {
  coords = QzFolderCoords();
  CStr sU = sUrl;
  QzFileSys* pKind = FileSysLib::GetFsInfoByUrl(sU);
  if (pKind == nullptr) return Fail("no file system to resolve '%s'", sUrl, err, sErr);
  UrlParts parts;
  if (!TavParseUrl(sU, parts, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  if (BeginsNoCase(sU, "file://")) {
    coords.sAcctKeyA = "file://@";
    coords.conn.m_sUrlA = "file://";
    if (!am.ResolveConnAM(coords, err, sErr)) {
      err = TavTErr_Failure;
      return false;
    }
    coords.conn.m_sUrlA = sUrl;
    return true;
  }
  const CStr sHost = parts.m_sServer;
  if (sHost.IsEmpty()) return Fail("empty hostname in '%s'", sUrl, err, sErr);
  CStr sUser = TakeUserPart(sU, parts);
  const CStr sFirstFolder = FirstFolder(parts.m_sPath);
  const bool bAccountHosts = pKind->GetBool(QzFsProp_AccountHost);
  if (bAccountHosts && EndsNoCase(sHost, ".zemo")) {
    const CStr sInner = sHost.Left(sHost.GetLength() - 5);
    const int nDot = sInner.Find('.');
    if (nDot < 0) return Fail("no server in QZTP URL '%s'", sUrl, err, sErr);
    sUser = sInner.Mid(nDot + 1);
  }
  QzServerAccountList list;
  ReadCandidates(am, pKind, list);
  if (!sUser.IsEmpty()) {
    Filter(list, [&](const QzServerAccount& a) { return a.m_Conn.m_sUserIdA == sUser; });
  }
  const int nHost = sHost.GetLength();
  if (bAccountHosts && nHost >= 5 && strcmp(sHost.GetRawString() + nHost - 5, ".zemo") == 0) {
    if (list.IsEmpty()) return Fail("no matching account for '%s'", sUrl, err, sErr);
    return ResolveWith(am, list.GetHead(), sUrl, coords, err, sErr);
  }
  Filter(list, [&](const QzServerAccount& a) { return SameHost(HostOfUrl(a.m_Conn.m_sUrlA), sHost); });
  if (pKind->GetBool(QzFsProp_HomeDistinct)) {
    QzServerAccountList home;
    home.AddTailList(&list);
    Filter(home, [&](const QzServerAccount& a) {
      return GfUtf8ToUnicode(a.m_sHomePath).CompareNoCase(GfUtf8ToUnicode(sFirstFolder)) == 0;
    });
    if (!home.IsEmpty()) list.Copy(home);
  }
  if (list.IsEmpty()) return Fail("no matching account for '%s'", sUrl, err, sErr);
  return ResolveWith(am, list.GetHead(), sU, coords, err, sErr);
}

bool QzLookupSmbCredentials(IAccountManager& am, const CStr& sUrl, CStr& sUser, CStr& sPassword,
                            ICopyCallbacks* pCallbacks) {
  const CStr sDir = QzGetDirOfUrl(sUrl);
  const CStr sServer = QzGetServerOfUrl(sUrl);
  const CStr sShareUrl = "smbd://" + sServer + sDir;
  const CStr sServerUrl = "smbd://" + sServer;
  auto Log = [&](const CStr& sText) {
    if (pCallbacks != nullptr) pCallbacks->cbLog(2, sText, nullptr);
  };
  Log(CStr().Format("GetServerPath: look up Creds for: NetShareUrl=%s Dir=%s NetServerUrl=%s",
                    sShareUrl.GetRawString(), sDir.GetRawString(), sServerUrl.GetRawString()));
  QzFileSys* pKind = FileSysLib::GetFsInfoByUrl("smbd://");
  if (pKind == nullptr) return false;
  QzServerAccountList list;
  ReadCandidates(am, pKind, list);
  const QzServerAccount* pServerMatch = nullptr;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const QzServerAccount& a = list.GetNext(pos);
    const CStr sPwd = a.m_Conn.GetPwd();
    if (a.m_Conn.m_sUserIdA.IsEmpty() || sPwd.IsEmpty()) continue;
    if (a.m_Conn.m_sUrlA.GetLength() != sServerUrl.GetLength() ||
        strcasecmp(a.m_Conn.m_sUrlA, sServerUrl) != 0)
      continue;
    if (!sDir.IsEmpty() && a.m_sHomePath.GetLength() == sDir.GetLength() &&
        strcasecmp(a.m_sHomePath, sDir) == 0) {
      sUser = a.m_Conn.m_sUserIdA;
      sPassword = sPwd;
      Log("Got Creds for NetShare=" + sShareUrl + " User=" + sUser);
      return true;
    }
    if (pServerMatch == nullptr) pServerMatch = &a;
  }
  if (pServerMatch == nullptr) return false;
  sUser = pServerMatch->m_Conn.m_sUserIdA;
  sPassword = pServerMatch->m_Conn.GetPwd();
  Log("Got Creds for NetServer=" + sServerUrl + " User=" + sUser);
  return true;
}
