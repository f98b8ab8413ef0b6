// qz-serv-account-tix.cpp: the Tix form of a server user, the object
// "Account" of "users.tix", with its home mapping "AccountHomeMap"
// (FORMAT.md), and the protection of the passwords it carries.
#include "fileserver/qz-serv-account.h"

#include "portable/core/tav-list.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/formats/tav-tix.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// The next key of an object: false with the token errors; `bEnd` at the
// closing tag.
bool NextKey(TavStream& s, const char* pszEnd, CStr& sKey, bool& bEnd, TavTermErr& err,
             CStr& sErr) {
  if (!GetTixKey(s, sKey, err, sErr)) return false;
  bEnd = sKey == pszEnd;
  return true;
}

bool PutBoolLine(TavStream& s, const char* pszName, int nLevel, bool b, TavTermErr& err,
                 CStr& sErr) {
  return PutTixBool(s, pszName, nLevel, b, err, sErr) && s.PutStr("\n", err, sErr);
}

bool ExpectToken(TavStream& s, const char* pszWant, TavTermErr& err, CStr& sErr) {
  CStr sTok;
  bool bQuoted = false;
  if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
  if (!bQuoted && sTok == pszWant) return true;
  err = TavTErr_Failure;
  sErr.Format("TIX_GET_OBJ_LIST expecting %s getting %s", pszWant, sTok.GetRawString());
  return false;
}

// One password and its two stored forms, as written into the file.
struct CPwdForms {
  const char* pszWhat;  // "Acct" or "Sys", for the log lines
  CStr sClear;
  CStr sPerComp;
  CStr sPerUser;
};

// The forms a save writes: a known password protected by the binding
// asked for, else the stored forms as they are (read elsewhere, kept).
bool ProtectForFile(CPwdForms& f, bool bPerComputer, const CStr& sUser, TavTermErr& err,
                    CStr& sErr) {
  const char* pszScope = bPerComputer ? "PerComp" : "PerUser";
  if (f.sClear.IsEmpty()) {
    const CStr& sFirst = bPerComputer ? f.sPerComp : f.sPerUser;
    const CStr& sSecond = bPerComputer ? f.sPerUser : f.sPerComp;
    const char* pszKept = !sFirst.IsEmpty()    ? pszScope
                          : !sSecond.IsEmpty() ? (bPerComputer ? "PerUser" : "PerComp")
                                               : nullptr;
    if (pszKept) {
      g_lf.WriteDateLogFmtA("QzServAccount::PutTix: @%s: %sPwd%s: preserve unknown\n",
                            sUser.GetRawString(), f.pszWhat, pszKept);
    }
    return true;
  }
  CStr sProt;
  if (!TavCryptProtectStrA(f.sClear, bPerComputer, sProt, err, sErr)) return false;
  (bPerComputer ? f.sPerComp : f.sPerUser) = sProt;
  (bPerComputer ? f.sPerUser : f.sPerComp).Empty();
  if (CStr(f.pszWhat) == "Acct") {
    g_lf.WriteDateLogFmtA("QzServAccount::PutTix: @%s: AcctPwd%s: Saved OK\n", sUser.GetRawString(),
                          pszScope);
  }
  return true;
}

// After reading: the in-memory form of one password. Returns the clear
// password; a protected form it came from is emptied, one that cannot be
// read here is logged and kept.
CStr TakeReadPwd(const CStr& sHandClear, CStr& sPerComp, CStr& sPerUser, const char* pszWhat,
                 const CStr& sUser) {
  if (!sHandClear.IsEmpty()) return sHandClear;
  CStr* pForm = !sPerComp.IsEmpty() ? &sPerComp : (!sPerUser.IsEmpty() ? &sPerUser : nullptr);
  if (pForm == nullptr) return CStr();
  const char* pszScope = pForm == &sPerComp ? "PerComp" : "PerUser";
  CStr sClear, sErr;
  TavTermErr err;
  if (!TavCryptUnProtectStrA(*pForm, sClear, err, sErr)) {
    g_lf.WriteDateLogFmtA("QzServAccountList::GetTix: @%s: %sPwd%s ERR: %s\n", sUser.GetRawString(),
                          pszWhat, pszScope, sErr.GetRawString());
    return CStr();
  }
  if (CStr(pszWhat) == "Acct" && pForm == &sPerUser) {
    g_lf.WriteDateLogFmtA("QzServAccountList::GetTix: @%s: AcctPwdPerUser: OK\n",
                          sUser.GetRawString());
  }
  pForm->Empty();
  return sClear;
}

}  // namespace

// ---------------------------------------------------------------------------
// Home mapping

QzServAccountHomeMap::QzServAccountHomeMap() : m_pMap(new CMap) {}

QzServAccountHomeMap::QzServAccountHomeMap(const QzServAccountHomeMap& other) : m_pMap(new CMap) {
  m_pMap->Copy(other.Map());
}

QzServAccountHomeMap& QzServAccountHomeMap::operator=(const QzServAccountHomeMap& other) {
  if (this != &other) m_pMap->Copy(other.Map());
  return *this;
}

bool QzServAccountHomeMap::QzServAccountHomeMapPair::GetTix(TavStream& s, TavTermErr& err,
                                                            CStr& sErr) {
  if (!GetTixObjPrefix(s, "AccountHomeMapPair", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    bool bEnd = false;
    if (!NextKey(s, "</AccountHomeMapPair>", sKey, bEnd, err, sErr)) return false;
    if (bEnd) return true;
    bool bOk = sKey == "Name"  ? GetTixCStringA(s, Name, err, sErr)
               : sKey == "Dir" ? GetTixCStringA(s, Dir, err, sErr)
                               : GetTixSkip(s, sKey.GetRawString(), err, sErr);
    if (!bOk) return false;
  }
}

bool QzServAccountHomeMap::QzServAccountHomeMapPair::PutTix(TavStream& s, bool bWriteAll,
                                                            int nLevel, TavTermErr& err,
                                                            CStr& sErr) const {
  (void)bWriteAll;  // every key is written
  return s.PutStr("<AccountHomeMapPair>\n", err, sErr) &&
         PutTixCStringA(s, "Name", nLevel, Name, err, sErr) &&
         PutTixCStringA(s, "Dir", nLevel, Dir, err, sErr) &&
         s.PutStr("</AccountHomeMapPair>\n", err, sErr);
}

bool QzServAccountHomeMap::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "AccountHomeMap", err, sErr)) return false;
  TAV::CTavList<QzServAccountHomeMapPair> pairs;
  for (;;) {
    CStr sKey;
    bool bEnd = false;
    if (!NextKey(s, "</AccountHomeMap>", sKey, bEnd, err, sErr)) return false;
    if (bEnd) break;
    if (sKey != "Pairs") {
      if (!GetTixSkip(s, sKey.GetRawString(), err, sErr)) return false;
      continue;
    }
    pairs.RemoveAll();
    if (!ExpectToken(s, "=", err, sErr) || !ExpectToken(s, "(", err, sErr)) return false;
    for (;;) {
      CStr sTok;
      bool bQuoted = false;
      if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
      if (!bQuoted && sTok == ")") break;
      if (bQuoted || sTok != "|") {
        err = TavTErr_Failure;
        sErr = "TIX_GET_OBJ_LIST expecting | getting " + sTok;
        return false;
      }
      QzServAccountHomeMapPair pair;
      if (!pair.GetTix(s, err, sErr)) return false;
      pairs.AddTail(pair);
    }
  }
  m_pMap->RemoveAll();
  for (__POSITION* pos = pairs.GetHeadPosition(); pos != nullptr;) {
    const QzServAccountHomeMapPair& pair = pairs.GetNext(pos);
    m_pMap->SetAt(pair.Name, pair.Dir);
  }
  return true;
}

bool QzServAccountHomeMap::PutTix(TavStream& s, bool bWriteAll, int nLevel, TavTermErr& err,
                                  CStr& sErr) const {
  if (!s.PutStr("<AccountHomeMap>\n", err, sErr) ||
      !TavStreamWriteByte(s, ' ', 2 * (nLevel < 0 ? 0 : nLevel), err, sErr) ||
      !s.PutStr("Pairs = ( ", err, sErr)) {
    return false;
  }
  for (__POSITION* pos = m_pMap->GetStartPosition(); pos != nullptr;) {
    QzServAccountHomeMapPair pair;
    m_pMap->GetNextAssoc(pos, pair.Name, pair.Dir);
    if (!s.PutStr(" | ", err, sErr) || !pair.PutTix(s, bWriteAll, nLevel, err, sErr)) return false;
  }
  return s.PutStr(" ) </AccountHomeMap>\n", err, sErr);
}

// ---------------------------------------------------------------------------
// Account

bool QzServAccount::PutTix(TavStream& s, bool bPerComputer, bool bWriteAll, int n, TavTermErr& err,
                           CStr& sErr) {
  CPwdForms acct{"Acct", GetPwd(), PasswordProt, PwdEncrPerUser};
  CPwdForms sys{"Sys", GetSysUserPwd(), SysUserPwdProt, SysUserPwdEncrPerUser};
  if (!ProtectForFile(acct, bPerComputer, UserID, err, sErr) ||
      !ProtectForFile(sys, bPerComputer, UserID, err, sErr)) {
    return false;
  }
  g_lf.WriteDateLogFmtA("QzServAccount::PutTix: Saved UserAcct: %s\n", StrA().GetRawString());
  HomeFolder.Trim();
  SysUserID.Trim();
  return s.PutStr("<Account>\n", err, sErr) && PutTixCStringA(s, "UserID", n, UserID, err, sErr) &&
         PutTixCStringA(s, "EMail", n, EMail, err, sErr) &&
         PutTixCStringA(s, "PasswordProt", n, acct.sPerComp, err, sErr) &&
         PutTixCStringA(s, "PwdEncrPerUser", n, acct.sPerUser, err, sErr) &&
         PutTixCStringA(s, "ComputerId", n, ComputerId, err, sErr) &&
         PutTixCStringA(s, "UserFullName", n, UserFullName, err, sErr) &&
         PutTixCStringA(s, "HomeFolder", n, HomeFolder, err, sErr) &&
         TavStreamWriteByte(s, ' ', 2 * (n < 0 ? 0 : n), err, sErr) &&
         s.PutStr("HomeMapping = ", err, sErr) &&
         HomeMapping.PutTix(s, bWriteAll, n + 1, err, sErr) &&
         PutBoolLine(s, "ShowHiddenAndSystemFiles", n, ShowHiddenAndSystemFiles, err, sErr) &&
         PutBoolLine(s, "ShowNonSystemDrives", n, ShowNonSystemDrives, err, sErr) &&
         PutBoolLine(s, "ShowNetworkShares", n, ShowNetworkShares, err, sErr) &&
         PutTixCStringA(s, "SysUserID", n, SysUserID, err, sErr) &&
         PutTixCStringA(s, "SysUserFullName", n, SysUserFullName, err, sErr) &&
         PutTixCStringA(s, "SysUserAuthID", n, SysUserAuthID, err, sErr) &&
         PutTixCStringA(s, "SysUserPwdProt", n, sys.sPerComp, err, sErr) &&
         PutTixCStringA(s, "SysUserPwdEncrPerUser", n, sys.sPerUser, err, sErr) &&
         PutBoolLine(s, "IsAdmin", n, IsAdmin, err, sErr) &&
         PutBoolLine(s, "ReadOnly", n, ReadOnly, err, sErr) &&
         PutBoolLine(s, "Impersonate", n, Impersonate, err, sErr) &&
         PutBoolLine(s, "ProtectSystem", n, ProtectSystem, err, sErr) &&
         PutBoolLine(s, "RegisterWithMediator", n, RegisterWithMediator, err, sErr) &&
         PutTixInt64No(s, "DiskQuota", n, DiskQuota, err, sErr) &&
         s.PutStr("</Account>\n", err, sErr);
}

namespace {

// The value of one known key; false in `bKnown` for others.
bool GetAccountKey(TavStream& s, const CStr& k, QzServAccount& a, CStr& sPwdClear,
                   CStr& sSysPwdClear, bool& bKnown, TavTermErr& err, CStr& sErr) {
  bKnown = true;
  struct CStrKey {
    const char* psz;
    CStr* p;
  };
  const CStrKey strs[] = {
      {"UserID", &a.UserID},
      {"EMail", &a.EMail},
      {"PasswordProt", &a.PasswordProt},
      {"PwdEncrPerUser", &a.PwdEncrPerUser},
      {"PasswordClear", &sPwdClear},
      {"ComputerId", &a.ComputerId},
      {"UserFullName", &a.UserFullName},
      {"HomeFolder", &a.HomeFolder},
      {"SysUserID", &a.SysUserID},
      {"SysUserAuthID", &a.SysUserAuthID},
      {"SysUserFullName", &a.SysUserFullName},
      {"SysUserPwdProt", &a.SysUserPwdProt},
      {"SysUserPwdEncrPerUser", &a.SysUserPwdEncrPerUser},
      {"SysUserPwdClear", &sSysPwdClear},
  };
  for (const CStrKey& e : strs) {
    if (k == e.psz) return GetTixCStringA(s, *e.p, err, sErr);
  }
  struct CBoolKey {
    const char* psz;
    bool* p;
  };
  const CBoolKey bools[] = {
      {"ShowHiddenAndSystemFiles", &a.ShowHiddenAndSystemFiles},
      {"ShowNonSystemDrives", &a.ShowNonSystemDrives},
      {"ShowNetworkShares", &a.ShowNetworkShares},
      {"IsAdmin", &a.IsAdmin},
      {"Impersonate", &a.Impersonate},
      {"ReadOnly", &a.ReadOnly},
      {"ProtectSystem", &a.ProtectSystem},
      {"RegisterWithMediator", &a.RegisterWithMediator},
  };
  for (const CBoolKey& e : bools) {
    if (k == e.psz) return GetTixBool(s, e.psz, *e.p, err, sErr);
  }
  if (k == "HomeMapping") return a.HomeMapping.GetTix(s, err, sErr);
  if (k == "DiskQuota") return GetTixInt64No(s, a.DiskQuota, err, sErr);
  bKnown = false;
  return true;
}

}  // namespace

bool QzServAccount::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "Account", err, sErr)) return false;
  CStr sPwdClear, sSysPwdClear;
  for (;;) {
    CStr sKey;
    bool bEnd = false;
    if (!NextKey(s, "</Account>", sKey, bEnd, err, sErr)) return false;
    if (bEnd) break;
    bool bKnown = false;
    if (!GetAccountKey(s, sKey, *this, sPwdClear, sSysPwdClear, bKnown, err, sErr)) return false;
    if (!bKnown && !GetTixSkip(s, sKey.GetRawString(), err, sErr)) return false;
  }
  HomeFolder.Trim();
  SysUserID.Trim();
  SetPwd(TakeReadPwd(sPwdClear, PasswordProt, PwdEncrPerUser, "Acct", UserID));
  SetSysUserPwd(TakeReadPwd(sSysPwdClear, SysUserPwdProt, SysUserPwdEncrPerUser, "Sys", UserID));
  return true;
}
